#pragma once
// The player as a child process of the simulator. It runs in a process
// group of its own (so a terminal's Ctrl-C reaches the simulator, which
// shuts it down in order) and gets SIGTERM should the simulator die first.
#include <sys/types.h>

#include <string>
#include <vector>

namespace velto::sim {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with argv (argv[0] included) and the simulator's own
    // environment plus the given NAME=value entries. False with a message
    // in error when it cannot be started.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
               std::string* error);
    bool running() const { return mPid > 0; }
    pid_t pid() const { return mPid; }

    // Collects the child when it has ended. True once it has, with its exit
    // code in status (128 + signal number when a signal ended it).
    bool poll(int* status);

    // Asks the child to end with SIGTERM, then SIGKILL after graceMs; waits
    // for it and returns its status (-1 when nothing was running).
    int stop(int graceMs);
    // SIGKILL and collect, as pulling the power would.
    int kill();

  private:
    int waitFor(int timeoutMs);
    pid_t mPid = -1;
};

// The exit code of a wait status: the code for a normal end, 128 + the
// signal number for a signal, as shells report it.
int exitCodeOfWaitStatus(int status);

}  // namespace velto::sim
