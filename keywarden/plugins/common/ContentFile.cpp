/*
 * Opens a client-named path beneath the device root and returns a descriptor only once fstat has
 * confirmed a regular file; each failure gives -1 with errno set.
 */
#include "keywarden/plugins/common/ContentFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/DeviceRoot.h"

namespace velto {

// A negative descriptor fails before fstat is reached.
bool isRegularFile(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int openContentFile(const std::string& devicePath) {
    if (devicePath.empty() || devicePath[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int root = ::open(platform::deviceRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    open_how how{};
    // With O_NONBLOCK, opening a FIFO for reading returns at once instead of waiting for a writer.
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The root stands for "/" while the path is resolved, links included.
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, root, devicePath.c_str(), &how, sizeof how));
    // close may overwrite errno, so openat2's value is kept across it.
    int error = errno;
    ::close(root);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    if (!isRegularFile(fd)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace velto
