#pragma once
// The private folder of a fuzz target that works on files: in memory (a
// tmpfs at /dev/shm) where there is one, because a target rewrites its files
// for every input and a disk file system flushes each truncated file to the
// disk (a few hundred inputs a second instead of thousands); removed when
// the run ends, so no velto-fuzz-* folder stays behind.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzzdir {

// Made on first use; the same folder for the whole run.
inline const std::string& make(const char* name) {
    static const std::string* made = nullptr;
    if (made) return *made;
    struct stat st;
    const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
    char pattern[128];
    std::snprintf(pattern, sizeof pattern, "%s/velto-fuzz-%s-XXXXXX", shm ? "/dev/shm" : "/tmp", name);
    if (!::mkdtemp(pattern)) std::abort();
    // Never destroyed: the exit handler still needs it.
    made = new std::string(pattern);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*made, ec);
    });
    return *made;
}

}  // namespace fuzzdir
