#include "platform/ipc/Wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::wire {
namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

status_t sendPacket(int fd, iovec* iov, size_t iovCount, const std::vector<int>* fds, int timeoutMs) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = iovCount;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    if (fds && !fds->empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds->size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds->size());
        std::memcpy(CMSG_DATA(c), fds->data(), sizeof(int) * fds->size());
    }
    int flags = MSG_NOSIGNAL | (timeoutMs >= 0 ? MSG_DONTWAIT : 0);
    for (;;) {
        ssize_t n = ::sendmsg(fd, &msg, flags);
        if (n >= 0) return OK;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && timeoutMs >= 0) {
            pollfd p{fd, POLLOUT, 0};
            int r = ::poll(&p, 1, timeoutMs);
            if (r > 0) continue;
            if (r == 0) return TIMED_OUT;
            if (errno == EINTR) continue;
        }
        return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? DEAD_OBJECT : -errno;
    }
}

}  // namespace

void widenSendBuffer(int fd) {
    int bytes = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

status_t sendMessage(int fd, uint32_t kind, uint32_t code, uint32_t flags, int32_t status,
                     const Parcel& parcel, int timeoutMs) {
    std::vector<int> fds = parcel.objectFds();
    if (fds.size() > kMaxFds) return BAD_VALUE;
    const auto& objects = parcel.objects();
    size_t total = kBodyHeaderBytes + parcel.dataSize() + objects.size() * 4;
    if (total > kMaxMessageBytes) return BAD_VALUE;
    uint8_t header[kBodyHeaderBytes];
    put32(header, kMagic);
    put32(header + 4, kind);
    put32(header + 8, code);
    put32(header + 12, flags);
    put32(header + 16, static_cast<uint32_t>(status));
    put32(header + 20, static_cast<uint32_t>(parcel.dataSize()));
    put32(header + 24, static_cast<uint32_t>(objects.size()));
    put32(header + 28, static_cast<uint32_t>(fds.size()));
    std::vector<uint8_t> offsets(objects.size() * 4);
    for (size_t i = 0; i < objects.size(); ++i) put32(offsets.data() + 4 * i, objects[i]);

    // The message is the header, the data and the offsets back to back; each
    // packet gathers its window of it straight from where the parts live.
    struct Part {
        const uint8_t* bytes;
        size_t size;
    } parts[3] = {
        {header, sizeof header}, {parcel.data(), parcel.dataSize()}, {offsets.data(), offsets.size()}};
    size_t part = 0, within = 0;
    for (size_t off = 0; off < total; off += kFragmentBytes) {
        size_t len = std::min(kFragmentBytes, total - off);
        uint8_t frame[kFrameHeaderBytes];
        put32(frame, static_cast<uint32_t>(total));
        put32(frame + 4, static_cast<uint32_t>(off));
        iovec iov[5];
        size_t count = 0;
        iov[count++] = {frame, kFrameHeaderBytes};
        for (size_t want = len; want > 0;) {
            while (parts[part].size == within) {
                ++part;
                within = 0;
            }
            size_t take = std::min(want, parts[part].size - within);
            iov[count++] = {const_cast<uint8_t*>(parts[part].bytes + within), take};
            within += take;
            want -= take;
        }
        status_t st = sendPacket(fd, iov, count, off == 0 ? &fds : nullptr, timeoutMs);
        if (st != OK) return st;
    }
    return OK;
}

void Receiver::reset() {
    for (int fd : mFds) ::close(fd);
    mFds.clear();
    std::vector<uint8_t>().swap(mPayload);
    mTotal = 0;
    mGot = 0;
}

Receiver::Result Receiver::receive(int fd, bool wait, Message* out) {
    if (mScratch.empty()) mScratch.resize(kFrameHeaderBytes + kFragmentBytes);
    for (;;) {
        // The first packet of a message lands in the scratch buffer; the
        // rest go straight to their place in the payload.
        uint8_t frame[kFrameHeaderBytes];
        iovec iov[2];
        size_t iovCount;
        bool continuing = mTotal != 0;
        if (continuing) {
            iov[0] = {frame, kFrameHeaderBytes};
            iov[1] = {mPayload.data() + (mGot - kBodyHeaderBytes), mTotal - mGot};
            iovCount = 2;
        } else {
            iov[0] = {mScratch.data(), mScratch.size()};
            iovCount = 1;
        }
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = iovCount;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return kAgain;
            reset();
            return errno == ECONNRESET ? kClosed : kError;
        }
        if (n == 0) {
            reset();
            return kClosed;
        }
        // Take every descriptor first, so none leaks whatever happens next.
        std::vector<int> fds;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                const int* in = reinterpret_cast<const int*>(CMSG_DATA(c));
                for (size_t i = 0; i < count; ++i) fds.push_back(in[i]);
            }
        }
        auto protocolError = [&] {
            for (int f : fds) ::close(f);
            reset();
            return kError;
        };
        if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || static_cast<size_t>(n) < kFrameHeaderBytes)
            return protocolError();
        const uint8_t* head = continuing ? frame : mScratch.data();
        size_t total = get32(head);
        size_t offset = get32(head + 4);
        size_t len = static_cast<size_t>(n) - kFrameHeaderBytes;
        if (!continuing) {
            if (offset != 0 || total < kBodyHeaderBytes || total > kMaxMessageBytes || len > total ||
                len < std::min(total, kFragmentBytes))
                return protocolError();
            std::memcpy(mHeader, mScratch.data() + kFrameHeaderBytes, kBodyHeaderBytes);
            mPayload.resize(total - kBodyHeaderBytes);
            if (len > kBodyHeaderBytes)
                std::memcpy(mPayload.data(), mScratch.data() + kFrameHeaderBytes + kBodyHeaderBytes,
                            len - kBodyHeaderBytes);
            mTotal = total;
            mFds = std::move(fds);
            fds.clear();
        } else if (total != mTotal || offset != mGot || !fds.empty() || len == 0) {
            // A packet that does not continue this message was already read
            // into the payload; the message is lost either way.
            return protocolError();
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
    if (get32(p) != kMagic ||
        static_cast<uint64_t>(kBodyHeaderBytes) + dataSize + uint64_t{objectCount} * 4 != mTotal ||
        fdCount != mFds.size()) {
        reset();
        return kError;
    }
    out->kind = get32(p + 4);
    out->code = get32(p + 8);
    out->flags = get32(p + 12);
    out->status = static_cast<int32_t>(get32(p + 16));
    std::vector<uint32_t> objects(objectCount);
    for (uint32_t i = 0; i < objectCount; ++i) objects[i] = get32(mPayload.data() + dataSize + 4 * i);
    std::vector<uint8_t> data = std::move(mPayload);
    data.resize(dataSize);
    std::vector<int> fds = std::move(mFds);
    mFds.clear();
    mPayload.clear();
    mTotal = 0;
    mGot = 0;
    if (out->parcel.adoptReceived(std::move(data), std::move(objects), std::move(fds)) != OK) return kError;
    return kMessage;
}

}  // namespace platform::wire
