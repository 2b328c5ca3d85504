/*
 * Carries transactions to local objects by a direct call into onTransact, and to remote ones as
 * messages over a socket. The proxy holds mMutex from the send until the reply is read, so the
 * next message to arrive must be the answer to the current call. An oversized payload makes it
 * offer a shared window ahead of the transaction. Once the channel may be out of step, mDead is
 * set and later calls return DEAD_OBJECT.
 */
#include "platform/ipc/Binder.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ipc/Wire.h"

namespace platform {

std::string IBinder::interfaceDescriptor() {
    Parcel data, reply;
    if (transact(tx::kInterface, data, &reply) != OK) return "";
    std::u16string wide = reply.readString16();
    std::string name;
    for (char16_t c : wide) name += c < 0x80 ? static_cast<char>(c) : '?';
    return name;
}

const std::string& Binder::descriptor() const {
    static const std::string none;
    return none;
}

status_t Binder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    Parcel scratch;
    // A local call reads the same bytes a remote one would, from the start.
    const_cast<Parcel&>(data).setDataPosition(0);
    // onTransact writes through reply without checking it, so a caller passing null gets the
    // scratch parcel.
    return onTransact(code, data, reply ? reply : &scratch, flags);
}

status_t Binder::onTransact(uint32_t code, const Parcel& constData, Parcel* reply, uint32_t flags) {
    Parcel& data = const_cast<Parcel&>(constData);
    switch (code) {
        case tx::kInterface: {
            const std::string& name = descriptor();
            return reply->writeString16(std::u16string(name.begin(), name.end()));
        }
        case tx::kPing:
            return OK;
        case tx::kDump: {
            int fd = data.readFileDescriptor();
            int32_t argc = data.readInt32();
            std::vector<std::string> args;
            // argc comes from the sender: a negative count gives no arguments, and one that is too
            // high stops once the data runs out.
            for (int32_t i = 0; i < argc && data.dataAvail() > 0; ++i) {
                std::u16string wide = data.readString16();
                std::string arg;
                for (char16_t c : wide) arg += c < 0x80 ? static_cast<char>(c) : '?';
                args.push_back(std::move(arg));
            }
            if (fd < 0) return BAD_VALUE;
            return dump(fd, args);
        }
        default:
            return UNKNOWN_TRANSACTION;
    }
}

BinderProxy::BinderProxy(int fd) : mFd(fd) {}

BinderProxy::~BinderProxy() {
    if (mFd >= 0) ::close(mFd);
}

// Takes no lock, since mMutex may be held for as long as a call lasts.
bool BinderProxy::alive() const {
    return !mDead;
}

void BinderProxy::setCallTimeout(int timeoutMs) {
    std::lock_guard<std::mutex> lock(mMutex);
    mTimeoutMs = timeoutMs;
}

void BinderProxy::setSharedWindowAllowed(bool allowed) {
    std::lock_guard<std::mutex> lock(mMutex);
    mWindowAllowed = allowed;
}

bool BinderProxy::hasSharedWindow() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWindow != nullptr;
}

// Runs with mMutex held by transact. The peer sends no answer to the offer; the transaction simply
// follows it on the same channel.
status_t BinderProxy::offerWindow(int64_t deadline) {
    int fd = -1;
    auto window = wire::SharedWindow::create(&fd);
    if (!window) {
        // Without memfds the socket carries everything, as before.
        mWindowAllowed = false;
        return OK;
    }
    Parcel offer;
    offer.writeFileDescriptor(fd, true);
    // Clamped at 0 because a negative timeout means no limit: with a deadline of 5000 at time
    // 5030, -30 would wait for ever.
    int timeout =
        mTimeoutMs < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - wire::monotonicMs()));
    status_t st = wire::sendMessage(mFd, wire::kWindow, 0, 0, 0, offer, timeout);
    if (st != OK) return st;
    // Kept only after the offer was sent, so no call uses a window the peer has not been told of.
    mWindow = std::move(window);
    mReceiver.setWindow(mWindow->inbound());
    return OK;
}

status_t BinderProxy::receiveReply(wire::Message* msg, int64_t deadline) {
    if (mTimeoutMs < 0)
        return mReceiver.receive(mFd, true, msg) == wire::Receiver::kMessage ? OK : DEAD_OBJECT;
    for (;;) {
        // Tried before the clock is checked, so a reply that is already there is taken even past
        // the deadline.
        switch (mReceiver.receive(mFd, false, msg)) {
            case wire::Receiver::kMessage:
                return OK;
            case wire::Receiver::kAgain:
                break;
            default:
                return DEAD_OBJECT;
        }
        int64_t left = deadline - wire::monotonicMs();
        if (left <= 0) return TIMED_OUT;
        pollfd p{mFd, POLLIN, 0};
        // A timeout or EINTR just goes round again; the receive and the time left decide the
        // outcome.
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return -errno;
    }
}

status_t BinderProxy::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mDead) return DEAD_OBJECT;
    // One deadline covers offer, send and reply: of 500 ms, a send taking 200 leaves 300 for the
    // reply.
    int64_t deadline = mTimeoutMs >= 0 ? wire::monotonicMs() + mTimeoutMs : 0;
    // A one-way call is not answered, so nothing would say when the peer
    // is done with the window: it always goes through the socket.
    bool oneWay = flags & tx::kFlagOneWay;
    // Each object adds four bytes, so 1000 bytes with 2 objects count as 1008.
    size_t payload = data.dataSize() + data.objects().size() * 4;
    status_t st = OK;
    if (!mWindow && mWindowAllowed && !oneWay && (mWindowWanted || !wire::fitsOnePacket(payload)))
        st = offerWindow(deadline);
    if (st == OK) {
        int timeout =
            mTimeoutMs < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - wire::monotonicMs()));
        st = wire::sendMessage(mFd, wire::kTransaction, code, flags, 0, data, timeout,
                               mWindow && !oneWay ? mWindow->outbound() : nullptr);
    }
    if (st != OK) {
        // A message cut short leaves the channel out of step.
        if (st == DEAD_OBJECT || st == TIMED_OUT) mDead = true;
        return st;
    }
    if (flags & tx::kFlagOneWay) return OK;
    wire::Message msg;
    st = receiveReply(&msg, deadline);
    if (st != OK || msg.kind != wire::kReply) {
        mDead = true;
        return st != OK ? st : DEAD_OBJECT;
    }
    // A reply's size is known only on arrival, so a large one prepares the window for the next
    // two-way call.
    if (!wire::fitsOnePacket(msg.parcel.dataSize() + msg.parcel.objects().size() * 4)) mWindowWanted = true;
    if (reply) *reply = std::move(msg.parcel);
    return msg.status;
}

}  // namespace platform
