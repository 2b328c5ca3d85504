/*
 * Exercises the platform layer's input, uevent, wake lock and shell code against a throwaway
 * directory that plays the device's file system. The fixture creates that directory and makes it
 * the device root, so device paths given to the platform calls land inside it, while direct file
 * checks prepend the root themselves. The input and uevent tests pass bytes through real FIFOs and
 * sockets, with a second thread where a blocked call has to be ended. The shell tests run command
 * strings through the interpreter and compare status, output and the resulting files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"
#include "platform/os/Shell.h"
#include "platform/os/UeventSource.h"
#include "platform/os/WakeLock.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// inherits the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Gives each test an empty device root of its own. The root is set through a global call, so a
// test's platform calls must come after SetUp and before TearDown deletes the tree.
class OsRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array rather than a literal pointer, because mkdtemp replaces the X
        // characters in place.
        char pattern[] = "/tmp/velto-platform-test-XXXXXX";
        root = mkdtemp(pattern);
        platform::setDeviceRoot(root);
        fs::create_directories(root + "/dev/input");
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};

TEST_F(OsRoot, InputFifoCarriesWholeRecordsEvenWhenWrittenInPieces) {
    ASSERT_EQ(platform::makeInputFifo("/dev/input/event1"), 0);
    platform::InputSource source;
    ASSERT_TRUE(source.open("/dev/input/event1"));
    int writer = platform::openInputWriter("/dev/input/event1");
    ASSERT_GE(writer, 0);
    platform::InputEvent sent[3] = {{1, 2, platform::EV_KEY_TYPE, 115, 1},
                                    {1, 3, platform::EV_SYN_TYPE, 0, 0},
                                    {1, 4, platform::EV_KEY_TYPE, 115, 0}};
    const char* bytes = reinterpret_cast<const char*>(sent);
    // A record is 16 bytes, so 20 bytes make one whole record and the first 4 bytes of the second.
    // The read below must return 16 and hold those 4 back.
    ASSERT_EQ(write(writer, bytes, 20), 20);  // one record and a bit
    platform::InputEvent got[8];
    ASSERT_EQ(source.read(got, 8), 16);
    EXPECT_EQ(got[0].code, 115);
    EXPECT_EQ(got[0].value, 1);
    // The remaining 28 bytes join the 4 held back to make 32, exactly two records. Losing the held
    // bytes would shift the fields of both.
    ASSERT_EQ(write(writer, bytes + 20, sizeof sent - 20), static_cast<ssize_t>(sizeof sent - 20));
    ASSERT_EQ(source.read(got, 8), 32);
    EXPECT_EQ(got[0].type, platform::EV_SYN_TYPE);
    EXPECT_EQ(got[1].microseconds, 4u);
    EXPECT_EQ(got[1].value, 0);
    close(writer);
}

TEST_F(OsRoot, CloseEndsABlockedRead) {
    ASSERT_EQ(platform::makeInputFifo("/dev/input/event0"), 0);
    platform::InputSource source;
    ASSERT_TRUE(source.open("/dev/input/event0"));
    // Starts at a value that is neither a byte count nor the usual -1, so the final 0 can only
    // come from the read returning.
    ssize_t result = -5;
    std::thread reader([&] {
        platform::InputEvent e[4];
        result = source.read(e, 4);
    });
    // Gives the reader time to block first, so that close has to wake a waiting read rather than
    // merely precede it.
    usleep(30000);
    source.close();
    // The join also orders the reader's write to result before the check that follows.
    reader.join();
    EXPECT_EQ(result, 0);
}

TEST_F(OsRoot, MissingInputDeviceDoesNotOpen) {
    platform::InputSource source;
    EXPECT_FALSE(source.open("/dev/input/event1"));
}

// The mask 0077 picks the permission bits of group and others. They must be clear on both the
// socket and the directory that holds it.
TEST_F(OsRoot, UeventSocketIsPrivateAndDeliversDatagrams) {
    platform::UeventSource source;
    ASSERT_EQ(source.open(), platform::UeventSource::kOpened);
    struct stat st {};
    ASSERT_EQ(stat((root + platform::kUeventSocketPath).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    ASSERT_EQ(stat((root + "/dev/socket").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    const char datagram[] = "change@/devices/virtual/switch/h2w\0SWITCH_STATE=1";
    // sizeof counts the zero byte between the fields and the one at the end, 50 bytes in all. The
    // received length must match that, while the string comparison below stops at the first zero
    // byte.
    ASSERT_EQ(platform::sendUevent(datagram, sizeof datagram), 0);
    char buffer[4096] = {};
    ASSERT_EQ(source.receive(buffer, sizeof buffer - 1), static_cast<ssize_t>(sizeof datagram));
    EXPECT_STREQ(buffer, "change@/devices/virtual/switch/h2w");
    // Closes the source while the main thread waits in receive, which must then return 0 instead
    // of hanging.
    std::thread closer([&] {
        usleep(20000);
        source.close();
    });
    EXPECT_EQ(source.receive(buffer, sizeof buffer), 0);
    closer.join();
}

TEST_F(OsRoot, WakeNodeGetsTheNameAndItsZeroByteButIsNeverCreated) {
    // The directory does not exist yet, so the write must fail and leave nothing behind. Once the
    // node exists, the same call succeeds.
    EXPECT_EQ(platform::writeWakeNode(platform::kWakeLockNode, "velto"), -1);
    EXPECT_FALSE(fs::exists(root + platform::kWakeLockNode));
    fs::create_directories(root + "/sys/power");
    std::ofstream(root + platform::kWakeLockNode).close();
    EXPECT_EQ(platform::writeWakeNode(platform::kWakeLockNode, "velto"), 0);
    // Five letters of the name plus its terminating zero byte.
    EXPECT_EQ(fs::file_size(root + platform::kWakeLockNode), 6u);
}

// A single quote cannot appear inside single quotes, so it closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '' because it would
// otherwise vanish from the command line.
TEST(ShellQuote, SafeWordsStayAndEverythingElseIsSingleQuoted) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (Case c :
         {Case{"/dev/block/mmcblk1p1", "/dev/block/mmcblk1p1"}, Case{"/mnt/media_rw", "/mnt/media_rw"},
          Case{"", "''"}, Case{"a b", "'a b'"}, Case{"it's", "'it'\\''s'"}, Case{"$(x)", "'$(x)'"},
          Case{"`x`", "'`x`'"}, Case{"a;b", "'a;b'"}, Case{"*", "'*'"}}) {
        EXPECT_EQ(platform::shellQuote(c.in), c.out) << c.in;
    }
}

// Unquoted runs of spaces separate words and echo joins them with one space, so a   b prints as a
// b. Quotes or a backslash keep the spaces within a word.
TEST_F(OsRoot, InterpreterSplitsWordsLikeTheShell) {
    struct Case {
        const char* command;
        const char* out;
    };
    for (Case c : {Case{"echo a   b", "a b\n"}, Case{"echo 'a   b'", "a   b\n"},
                   Case{"echo \"x\\\"y\"", "x\"y\n"}, Case{"echo a\\ b", "a b\n"}, Case{"echo -n x", "x"},
                   Case{"echo ''", "\n"}, Case{"busybox echo hi", "hi\n"}}) {
        platform::simshell::Result r = platform::simshell::run(c.command, false);
        EXPECT_EQ(r.status, 0) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
    }
}

TEST_F(OsRoot, InterpreterCopiesFoldersButNeverIntoThemselves) {
    fs::create_directories(root + "/data/a/b");
    std::ofstream(root + "/data/a/b/f") << "x";
    EXPECT_EQ(platform::simshell::run("cp -r /data/a /data/copy", false).status, 0);
    // The target did not exist, so it becomes the copy itself: the file is at copy/b/f, not
    // copy/a/b/f.
    EXPECT_TRUE(fs::exists(root + "/data/copy/b/f"));
    EXPECT_EQ(platform::simshell::run("cp -r /data/a /data/a/b", false).status, 1);
    EXPECT_EQ(platform::simshell::run("cp /data/a /data/x", false).status, 1);  // a folder needs -r
    // The refused copy must not leave a partly made folder inside its own source.
    EXPECT_FALSE(fs::exists(root + "/data/a/b/a"));
}

// With false as the second argument the power commands come back as distinct status values, which
// the caller can act on. A command the interpreter does not offer gives 127, the shell's usual
// status for command not found.
TEST_F(OsRoot, InterpreterReportsPowerCommandsWhenAskedNotToExit) {
    EXPECT_EQ(platform::simshell::run("reboot", false).status, platform::kExitReboot);
    EXPECT_EQ(platform::simshell::run("reboot -p", false).status, platform::kExitPowerOff);
    EXPECT_EQ(platform::simshell::run("reboot recovery", false).status, platform::kExitRecovery);
    EXPECT_EQ(platform::simshell::run("ls /", false).status, 127);
}

// A data disc image as the usual mastering tool writes it (Joliet and Rock
// Ridge names beside the plain ones).
bool makeDataIso(const std::string& source, const std::string& image) {
    std::vector<std::string> args = {"genisoimage", "-quiet", "-J", "-R", "-V", "DATA", "-o", image, source};
    // These pointers refer to the strings in args, which therefore must stay alive and unchanged
    // until the spawn. The list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "genisoimage", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // waitpid can return early when a signal interrupts it, so the wait is repeated until the
    // child's status is in.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(OsRoot, InterpreterLoopMountsADataDiscImageAndUnmountsIt) {
    const std::string source = root + "/master";
    fs::create_directories(source + "/Data/Deeper");
    std::ofstream(source + "/Data/Inside Track.wav") << "RIFF and some bytes";
    std::ofstream(source + "/Data/Deeper/Zwei.txt") << "2";
    fs::create_directories(root + "/data/media/0/Disc");
    ASSERT_TRUE(makeDataIso(source, root + "/data/media/0/Disc.iso")) << "genisoimage (scripts/setup.sh)";
    // Written after the image is made and before the mount, so it belongs only to the folder
    // underneath. It should disappear while mounted and return after umount.
    std::ofstream(root + "/data/media/0/Disc/hidden") << "under the mount";

    platform::simshell::Result r = platform::simshell::run(
        "busybox mount -o iocharset=utf8,loop -t iso9660 /data/media/0/Disc.iso /data/media/0/Disc", false);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string mounted = root + "/data/media/0/Disc";
    std::ifstream track(mounted + "/Data/Inside Track.wav");
    std::string bytes((std::istreambuf_iterator<char>(track)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "RIFF and some bytes") << "names keep their case and spaces";
    EXPECT_TRUE(fs::exists(mounted + "/Data/Deeper/Zwei.txt"));
    EXPECT_FALSE(fs::exists(mounted + "/hidden")) << "the mount point's own files are covered";
    std::ifstream table(root + "/proc/mounts");
    std::string mounts((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    EXPECT_NE(mounts.find("/data/media/0/Disc iso9660"), std::string::npos) << mounts;
    // A second mount on the same folder must be refused while the first is in place.
    EXPECT_NE(
        platform::simshell::run("mount -o loop -t iso9660 /data/media/0/Disc.iso /data/media/0/Disc", false)
            .status,
        0)
        << "busy";

    EXPECT_EQ(platform::simshell::run("umount /data/media/0/Disc", false).status, 0);
    EXPECT_TRUE(fs::exists(mounted + "/hidden"));
    EXPECT_FALSE(fs::exists(mounted + "/Data"));

    // What is not a disc image does not mount, and leaves the folder alone.
    std::ofstream(root + "/data/media/0/Fake.iso") << std::string(40000, 'x');
    // The 40000 bytes reach past offset 32768, where ISO 9660 places its first volume descriptor,
    // so that position exists but holds the wrong content.
    fs::create_directories(root + "/data/media/0/Fake");
    r = platform::simshell::run("busybox mount -o loop -t iso9660 /data/media/0/Fake.iso /data/media/0/Fake",
                                false);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(fs::is_empty(root + "/data/media/0/Fake"));
}

}  // namespace
