/*
 * Checks a path before it is used and returns the reason it is unfit, or an empty string when no
 * problem was found. stat follows symbolic links, so the target is what gets judged.
 */
#include "tools/common/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

std::string regularFileProblem(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    // Tested before open, so a pipe or device is turned away without opening it.
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // Non-blocking, so asking never waits on whatever the name stands for.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

std::string directoryProblem(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    // Read permission lists a directory's names; execute permission is needed to reach the
    // entries.
    if (::access(path.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

// Looks at the kind only, not at whether the path can be read.
std::string existenceProblem(const std::string& path, bool wantDirectory) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (wantDirectory && !S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (!wantDirectory && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!wantDirectory && !S_ISREG(st.st_mode)) return "not a regular file";
    return {};
}

}  // namespace tools
