/*
 * Hands control to the recovery system by leaving a one-line command in a file and rebooting, and
 * reports file system sizes in KiB. recovery and install differ only in the command they pass to
 * the shared helper. The two size queries run the same steps and differ in the width of their
 * results.
 */
#include "device/SystemRecovery.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/Shell.h"

namespace velto {

namespace {

// O_TRUNC drops any earlier command, so recovery finds just this one. O_CREAT makes the file but
// not its directory; if that is absent, the open fails and no reboot is started.
int rebootIntoRecovery(const char* command) {
    int fd = ::open(platform::devicePath(kRecoveryCommandFile).c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        VLOGE("can't open %s", kRecoveryCommandFile);
        return 0;
    }
    // Recovery reads the bytes as they stand: no line end, no NUL.
    ssize_t written = ::write(fd, command, std::strlen(command));
    // A short write is logged, and the reboot still follows.
    if (written != static_cast<ssize_t>(std::strlen(command)))
        VLOGW("short write to %s", kRecoveryCommandFile);
    ::close(fd);
    callShell("reboot recovery");
    return 1;
}

int kib(uint64_t blockSize, uint64_t blocks) {
    uint64_t value = blockSize * blocks / 1024;
    // INT_MAX KiB is just under 2 TiB; larger sizes are held there instead of turning negative in
    // the cast.
    return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

}  // namespace

int recovery() {
    return rebootIntoRecovery(kWipeAllCommand);
}

int install() {
    return rebootIntoRecovery(kUpdateCommand);
}

int space_info(const char* path, int* total, int* available, int* free) {
    // A null result pointer returns before anything is written; past this check all three are
    // zeroed, so a failed query leaves no stale figures.
    if (!total || !available || !free) return 0;
    *total = *available = *free = 0;
    struct statvfs st;
    if (!path || ::statvfs(platform::devicePath(path).c_str(), &st) != 0) {
        VLOGE("can't query %s", path ? path : "(null)");
        return 0;
    }
    *total = kib(st.f_frsize, st.f_blocks);
    *available = kib(st.f_frsize, st.f_bavail);
    *free = kib(st.f_frsize, st.f_bfree);
    return 1;
}

int space_info_kib(const char* path, uint64_t* total, uint64_t* available, uint64_t* free) {
    if (!total || !available || !free) return 0;
    *total = *available = *free = 0;
    struct statvfs st;
    if (!path || ::statvfs(platform::devicePath(path).c_str(), &st) != 0) {
        VLOGE("can't query %s", path ? path : "(null)");
        return 0;
    }
    *total = uint64_t(st.f_frsize) * st.f_blocks / 1024;
    *available = uint64_t(st.f_frsize) * st.f_bavail / 1024;
    *free = uint64_t(st.f_frsize) * st.f_bfree / 1024;
    return 1;
}

}  // namespace velto
