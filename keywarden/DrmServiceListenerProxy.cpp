#include "keywarden/DrmServiceListenerProxy.h"

namespace velto {

int DrmServiceListenerProxy::notify(const DrmInfoEvent& event) {
    platform::Parcel data, reply;
    data.writeInterfaceToken(kDescriptor);
    data.writeInt32(event.uniqueId);
    data.writeInt32(event.infoType);
    data.writeString8(event.message);
    platform::status_t st = mRemote->transact(kNotify, data, &reply);
    return st == platform::OK ? reply.readInt32() : st;
}

}  // namespace velto
