/*
 * Checks the exact text and priority of log lines. The fixture hooks an observer into the platform
 * sink, so each test logs through the real entry points and then reads back what arrived in lines.
 * A line is built as function(line) : level : message, followed by a suffix with the file and
 * thread names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/LogSink.h"
#include "runtime/Log.h"

namespace {

struct Captured {
    int priority;
    std::string tag;
    std::string line;
};

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setStderrPriority(100);
        platform::setLogObserver([this](int p, const char* tag, const char* line) {
            // Stored as std::string copies, so the records do not depend on the caller's pointers
            // after the callback returns.
            lines.push_back({p, tag, line});
        });
    }
    // The observer captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override {
        platform::setLogObserver({});
        platform::setStderrPriority(platform::LOG_PRIO_VERBOSE);
    }
    std::vector<Captured> lines;
};

TEST_F(LogTest, ErrorLineNamesFunctionLineAndLevelWithErrorPriority) {
    velto::logPrint(velto::LOG_LEVEL_ERROR, nullptr, nullptr, "initialize", 764, "open %s failed", "fb0");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, platform::LOG_PRIO_ERROR);
    EXPECT_EQ(lines[0].tag, "velto");
    // With both names null, logPrint fills in "(linux thread)"; Log::write, used below, leaves
    // just a space between the brackets.
    EXPECT_EQ(lines[0].line, "initialize(764) : error : open fb0 failed ---[ (linux thread)]");
}

TEST_F(LogTest, LevelsMapToNamesAndPriorities) {
    struct Case {
        int level;
        const char* name;
        int priority;
    } cases[] = {
        {velto::LOG_LEVEL_VERBOSE, "verbose", platform::LOG_PRIO_VERBOSE},
        {velto::LOG_LEVEL_DEBUG, "debug", platform::LOG_PRIO_DEBUG},
        {velto::LOG_LEVEL_INFO, "info", platform::LOG_PRIO_INFO},
        {velto::LOG_LEVEL_WARNING, "warning", platform::LOG_PRIO_WARN},
        {velto::LOG_LEVEL_ERROR, "error", platform::LOG_PRIO_ERROR},
        {velto::LOG_LEVEL_MARKER, "marker", platform::LOG_PRIO_INFO},
        {3, "", platform::LOG_PRIO_INFO},
    };
    // Level 3 has no name: the line keeps its two colons with nothing between them and goes out
    // with info priority.
    for (auto& c : cases) {
        lines.clear();
        velto::gLog().write(c.level, nullptr, nullptr, "f", 1, "x");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, c.priority) << c.name;
        EXPECT_EQ(lines[0].line, std::string("f(1) : ") + c.name + " : x ---[ ]");
    }
}

TEST_F(LogTest, SuffixDependsOnFileAndThreadName) {
    velto::gLog().write(velto::LOG_LEVEL_INFO, "a.cpp", "t1", "f", 2, "m");
    // A file without a thread name still gets its parentheses, only empty.
    velto::gLog().write(velto::LOG_LEVEL_INFO, "a.cpp", nullptr, "f", 2, "m");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].line, "f(2) : info : m ---[a.cpp (t1)]");
    EXPECT_EQ(lines[1].line, "f(2) : info : m ---[a.cpp ()]");
}

TEST_F(LogTest, LongMessageIsCutAtBufferSize) {
    std::string big(5000, 'x');
    VLOGI("%s", big.c_str());
    ASSERT_EQ(lines.size(), 1u);
    // The limit covers the whole line with its prefix, and one byte of the buffer goes to the
    // terminator.
    EXPECT_EQ(lines[0].line.size(), static_cast<size_t>(velto::Log::kLineSize - 1));
}

}  // namespace
