#pragma once
// veltosim as the monkey's child: its own process group (so a stuck run is
// ended with everything it started), its output into a file.
#include <sys/types.h>

#include <string>
#include <vector>

namespace velto::monkey {

class Spawned {
  public:
    Spawned() = default;
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // argv[0] is the program (a path, or a name looked up in PATH). Output (stdout and stderr) goes to
    // outputPath.
    bool start(const std::vector<std::string>& argv, const std::string& outputPath, std::string* error);
    pid_t pid() const { return mPid; }
    // True once the child has ended; *status as a shell shows it (128+N for signal N).
    bool poll(int* status);
    // SIGTERM to the group, SIGKILL after graceMs; returns the status.
    int stop(int graceMs);

  private:
    pid_t mPid = -1;
    int mStatus = -1;
};

}  // namespace velto::monkey
