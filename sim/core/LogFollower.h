#pragma once
// Follows the player's log file for wait-log: each search starts where the
// previous match ended, so a script can wait for the same line twice, and
// lines written before the simulator started are never matched.
#include <regex>
#include <string>

namespace velto::sim {

class LogFollower {
  public:
    explicit LogFollower(std::string hostPath);

    // Starts following from the current end of the file.
    void skipToEnd();

    // Starts a new search at the line after the last match.
    void beginSearch() { mScanned = mOffset; }
    // Looks through the whole lines appended since the last match (lines
    // this search already rejected are not read again); on a match moves
    // past that line and returns true, with the line in matched.
    bool findNext(const std::regex& pattern, std::string* matched);

    const std::string& path() const { return mPath; }

  private:
    std::string mPath;
    long long mOffset = 0;
    long long mScanned = 0;
};

}  // namespace velto::sim
