/*
 * Publishes and finds services by socket path: the name alone decides the path, so both sides meet
 * without a central directory process.
 */
#include "platform/ipc/ServiceRegistry.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/ipc/Wire.h"
#include "platform/os/DeviceRoot.h"

namespace platform {

std::string serviceSocketPath(std::string_view name) {
    return devicePath("/dev/socket/" + std::string(name));
}

status_t addService(std::string_view name, std::shared_ptr<Binder> binder, bool allowIsolated,
                    Looper* looper) {
    // The name becomes one file name, so anything that would lead out of the socket directory is
    // refused.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return BAD_VALUE;
    ::mkdir(devicePath("/dev").c_str(), 0755);
    ::mkdir(devicePath("/dev/socket").c_str(), 0755);
    // The mkdir results are ignored because the directories usually exist already.
    return (looper ? *looper : processLooper())
        .listen(serviceSocketPath(name), std::move(binder), allowIsolated);
}

std::shared_ptr<IBinder> connectService(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An equal length is refused too, since the copy below includes the NUL.
    if (socketPath.size() >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // SOCK_SEQPACKET keeps packet boundaries, and the listening socket must be of the same type.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    wire::widenSendBuffer(fd);
    // Each lookup opens a connection of its own, which the proxy takes over.
    return std::make_shared<BinderProxy>(fd);
}

std::shared_ptr<IBinder> getService(std::string_view name) {
    return connectService(serviceSocketPath(name));
}

}  // namespace platform
