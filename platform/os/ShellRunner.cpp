// Chooses between the board's shell and the built-in interpreter.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/os/DeviceRoot.h"
#include "platform/os/Shell.h"

extern char** environ;

namespace platform {
namespace {

// Atomic, so that one thread can switch the runner while another starts a command.
std::atomic<int> gForced{-1};

bool useBoard() {
    int forced = gForced.load();
    return forced < 0 ? isBoard() : forced == 1;
}

int boardRun(const std::string& command) {
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the child unreaped and lose its
    // status.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int boardCapture(const std::string& command, std::string& out) {
    // popen() also goes through sh, but pipes standard output only; standard error stays that of
    // this process.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    return pclose(pipe);
}

// The interpreter's exit code as a wait status, so both runners answer alike.
int asWaitStatus(int code) {
    // Exit code 127 becomes 0x7F00: WEXITSTATUS() gives 127 back, and the zero low bits mean a
    // normal exit.
    return (code & 0xFF) << 8;
}

}  // namespace

void setShellRunnerForTests(int board) {
    gForced.store(board);
}

int shellRun(const std::string& command) {
    if (useBoard()) return boardRun(command);
    // Power commands keep their default here, so "reboot" ends the process inside this call and
    // does not return.
    simshell::Result r = simshell::run(command);
    if (!r.out.empty()) std::fwrite(r.out.data(), 1, r.out.size(), stdout);
    if (!r.err.empty()) std::fwrite(r.err.data(), 1, r.err.size(), stderr);
    std::fflush(stdout);
    return asWaitStatus(r.status);
}

int shellCapture(const std::string& command, std::string& out) {
    // boardCapture() appends, so text from an earlier call has to go first.
    out.clear();
    if (useBoard()) return boardCapture(command, out);
    simshell::Result r = simshell::run(command);
    out = r.out;
    if (!r.err.empty()) std::fwrite(r.err.data(), 1, r.err.size(), stderr);
    return asWaitStatus(r.status);
}

}  // namespace platform
