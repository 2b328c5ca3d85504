// What any local process can put on keywarden's socket, below the parcels:
// packets in any order, of any size, with descriptors attached, into the
// receiver that reassembles messages, and the descriptors and binder
// objects of each message it accepts taken up as the service would take
// them. Nothing may crash, and no descriptor may outlive the input.
//
// Input: records of {uint16 length, uint8 flags, length bytes}, each one
// packet with (flags & 3) descriptors attached; with flag 0x80 the packet
// is padded with zeros to a whole fragment, so the fuzzer reaches messages
// of several packets without writing 64 KiB of them.
//
// The shared window: with flag 0x04 the first descriptor is a window file
// instead, of the kind (flags >> 4) & 3 says (0 and 3 a proper window, 1
// one not sealed, 2 one of the wrong size); the last proper one made is
// the client's window. With flag 0x08 the record is not sent but written
// to the start of the client's half of that window, where the receiver
// finds messages sent as in the window.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ipc/Binder.h"
#include "platform/ipc/SharedWindow.h"
#include "platform/ipc/Wire.h"

namespace {

size_t openDescriptors() {
    size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}

// A window file of the given kind; a proper one is also mapped as the
// client's end into *client.
int windowFile(int kind, std::unique_ptr<platform::wire::SharedWindow>* client) {
    if (kind == 0 || kind == 3) {
        int fd = -1;
        auto window = platform::wire::SharedWindow::create(&fd);
        if (!window) return -1;
        *client = std::move(window);
        return fd;
    }
    int fd = ::memfd_create("fuzz-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    off_t size = static_cast<off_t>(platform::wire::kWindowBytes);
    if (kind == 2) {
        size /= 2;
        (void)::ftruncate(fd, size);
        (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    } else {
        (void)::ftruncate(fd, size);
    }
    return fd;
}

bool sendPacket(int fd, const uint8_t* bytes, size_t size, int descriptors, int window,
                std::unique_ptr<platform::wire::SharedWindow>* client) {
    // Descriptors of each kind a client could send: a file (or a window), a
    // pipe and a socket.
    std::vector<int> fds;
    int pipeFds[2] = {-1, -1}, pairFds[2] = {-1, -1};
    if (window >= 0) {
        int w = windowFile(window, client);
        if (w >= 0) fds.push_back(w);
    } else if (descriptors > 0) {
        fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    if (descriptors > 1 && ::pipe2(pipeFds, O_CLOEXEC) == 0) fds.push_back(pipeFds[0]);
    if (descriptors > 2 && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pairFds) == 0)
        fds.push_back(pairFds[0]);
    iovec iov{const_cast<uint8_t*>(bytes), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)];
    if (!fds.empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    bool sent = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
    // The receiving side has its own copies now.
    for (int f : fds) ::close(f);
    for (int f : {pipeFds[1], pairFds[1]})
        if (f >= 0) ::close(f);
    return sent;
}

// Takes up every object of a message, as a service reading its request would.
void adoptObjects(platform::Parcel& parcel) {
    for (uint32_t at : parcel.objects()) {
        parcel.setDataPosition(at);
        int fd = parcel.readFileDescriptor();
        if (fd >= 0) (void)::fcntl(fd, F_GETFD);
        parcel.setDataPosition(at);
        std::shared_ptr<platform::IBinder> binder = parcel.readStrongBinder();
    }
    parcel.setDataPosition(0);
    while (parcel.dataAvail() > 0) parcel.readInt32();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t before = openDescriptors();
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
        platform::wire::widenSendBuffer(pair[0]);
        platform::wire::Receiver receiver;
        std::unique_ptr<platform::wire::SharedWindow> client, server;
        bool open = true;
        size_t at = 0;
        while (open && at + 3 <= size) {
            size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
            uint8_t flags = data[at + 2];
            at += 3;
            length = std::min(length, size - at);
            std::vector<uint8_t> packet(data + at, data + at + length);
            if ((flags & 0x80) &&
                packet.size() < platform::wire::kFrameHeaderBytes + platform::wire::kFragmentBytes)
                packet.resize(platform::wire::kFrameHeaderBytes + platform::wire::kFragmentBytes, 0);
            at += length;
            if (flags & 0x08) {
                if (client && !packet.empty())
                    std::memcpy(client->outbound(), packet.data(),
                                std::min(packet.size(), platform::wire::kWindowHalfBytes));
                continue;
            }
            int descriptors = flags & 3;
            int window = (flags & 0x04) ? (flags >> 4) & 3 : -1;
            if (!sendPacket(pair[0], packet.data(), packet.size(), descriptors, window, &client)) break;
            for (;;) {
                platform::wire::Message msg;
                platform::wire::Receiver::Result r = receiver.receive(pair[1], false, &msg);
                if (r == platform::wire::Receiver::kMessage) {
                    if (msg.kind == platform::wire::kWindow) {
                        // As the server takes one up: once per channel, and
                        // only a proper one; anything else ends the channel.
                        bool taken = !server && (server = platform::wire::SharedWindow::adopt(msg.parcel));
                        if (!taken) {
                            open = false;
                            break;
                        }
                        receiver.setWindow(server->inbound());
                        continue;
                    }
                    adoptObjects(msg.parcel);
                    continue;
                }
                // The server closes a channel on any fault, so the input ends there.
                open = r == platform::wire::Receiver::kAgain;
                break;
            }
        }
        ::close(pair[0]);
        ::close(pair[1]);
    }
    if (openDescriptors() != before) {
        std::fprintf(stderr, "descriptors leaked: %zu before, %zu after\n", before, openDescriptors());
        std::abort();
    }
    return 0;
}
