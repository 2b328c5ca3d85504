/*
 * Turns a parcel into packets on a seqpacket socket and back. Outgoing lays out the header and
 * offsets once, then sendSome() gathers each packet from them and the borrowed parcel, keeping its
 * place in mSent so that a full socket only pauses it; sendMessage() adds the waiting and the
 * deadline. On the other side receive() collects packets in strict order, and finish() checks the
 * completed header against what arrived before filling the Message. A payload placed in the shared
 * window skips the fragments, and just its header and descriptors use the socket.
 */
#include "platform/ipc/Wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ipc/SharedWindow.h"

namespace platform::wire {
namespace {

// Writes the low byte first whatever the host's byte order or the alignment of p: 0x100 becomes 00
// 01 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// These three errors all mean that the peer is gone, so callers need to test for DEAD_OBJECT
// alone.
status_t errnoStatus(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN ? DEAD_OBJECT : -error;
}

}  // namespace

int64_t monotonicMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void widenSendBuffer(int fd) {
    int bytes = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

Outgoing::Outgoing(uint32_t kind, uint32_t code, uint32_t flags, int32_t status, const Parcel& parcel,
                   uint8_t* window)
    : mValid(OK), mParcel(parcel), mFds(parcel.objectFds()) {
    const auto& objects = parcel.objects();
    // Each object adds a 4-byte offset after the data: 100 data bytes and 2 objects make a payload
    // of 108 and a total of 140.
    size_t payload = parcel.dataSize() + objects.size() * 4;
    mTotal = kBodyHeaderBytes + payload;
    if (mFds.size() > kMaxFds || mTotal > kMaxMessageBytes) {
        // A constructor cannot return the error, so it is kept here and sendSome() returns it
        // before sending anything.
        mValid = BAD_VALUE;
        return;
    }
    // One packet holds up to 65504 payload bytes, so the window takes payloads from 65505 to
    // 2097152 bytes. Larger ones are split into packets even when there is a window.
    mInWindow = window && !fitsOnePacket(payload) && payload <= kWindowHalfBytes;
    put32(mHeader, kMagic);
    put32(mHeader + 4, mInWindow ? kind | kInWindow : kind);
    put32(mHeader + 8, code);
    put32(mHeader + 12, flags);
    put32(mHeader + 16, static_cast<uint32_t>(status));
    put32(mHeader + 20, static_cast<uint32_t>(parcel.dataSize()));
    put32(mHeader + 24, static_cast<uint32_t>(objects.size()));
    put32(mHeader + 28, static_cast<uint32_t>(mFds.size()));
    mOffsets.resize(objects.size() * 4);
    for (size_t i = 0; i < objects.size(); ++i) put32(mOffsets.data() + 4 * i, objects[i]);
    if (mInWindow) {
        writeToWindow(window, parcel.data(), parcel.dataSize());
        // The offsets follow the data without padding, because finish() looks for them at
        // dataSize.
        writeToWindow(window + parcel.dataSize(), mOffsets.data(), mOffsets.size());
        // The header keeps the real data size and object count; only the length sent over the
        // socket shrinks.
        mTotal = kBodyHeaderBytes;
    }
}

status_t Outgoing::sendSome(int fd) {
    if (mValid != OK) return mValid;
    // The message is the header, the data and the offsets back to back; each
    // packet gathers its window of it straight from where the parts live.
    const struct Part {
        const uint8_t* bytes;
        size_t size;
    } parts[3] = {{mHeader, sizeof mHeader},
                  {mParcel.data(), mInWindow ? 0 : mParcel.dataSize()},
                  {mOffsets.data(), mInWindow ? 0 : mOffsets.size()}};
    while (mSent < mTotal) {
        size_t len = std::min(kFragmentBytes, mTotal - mSent);
        uint8_t frame[kFrameHeaderBytes];
        put32(frame, static_cast<uint32_t>(mTotal));
        put32(frame + 4, static_cast<uint32_t>(mSent));
        iovec iov[5];
        size_t count = 0;
        iov[count++] = {frame, kFrameHeaderBytes};
        // Walks the parts to find those overlapping this packet. With 100000 data bytes and no
        // objects the total is 100032; the second packet starts at 65536, skips the 32-byte header
        // and takes the last 34496 bytes from 65504 into the data.
        size_t at = mSent, want = len, partStart = 0;
        for (const Part& part : parts) {
            if (want == 0) break;
            if (at < partStart + part.size) {
                size_t within = at - partStart;
                size_t take = std::min(want, part.size - within);
                iov[count++] = {const_cast<uint8_t*>(part.bytes + within), take};
                at += take;
                want -= take;
            }
            partStart += part.size;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
        // While the first packet has not gone out mSent stays 0, so a retry attaches the
        // descriptors again. Later packets must not carry any, as the receiver rejects them there.
        // The constructor's limit of kMaxFds keeps them within control.
        if (mSent == 0 && !mFds.empty()) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * mFds.size());
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * mFds.size());
            std::memcpy(CMSG_DATA(c), mFds.data(), sizeof(int) * mFds.size());
        }
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
        // the process. MSG_DONTWAIT keeps the call from blocking even on a blocking socket.
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return WOULD_BLOCK;
            return errnoStatus(errno);
        }
        // A seqpacket socket takes a packet whole or not at all, so there is no partial count to
        // handle. len leaves out the frame header, which is not part of the message.
        mSent += len;
    }
    return OK;
}

