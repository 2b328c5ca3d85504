/*
 * Tries the process and file probes on real things: forked children, the test process itself, and
 * small files in a scratch directory. Tests with a child probe it alive or open its /proc entry,
 * then kill and reap it before expecting it gone. Tests with files start from an empty directory
 * and remove it at the end.
 */
#include "sim/monkey/ProcessProbe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/os/SharedFrame.h"
#include "sim/monkey/PowerCut.h"

namespace velto::monkey {
namespace {

namespace fs = std::filesystem;

// The process id keeps test runs at the same time apart, and the name keeps tests within one run
// apart. Removing first clears what an earlier run with the same id left behind.
fs::path scratch(const char* name) {
    fs::path p = fs::temp_directory_path() / ("monkey-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

TEST(ProcessProbe, FindsAChildByNameAndCountsItsDescriptors) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", (char*)nullptr);
        // Reached only if exec fails. The child must leave here, or it would go on running the
        // parent's tests.
        _exit(127);
    }
    pid_t found = -1;
    // Until exec takes effect the child still carries the test program's name, so the search is
    // repeated, for about five seconds at most (500 times 10 ms).
    for (int i = 0; i < 500 && found < 0; ++i) {
        found = findChild(::getpid(), "sleep");
        if (found < 0) ::usleep(10000);
    }
    EXPECT_EQ(found, child);
    EXPECT_EQ(findChild(::getpid(), "veltoplayer"), -1);
    EXPECT_TRUE(isChild(child, ::getpid(), "sleep"));
    EXPECT_FALSE(isChild(child, ::getpid(), "veltoplayer"));
    // Right process and right name but the wrong parent: all three have to match.
    EXPECT_FALSE(isChild(child, ::getppid(), "sleep"));
    EXPECT_TRUE(sampleProcess(child).alive);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Holds only after the waitpid above; a killed child that is not yet reaped still has its
    // /proc entry.
    EXPECT_FALSE(sampleProcess(child).alive);
}

// The monkey once died of an exception: a /proc file opened while the
// player lived and read after it ended.
TEST(ProcessProbe, AProcessEndingBetweenOpenAndReadIsJustGone) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        _exit(0);
    }
    // Opened while the child lives, so that the read below falls after its end.
    int fd = ::open(("/proc/" + std::to_string(child) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string text = "left over";
    // The descriptor is still open, but reading it fails because the process behind it is gone.
    // That has to come back as false, not as an exception.
    EXPECT_FALSE(readRest(fd, &text));
    ::close(fd);
    EXPECT_FALSE(sampleProcess(child).alive);
    EXPECT_FALSE(isChild(child, ::getpid(), "monkey_tests"));
}

TEST(ProcessProbe, SeesADescriptorOpenedAndClosed) {
    ProcessSample before = sampleProcess(::getpid());
    ASSERT_TRUE(before.alive);
    EXPECT_GT(before.rssKb, 0);
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Compared with the earlier sample, not with a fixed number, so descriptors inherited by the
    // test or used by the probe itself cancel out.
    EXPECT_EQ(sampleProcess(::getpid()).fds, before.fds + 1);
    ::close(fd);
    EXPECT_EQ(sampleProcess(::getpid()).fds, before.fds);
}

TEST(ProcessProbe, ReadsTheFrameHeaderThePlayerWrites) {
    fs::path dir = scratch("frame");
    std::string file = (dir / "fb0").string();
    EXPECT_FALSE(peekFrame(file).present);
    {
        platform::SharedFrame frame;
        ASSERT_EQ(frame.open(file, true, 16, 8), 1);
        FrameHeaderPeek first = peekFrame(file);
        EXPECT_TRUE(first.present);
        std::vector<uint32_t> pixels(16 * 8, 0xff00ff00u);
        frame.writeFrame(pixels.data(), 16, 8, 16);
        FrameHeaderPeek second = peekFrame(file);
        // Only a change is required, not a particular step.
        EXPECT_NE(second.sequence, first.sequence);
        EXPECT_FALSE(second.blanked);
        // Set directly in the header with no frame written, so the peek has to see the flag
        // through the file by itself.
        frame.header()->blanked = 1;
        EXPECT_TRUE(peekFrame(file).blanked);
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the peek. A file that merely exists and has content is not a frame.
    std::ofstream(dir / "junk") << std::string(8192, 'x');
    EXPECT_FALSE(peekFrame((dir / "junk").string()).present);
    fs::remove_all(dir);
}

TEST(ProcessProbe, FindsDatabasesSetAside) {
    fs::path dir = scratch("data");
    fs::create_directories(dir / "velto");
    std::ofstream(dir / "velto.db") << "x";
    std::ofstream(dir / "velto.corrupt.txt") << "x";
    // Having "corrupt" in the middle of a name is not enough.
    EXPECT_TRUE(setAsideDatabases(dir.string()).empty());
    std::ofstream(dir / "velto" / "system.db.corrupt") << "x";
    // The match lies one directory down and is reported with its full path.
    EXPECT_EQ(setAsideDatabases(dir.string()),
              std::vector<std::string>{(dir / "velto" / "system.db.corrupt").string()});
    fs::remove_all(dir);
}

TEST(PowerCut, TellsHalfWrittenPicturesFromWholeOnes) {
    // Builds width and height as four bytes each, lowest byte first, then the pixels. A 4 by 2
    // picture is whole with 32 pixel bytes, four per pixel, and cut short with 20.
    auto raw = [](uint32_t w, uint32_t h, size_t pixelBytes) {
        std::string b;
        for (uint32_t v : {w, h})
            for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xff);
        return b + std::string(pixelBytes, '\x7f');
    };
    const std::string jpegStart = "\xff\xd8\xff\xe0" + std::string(100, 'j');
    const std::string pngStart = "\x89PNG\r\n\x1a\n" + std::string(40, 'p');
    // The JPEG and PNG cases differ from their cut versions only in the closing bytes. The last
    // case gives its length explicitly because a zero byte would end the literal early.
    struct Case {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"raw", raw(4, 2, 32), true},
        {"raw cut short", raw(4, 2, 20), false},
        {"jpeg", jpegStart + "\xff\xd9", true},
        {"jpeg cut short", jpegStart, false},
        {"png", pngStart + "IEND\xae\x42\x60\x82", true},
        {"png cut short", pngStart, false},
        {"empty", "", false},
        {"header only", std::string("\x04\x00\x00", 3), false},
    };
    fs::path dir = scratch("pictures");
    for (const Case& c : cases) {
        fs::path f = dir / "picture";
        // Each case reuses the file; opening it truncates it, so nothing of a longer earlier
        // picture remains.
        std::ofstream(f, std::ios::binary) << c.bytes;
        EXPECT_EQ(halfWrittenPicture(f.string()).empty(), c.whole) << c.name;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velto::monkey
