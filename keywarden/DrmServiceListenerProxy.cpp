/*
 * Sends each event as one transaction, waits for the client's answer and notes afterwards whether
 * the client is still there.
 */
#include "keywarden/DrmServiceListenerProxy.h"

namespace velto {

DrmServiceListenerProxy::DrmServiceListenerProxy(std::shared_ptr<platform::IBinder> remote)
    : mRemote(std::move(remote)) {
    if (auto* proxy = dynamic_cast<platform::BinderProxy*>(mRemote.get()))
        proxy->setCallTimeout(kCallTimeoutMs);
}

int DrmServiceListenerProxy::notify(const DrmInfoEvent& event) {
    platform::Parcel data, reply;
    data.writeInterfaceToken(kDescriptor);
    data.writeInt32(event.uniqueId);
    data.writeInt32(event.infoType);
    data.writeString8(event.message);
    platform::status_t st = mRemote->transact(kNotify, data, &reply);
    // The flag only ever goes from true to false. A remote that is not a BinderProxy leaves it
    // true.
    if (auto* proxy = dynamic_cast<platform::BinderProxy*>(mRemote.get()); proxy && !proxy->alive())
        mReachable = false;
    return st == platform::OK ? reply.readInt32() : st;
}

}  // namespace velto