status_t sendMessage(int fd, uint32_t kind, uint32_t code, uint32_t flags, int32_t status,
                     const Parcel& parcel, int timeoutMs, uint8_t* window) {
    Outgoing out(kind, code, flags, status, parcel, window);
    // The deadline is fixed once for the whole message, so a peer that drains one packet at a time
    // cannot extend it. A timeout of 0 still gets one attempt.
    int64_t deadline = timeoutMs >= 0 ? monotonicMs() + timeoutMs : 0;
    for (;;) {
        status_t st = out.sendSome(fd);
        if (st != WOULD_BLOCK) return st;
        int wait = -1;
        if (timeoutMs >= 0) {
            wait = static_cast<int>(std::max<int64_t>(0, deadline - monotonicMs()));
            if (wait == 0) return TIMED_OUT;
        }
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, wait);
        // An interrupted poll goes round again, and the wait is worked out afresh from the
        // deadline.
        if (r < 0 && errno != EINTR) return -errno;
        if (r == 0) return TIMED_OUT;
    }
}

// Drops a half-received message and closes the descriptors it brought. The window pointer stays,
// since it belongs to the channel and not to a message.
void Receiver::reset() {
    for (int fd : mFds) ::close(fd);
    mFds.clear();
    recycleBytes(std::move(mPayload));
    mPayload.clear();
    mTotal = 0;
    mGot = 0;
}

Receiver::Result Receiver::receive(int fd, bool wait, Message* out) {
    for (;;) {
        // Packets go straight to their place in the payload; a first packet
        // brings the body header along, into its own field.
        uint8_t frame[kFrameHeaderBytes];
        iovec iov[3];
        size_t iovCount = 0;
        bool continuing = mTotal != 0;
        // mGot counts the body header but mPayload does not hold it, so the next byte goes 32
        // earlier: after a first packet of 65536 bytes, at 65504.
        size_t base = continuing ? mGot - kBodyHeaderBytes : 0;
        // Room is offered just for what the message still lacks, so a packet that runs past its
        // end is flagged MSG_TRUNC and refused.
        size_t room =
            continuing ? std::min(kFragmentBytes, mTotal - mGot) : kFragmentBytes - kBodyHeaderBytes;
        if (!continuing && mPayload.capacity() == 0) mPayload = takeSpareBytes(kFragmentBytes);
        mPayload.resize(base + room);
        iov[iovCount++] = {frame, kFrameHeaderBytes};
        if (!continuing) iov[iovCount++] = {mHeader, kBodyHeaderBytes};
        iov[iovCount++] = {mPayload.data() + base, room};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = iovCount;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                if (continuing) {
                    // Cuts off the space added for a packet that did not come; the part already
                    // received waits for the next call.
                    mPayload.resize(base);
                } else {
                    // An idle channel holds no buffer.
                    recycleBytes(std::move(mPayload));
                    mPayload.clear();
                }
                return kAgain;
            }
            int error = errno;
            reset();
            return error == ECONNRESET ? kClosed : kError;
        }
        // Take every descriptor first, so none leaks whatever happens next:
        // even an empty packet, which reads as the end, can carry some.
        std::vector<int> fds;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                const int* in = reinterpret_cast<const int*>(CMSG_DATA(c));
                for (size_t i = 0; i < count; ++i) fds.push_back(in[i]);
            }
        }
        if (n == 0) {
            for (int f : fds) ::close(f);
            reset();
            return kClosed;
        }
        auto protocolError = [&] {
            // fds holds descriptors of the current packet that mFds has not taken over, while
            // reset() closes those of earlier ones.
            for (int f : fds) ::close(f);
            reset();
            return kError;
        };
        if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || static_cast<size_t>(n) < kFrameHeaderBytes)
            return protocolError();
        size_t total = get32(frame);
        size_t offset = get32(frame + 4);
        size_t len = static_cast<size_t>(n) - kFrameHeaderBytes;
        if (!continuing) {
            // A first packet is a whole fragment (or the whole message), so
            // the body header is always in it.
            if (offset != 0 || total < kBodyHeaderBytes || total > kMaxMessageBytes || len > total ||
                len < std::min(total, kFragmentBytes))
                return protocolError();
            mPayload.resize(len - kBodyHeaderBytes);
            mTotal = total;
            mStartedMs = monotonicMs();
            mFds = std::move(fds);
            fds.clear();
        } else {
            // Packets must continue exactly where the last one ended. An empty one is refused
            // because it would bring the message no further.
            if (total != mTotal || offset != mGot || !fds.empty() || len == 0)
                // A packet that does not continue this message was already
                // read into the payload; the message is lost either way.
                return protocolError();
            mPayload.resize(base + len);
        }
        mGot += len;
        if (mGot == mTotal) return finish(out);
    }
}

