/*
 * Answers questions about a process from its /proc entries and about a frame file from its first
 * bytes, keeping no state between calls. findChild walks /proc and hands each numeric entry to
 * isChild, which takes the parent and command name from the stat file. sampleProcess fills memory
 * from the status file, then counts the fd folder. Both read text through readRest, and a process
 * that vanishes midway gives a plain negative or partly filled result.
 */
#include "sim/monkey/ProcessProbe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/os/SharedFrame.h"

namespace velto::monkey {
namespace {

class Dir {
  public:
    explicit Dir(const std::string& path) : mDir(::opendir(path.c_str())) {}
    ~Dir() {
        if (mDir) ::closedir(mDir);
    }
    // A copy would close the same DIR twice.
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return mDir; }

  private:
    DIR* mDir;
};

// A whole small file of /proc; false when it or its process is gone.
bool readProcFile(const std::string& path, std::string* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = readRest(fd, out);
    ::close(fd);
    return ok;
}

bool allDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// /proc/PID/stat: "pid (comm) state ppid ..."; comm may hold spaces and
// parentheses, so the fields after it start at the last ')'.
bool parentAndName(pid_t pid, pid_t* parent, std::string* name) {
    std::string text;
    if (!readProcFile("/proc/" + std::to_string(pid) + "/stat", &text)) return false;
    // With "7 (a) b) S 1" the first '(' and last ')' give the name "a) b", and the rest parses as
    // state S, parent 1.
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    *name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (!(rest >> state >> ppid)) return false;
    *parent = pid_t(ppid);
    return true;
}

}  // namespace

pid_t findChild(pid_t parent, const std::string& name) {
    Dir proc("/proc");
    if (!proc.get()) return -1;
    while (dirent* e = ::readdir(proc.get())) {
        if (!allDigits(e->d_name)) continue;
        pid_t pid = pid_t(std::atol(e->d_name));
        if (isChild(pid, parent, name)) return pid;
    }
    return -1;
}

bool isChild(pid_t pid, pid_t parent, const std::string& name) {
    pid_t ppid = 0;
    std::string comm;
    // The kernel keeps only 15 characters of a command name, so a longer name must be cut alike to
    // match. Checking the parent too rejects a pid that an unrelated process has since reused.
    return pid > 0 && parentAndName(pid, &ppid, &comm) && ppid == parent && comm == name.substr(0, 15);
}

ProcessSample sampleProcess(pid_t pid) {
    ProcessSample s;
    if (pid <= 0) return s;
    std::string base = "/proc/" + std::to_string(pid);
    std::string text;
    if (!readProcFile(base + "/status", &text)) return s;
    std::istringstream status(text);
    bool zombie = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
    }
    Dir fd(base + "/fd");
    // A zombie keeps its /proc entry until it is reaped, so it has to be reported as not alive
    // here.
    if (!fd.get() || zombie) return s;
    while (dirent* e = ::readdir(fd.get()))
        if (allDigits(e->d_name)) ++s.fds;
    s.alive = s.rssKb > 0;
    return s;
}

FrameHeaderPeek peekFrame(const std::string& hostPath) {
    FrameHeaderPeek p;
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return p;
    using H = platform::SharedFrameHeader;
    // Only the bytes ahead of modeWrites are read, so the three fields used below must lie before
    // it. A shorter file counts as not present.
    unsigned char head[offsetof(H, modeWrites)];
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (got != ssize_t(sizeof head)) return p;
    uint32_t magic, sequence, blanked;
    __builtin_memcpy(&magic, head + offsetof(H, magic), 4);
    __builtin_memcpy(&sequence, head + offsetof(H, sequence), 4);
    __builtin_memcpy(&blanked, head + offsetof(H, blanked), 4);
    if (magic != H::kMagic) return p;
    p.present = true;
    p.sequence = sequence;
    p.blanked = blanked != 0;
    return p;
}

std::vector<std::string> setAsideDatabases(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // With the error_code forms a missing folder gives an empty list, and an error during the walk
    // ends it with the paths found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".corrupt") == 0)
            found.push_back(it->path().string());
    }
    return found;
}

bool readRest(int fd, std::string* out) {
    out->clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Files in /proc report size 0, so only a read that returns 0 marks the end.
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        out->append(buffer, size_t(n));
    }
}

long long fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

}  // namespace velto::monkey
