/*
 * Delivers device event datagrams to a blocking reader, from a netlink group on the board and from
 * a Unix datagram socket elsewhere. open() picks the transport and records it in mBoard, which
 * receive() uses to choose its sender check. The eventfd in mWake is polled beside the socket, so
 * close() can end a wait without a datagram, and release() closes both descriptors once the reader
 * has left. sendUevent() builds its address with the same helper as open(), so both meet at one
 * path.
 */
#include "platform/os/UeventSource.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/DeviceRoot.h"

namespace platform {
namespace {

constexpr int kReceiveBuffer = 16 * 1024 * 1024;

// Fails when the path and its zero byte do not fit: with Linux's 108-byte sun_path, 107 characters
// pass and 108 do not.
bool socketAddress(sockaddr_un& addr) {
    std::string path = devicePath(kUeventSocketPath);
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Creates each folder above the last component: "/a/b/c" gives "/a" and "/a/b". Starting at 1
// skips the leading slash. Results are ignored because a folder may already exist; a missing one
// makes the later bind() fail.
void makeParents(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        ::mkdir(path.substr(0, i).c_str(), 0755);
    }
}

}  // namespace

UeventSource::~UeventSource() {
    release();
}

int UeventSource::open() {
    release();
    mBoard = isBoard();
    if (mBoard) {
        mFd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        if (mFd < 0) {
            mError = errno;
            return kSocketFailed;
        }
        int size = kReceiveBuffer;
        // The forced variant can exceed the system's limit but needs CAP_NET_ADMIN; without it,
        // the plain option is capped at that limit.
        if (setsockopt(mFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_pid = static_cast<__u32>(getpid());
        addr.nl_groups = 1;
        if (bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Saved before the close, which could overwrite errno.
            mError = errno;
            ::close(mFd);
            mFd = -1;
            return kBindFailed;
        }
    } else {
        mFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (mFd < 0) {
            mError = errno;
            return kSocketFailed;
        }
        sockaddr_un addr;
        if (!socketAddress(addr)) {
            mError = ENAMETOOLONG;
            ::close(mFd);
            mFd = -1;
            return kBindFailed;
        }
        std::string path = addr.sun_path;
        makeParents(path);
        // Only our own user may reach the socket: the folder and the node are private.
        ::chmod(path.substr(0, path.rfind('/')).c_str(), 0700);
        ::unlink(path.c_str());
        // bind() creates the node, so the mask must be in place first: 0777 without 0177 leaves at
        // most 0600. The mask belongs to the whole process, hence the restore straight after.
        mode_t old = umask(0177);
        int rc = bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        umask(old);
        if (rc != 0) {
            mError = errno;
            ::close(mFd);
            mFd = -1;
            return kBindFailed;
        }
    }
    int on = 1;
    // Makes the kernel attach the sender's credentials; receive() drops datagrams that lack them.
    setsockopt(mFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    mWake = eventfd(0, EFD_CLOEXEC);
    return kOpened;
}

ssize_t UeventSource::receive(char* buffer, size_t size) {
    for (;;) {
        if (mFd < 0) return 0;
        pollfd fds[2] = {{mFd, POLLIN, 0}, {mWake, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Tested before the socket, so a close wins over queued datagrams. The counter is never
        // read back, so later calls also return 0 until the descriptors are released.
        if (fds[1].revents & POLLIN) return 0;
        sockaddr_storage from{};
        iovec iov{buffer, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t got = recvmsg(mFd, &msg, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        const ucred* cred = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        }
        // A dropped datagram has already overwritten the buffer, so its contents count only when a
        // positive length is returned.
        if (!cred) continue;
        if (mBoard) {
            // Any local process may send to a netlink group it can bind; only
            // the kernel (port 0, uid 0) speaks for the hardware.
            const sockaddr_nl* nl = reinterpret_cast<const sockaddr_nl*>(&from);
            if (msg.msg_namelen < sizeof(sockaddr_nl) || nl->nl_pid != 0 || cred->uid != 0) continue;
        } else if (cred->uid != getuid() && cred->uid != 0) {
            continue;
        }
        return got;
    }
}

void UeventSource::close() {
    // Only signal here: the thread blocked in the read still uses the
    // descriptors, so they are released by release() once it has left.
    if (mWake >= 0) {
        // An eventfd write takes a 64-bit value and adds it to the counter; any nonzero count
        // makes it readable.
        uint64_t one = 1;
        ssize_t ignored = ::write(mWake, &one, sizeof one);
        (void)ignored;
    }
}

void UeventSource::release() {
    if (mFd >= 0) ::close(mFd);
    if (mWake >= 0) ::close(mWake);
    // With -1 in place, a repeated release() does nothing.
    mFd = mWake = -1;
}

int sendUevent(const void* data, size_t size) {
    sockaddr_un addr;
    if (!socketAddress(addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ssize_t sent = sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    return sent == static_cast<ssize_t>(size) ? 0 : -1;
}

}  // namespace platform
