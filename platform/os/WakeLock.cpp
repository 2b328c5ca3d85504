/*
 * Takes and drops wake locks by writing a name to one of two device nodes through a shared writer.
 */
#include "platform/os/WakeLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os/DeviceRoot.h"

namespace platform {

int writeWakeNode(const char* node, const char* name) {
    int fd = ::open(devicePath(node).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const char* text = name ? name : "";
    // The extra byte is the terminator: "abc" writes 4 bytes, a null name 1.
    ssize_t ignored = ::write(fd, text, std::strlen(text) + 1);
    (void)ignored;
    ::close(fd);
    return 0;
}

int acquireWakeLock(const char* name) {
    return writeWakeNode(kWakeLockNode, name);
}

int releaseWakeLock(const char* name) {
    return writeWakeNode(kWakeUnlockNode, name);
}

}  // namespace platform
