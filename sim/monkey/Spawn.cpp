/*
 * Runs a program in its own process group and turns its end into one status number. After start,
 * whichever of poll and stop reaps the child stores mStatus and sets mPid to -1. From then on both
 * return the stored status without signalling or waiting.
 */
#include "sim/monkey/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velto::monkey {

Spawned::~Spawned() {
    if (mPid > 0) stop(3000);
}

bool Spawned::start(const std::vector<std::string>& argv, const std::string& outputPath, std::string* error) {
    int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        *error = "cannot open " + outputPath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> p;
    for (std::string& a : args) p.push_back(a.data());
    p.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out);
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // Child and parent both call setpgid, so the group exists whichever runs first, before
    // anything signals -mPid.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvp(p[0], p.data());
        _exit(127);
    }
    ::setpgid(pid, pid);
    ::close(out);
    mPid = pid;
    mStatus = -1;
    return true;
}

bool Spawned::poll(int* status) {
    if (mPid <= 0) {
        if (status) *status = mStatus;
        return true;
    }
    int ws = 0;
    if (::waitpid(mPid, &ws, WNOHANG) != mPid) return false;
    // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
    mStatus = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
    // The group may outlive its leader (a player whose parent died).
    ::kill(-mPid, SIGKILL);
    mPid = -1;
    if (status) *status = mStatus;
    return true;
}

int Spawned::stop(int graceMs) {
    if (mPid <= 0) return mStatus;
    ::kill(-mPid, SIGTERM);
    timespec step{0, 20 * 1000 * 1000};
    // A grace of 3000 ms allows 150 polls, 20 ms apart; 0 goes straight to SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (poll(nullptr)) return mStatus;
        nanosleep(&step, nullptr);
    }
    ::kill(-mPid, SIGKILL);
    int ws = 0;
    while (::waitpid(mPid, &ws, 0) < 0 && errno == EINTR) {
    }
    mStatus = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
    mPid = -1;
    return mStatus;
}

}  // namespace velto::monkey