Receiver::Result Receiver::finish(Message* out) {
    const uint8_t* p = mHeader;
    uint32_t dataSize = get32(p + 20);
    uint32_t objectCount = get32(p + 24);
    uint32_t fdCount = get32(p + 28);
    uint32_t kind = get32(p + 4);
    // Summed in 64 bits because the counts come from the peer: 0x40000000 objects times 4 would
    // wrap to 0 in 32 bits and pass the size check.
    uint64_t payload = dataSize + uint64_t{objectCount} * 4;
    bool inWindow = kind & kInWindow;
    kind &= ~kInWindow;
    // In the window form the socket must have carried the bare header, and the claimed payload
    // must fit in one half. Otherwise the header's sizes must add up to exactly what arrived.
    bool sizesAgree = inWindow ? mTotal == kBodyHeaderBytes && mWindow && payload <= kWindowHalfBytes &&
                                     (kind == kTransaction || kind == kReply)
                               : kBodyHeaderBytes + payload == mTotal;
    if (get32(p) != kMagic || !sizesAgree || fdCount != mFds.size()) {
        reset();
        return kError;
    }
    if (inWindow) {
        // Copied out before anything in it is read: the peer can still
        // write to its half, and what is checked must be what is used.
        if (mPayload.capacity() < payload) {
            Bytes larger = takeSpareBytes(payload);
            recycleBytes(std::move(mPayload));
            mPayload = std::move(larger);
        }
        mPayload.resize(payload);
        if (payload) std::memcpy(mPayload.data(), mWindow, payload);
    }
    out->kind = kind;
    out->code = get32(p + 8);
    out->flags = get32(p + 12);
    out->status = static_cast<int32_t>(get32(p + 16));
    std::vector<uint32_t> objects(objectCount);
    // The offsets lie behind the data in mPayload, so they are read before the buffer is recycled
    // or cut to dataSize.
    for (uint32_t i = 0; i < objectCount; ++i) objects[i] = get32(mPayload.data() + dataSize + 4 * i);
    Bytes data;
    if (dataSize < kSmallestSpareBytes / 4 && mPayload.capacity() >= kSmallestSpareBytes) {
        // A small message gets a buffer of its size: the large one goes back
        // for the next message instead of staying with a parcel kept long.
        data.assign(mPayload.begin(), mPayload.begin() + dataSize);
        recycleBytes(std::move(mPayload));
    } else {
        data = std::move(mPayload);
        data.resize(dataSize);
    }
    // The receiver is returned to its between-messages state before the parcel is filled, so it
    // can start on the next message even if adoptReceived() fails.
    mPayload = Bytes();
    std::vector<int> fds = std::move(mFds);
    mFds.clear();
    mTotal = 0;
    mGot = 0;
    if (out->parcel.adoptReceived(std::move(data), std::move(objects), std::move(fds)) != OK) return kError;
    return kMessage;
}

}  // namespace platform::wire
