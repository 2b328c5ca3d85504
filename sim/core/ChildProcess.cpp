/*
 * Starts one program, watches it and collects its exit status. start() forks and then waits until
 * exec has either worked or reported its errno, so a bad path fails there and not later. mPid is
 * the shared state: it is positive from a successful start() until poll() or kill() has collected
 * the child, and start() refuses to run in between.
 */
#include "sim/core/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace velto::sim {
namespace {

// The pointers lead into the given strings, so those must outlive the result and stay unchanged.
// execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Compares up to and including the '=', so "PATH=/a" matches "PATH=/b" but not "PATHS=/b".
bool sameName(const std::string& entry, const std::string& other) {
    size_t eq = entry.find('=');
    return eq != std::string::npos && other.compare(0, eq + 1, entry, 0, eq + 1) == 0;
}

}  // namespace

int exitCodeOfWaitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

ChildProcess::~ChildProcess() {
    if (mPid > 0) stop(2000);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                         std::string* error) {
    if (mPid > 0) {
        if (error) *error = "the player is already running";
        return false;
    }
    if (argv.empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = extra;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || sameName(x, *e);
        if (!replaced) env.emplace_back(*e);
    }
    // Built before fork() because allocating memory in the child would not be async-signal-safe.
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    // Errors of exec come back through a close-on-exec pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        if (error) *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl(); this catches one that
        // died before it.
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        // A blocked-signal mask survives exec, and an inherited one could hold back the SIGTERM
        // that stop() sends.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argp[0], argp.data(), envp.data());
        int e = errno;
        ssize_t ignored = ::write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    ::close(report[1]);
    int childErrno = 0;
    ssize_t got;
    do {
        // A successful exec closes the child's end of the pipe and read returns 0; a failed one
        // delivers the whole errno.
        got = ::read(report[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof childErrno) {
        int status;
        // The failed child is collected here, since mPid is not set and poll() would never see it.
        waitpid(pid, &status, 0);
        if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(childErrno);
        return false;
    }
    mPid = pid;
    return true;
}

bool ChildProcess::poll(int* status) {
    if (mPid <= 0) return false;
    int ws = 0;
    pid_t r = waitpid(mPid, &ws, WNOHANG);
    if (r != mPid) return false;
    mPid = -1;
    if (status) *status = exitCodeOfWaitStatus(ws);
    return true;
}

int ChildProcess::waitFor(int timeoutMs) {
    timespec step{0, 10 * 1000 * 1000};
    // Polls every 10 ms; 2000 gives up to 201 polls.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status;
        if (poll(&status)) return status;
        nanosleep(&step, nullptr);
    }
    return -1;
}

int ChildProcess::stop(int graceMs) {
    if (mPid <= 0) return -1;
    ::kill(mPid, SIGTERM);
    int status = waitFor(graceMs);
    // A status of -1 alone may mean a timeout, so mPid tells whether the child was collected.
    if (status >= 0 || mPid <= 0) return status;
    return kill();
}

int ChildProcess::kill() {
    if (mPid <= 0) return -1;
    ::kill(mPid, SIGKILL);
    int ws = 0;
    while (waitpid(mPid, &ws, 0) < 0 && errno == EINTR) {
    }
    mPid = -1;
    return exitCodeOfWaitStatus(ws);
}

}  // namespace velto::sim
