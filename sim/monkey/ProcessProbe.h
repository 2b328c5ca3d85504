#pragma once
// What the monkey reads of a running player through /proc and its frame file.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velto::monkey {

// The child of parent whose command name is name (as /proc/PID/comm shows
// it, at most 15 characters); -1 when there is none.
pid_t findChild(pid_t parent, const std::string& name);
// Whether pid still is that child: far cheaper than a search of /proc, so a
// watcher checks the child it found before it looks for a new one.
bool isChild(pid_t pid, pid_t parent, const std::string& name);

struct ProcessSample {
    bool alive = false;
    long rssKb = 0;  // VmRSS
    int fds = 0;     // entries of /proc/PID/fd
};
ProcessSample sampleProcess(pid_t pid);

struct FrameHeaderPeek {
    bool present = false;
    uint32_t sequence = 0;
    bool blanked = false;
};
// The header of the shared frame file at hostPath.
FrameHeaderPeek peekFrame(const std::string& hostPath);

// Files under folder (recursively) whose names end in ".corrupt": the
// databases the player found unreadable and put aside for a new one.
std::vector<std::string> setAsideDatabases(const std::string& folder);

// The rest of an open file, read with plain read(2): a /proc file of a
// process that ends while it is read fails the read (ESRCH), which must be
// an answer ("gone"), not an exception. False on a read error.
bool readRest(int fd, std::string* out);

// Bytes in the file (0 when absent): the log's growth shows the player works.
long long fileSize(const std::string& path);

}  // namespace velto::monkey
