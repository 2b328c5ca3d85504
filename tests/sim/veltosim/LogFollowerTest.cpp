/*
 * Checks the search through a growing log file. A follower keeps its place in the file: a match
 * moves it past the matched line, while a failed search leaves the lines for the next pattern. The
 * tests append to a real file between searches and also cover half-written lines and a log that
 * was replaced.
 */
#include "sim/core/LogFollower.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

using velto::sim::LogFollower;

namespace {

class LogFollowerTest : public ::testing::Test {
  protected:
    std::string dir, file;
    void SetUp() override {
        char pattern[] = "/tmp/velto-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir + "/player.log";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The stream closes at the end of the statement, so the text is in the file before the next
    // search.
    void append(const std::string& text) { std::ofstream(file, std::ios::app) << text; }
    // One search with a single try: it looks at what is in the file now and does not wait.
    bool next(LogFollower& f, const char* pattern, std::string* line = nullptr) {
        f.beginSearch();
        return f.findNext(std::regex(pattern), line);
    }
};

}  // namespace

TEST_F(LogFollowerTest, EarlierRunsAreSkippedAndTheSameLineCanBeAwaitedTwice) {
    append("I/app: boot done\n");
    LogFollower f(file);
    f.skipToEnd();
    EXPECT_FALSE(next(f, "boot done"));
    append("I/app: boot done\nI/app: tick\nI/app: boot done\n");
    std::string line;
    EXPECT_TRUE(next(f, "boot done", &line));
    EXPECT_EQ(line, "I/app: boot done");
    EXPECT_TRUE(next(f, "boot done"));
    EXPECT_FALSE(next(f, "boot done"));
    // The tick lay between the two matches: it was passed over for good.
    EXPECT_FALSE(next(f, "tick"));
}

TEST_F(LogFollowerTest, ALineStillBeingWrittenIsNotMatchedUntilItEnds) {
    LogFollower f(file);
    f.skipToEnd();
    append("I/app: volume 6");
    // The pattern would match the unfinished text, since the line really ends in 62.
    EXPECT_FALSE(next(f, "volume 6$"));
    append("2\n");
    std::string line;
    ASSERT_TRUE(next(f, "volume", &line));
    EXPECT_EQ(line, "I/app: volume 62");
}

TEST_F(LogFollowerTest, ASearchThatFailedDoesNotHideLinesFromTheNextPattern) {
    LogFollower f(file);
    f.skipToEnd();
    append("a\nb\n");
    EXPECT_FALSE(next(f, "c"));
    EXPECT_TRUE(next(f, "a"));
    EXPECT_TRUE(next(f, "b"));
}

TEST_F(LogFollowerTest, AReplacedShorterLogIsReadFromItsStart) {
    // 201 bytes were skipped and the new file has 12, so the kept position lies beyond its end.
    append(std::string(200, 'x') + "\n");
    LogFollower f(file);
    f.skipToEnd();
    std::filesystem::remove(file);
    append("fresh start\n");
    EXPECT_TRUE(next(f, "fresh"));
}
