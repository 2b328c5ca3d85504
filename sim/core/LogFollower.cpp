/*
 * Searches a growing log by two byte positions: mOffset, just past the last match, and mScanned,
 * how far the current search has read. findNext reopens the file at mScanned and moves it on line
 * by line. A match brings both together.
 */
#include "sim/core/LogFollower.h"

#include <sys/stat.h>

#include <fstream>

namespace velto::sim {

LogFollower::LogFollower(std::string hostPath) : mPath(std::move(hostPath)) {}

void LogFollower::skipToEnd() {
    struct stat st {};
    mOffset = stat(mPath.c_str(), &st) == 0 ? st.st_size : 0;
    mScanned = mOffset;
}

bool LogFollower::findNext(const std::regex& pattern, std::string* matched) {
    struct stat st {};
    if (stat(mPath.c_str(), &st) != 0) return false;
    // A log that was cut back or replaced starts over.
    if (st.st_size < mScanned) mOffset = mScanned = 0;
    if (st.st_size == mScanned) return false;
    std::ifstream in(mPath, std::ios::binary);
    in.seekg(mScanned);
    std::string line;
    while (std::getline(in, line)) {
        // Left out of mScanned, so a later call reads the line again in full.
        if (in.eof()) break;  // a line still being written
        // The 1 is the newline that getline strips.
        mScanned += static_cast<long long>(line.size()) + 1;
        if (std::regex_search(line, pattern)) {
            mOffset = mScanned;
            if (matched) *matched = line;
            return true;
        }
    }
    return false;
}

}  // namespace velto::sim
