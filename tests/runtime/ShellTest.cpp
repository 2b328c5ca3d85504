/*
 * Runs commands through callShell, callShellOutput and callMount and checks the result, the
 * captured text and the effect on files. SimShell selects the simulated runner, whose commands act
 * on the tree under the test root, and Mounting adds volumes made of plain files. BoardShell
 * selects the system shell instead and works in a folder of its own. The simulated tests share one
 * root for the whole program, so what one leaves behind is there for the next unless it is
 * cleared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "RuntimeFixtures.h"
#include "runtime/Shell.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

// Names that would change a command if they reached the shell unquoted.
const char* const kHostileNames[] = {
    "it's",      "a;touch PWNED", "$(touch PWNED)", "`touch PWNED`", "x\"y", "sp ace",
    "new\nline", "-rf",           "back\\slash",
};

// Creates missing parent folders and replaces existing content. The temporary stream closes at the
// end of the statement, so the text can be read as soon as this returns.
void writeFile(const std::string& host, const std::string& text) {
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host) << text;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string readFile(const std::string& host) {
    std::ifstream in(host);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The runner choice outlasts a single test, so TearDown sets it back to -1; otherwise it would
// carry over into later tests.
class SimShell : public ::testing::Test {
  protected:
    void SetUp() override {
        test::testRoot();
        platform::setShellRunnerForTests(0);
    }
    void TearDown() override { platform::setShellRunnerForTests(-1); }
};

TEST_F(SimShell, ExitCodesMapToZeroOrMinusOne) {
    EXPECT_EQ(callShell("true"), 0);
    // The exit code itself is lost: 3 here and 1 from false both come back as -1.
    EXPECT_EQ(callShell("exit 3"), -1);
    EXPECT_EQ(callShell("false"), -1);
    EXPECT_EQ(callShell("/usr/bin/some-host-tool"), -1);  // never runs host programs
}

// Text arrives in pieces that end at a newline or after 126 characters. A piece is kept whole or
// dropped whole, which is why 128 characters without a newline leave 126 and not 127.
TEST_F(SimShell, OutputIsCutAtWholePiecesBelow128Characters) {
    struct Case {
        std::string content;
        std::string kept;
    };
    const Case cases[] = {
        {std::string(300, 'x'), std::string(126, 'x')},  // a long line comes in pieces of 126
        {std::string(40, 'l') + "\n", std::string(40, 'l') + "\n"},
        {[] {
             std::string s;
             for (int i = 0; i < 20; ++i) s += "abcdefghi\n";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 12; ++i) s += "abcdefghi\n";  // a 13th line would reach 130
             return s;
         }()},
        {std::string(127, 'y'), std::string(127, 'y')},  // 126 + 1 still fits
        {std::string(128, 'y'), std::string(126, 'y')},  // 126 + 2 would reach 128
        {"", ""},
    };
    for (const Case& c : cases) {
        writeFile(test::hostPath("/data/out.txt"), c.content);
        char out[kShellOutputSize];
        // The filler exposes a missing terminator or an untouched buffer, above all in the empty
        // case, where out has to become an empty string.
        std::memset(out, '#', sizeof out);
        ASSERT_EQ(callShellOutput("cat /data/out.txt", out), 0);
        EXPECT_EQ(std::string(out), c.kept) << c.content.size() << " characters";
        // At most 127 characters leave room for the terminator in 128 bytes.
        EXPECT_LE(std::strlen(out), 127u);
    }
}

TEST_F(SimShell, CommandsLongerThanTheLimitAreRefusedNotCut) {
    char out[kShellOutputSize];
    // 205 characters in all. The refusal must also empty out, which starts uninitialised here.
    std::string command = "echo " + std::string(200, 'a');
    EXPECT_EQ(callShellOutput(command.c_str(), out), -1);
    EXPECT_STREQ(out, "");
}

// Each name is used as a folder to create, copy into and delete, and then as a bare word for echo.
// A name split at its space, such as "sp ace", would create the wrong folder and fail the first
// check.
TEST_F(SimShell, HostileNamesStayOneWordInEveryCommand) {
    for (const char* name : kHostileNames) {
        std::string dir = "/data/q/" + std::string(name);
        // Starts each name from an empty folder, so a result cannot come from the name before.
        fs::remove_all(test::hostPath("/data/q"));
        EXPECT_EQ(callShell(("mkdir -p " + shellQuote(dir)).c_str()), 0) << name;
        EXPECT_TRUE(fs::is_directory(test::hostPath(dir))) << name;
        writeFile(test::hostPath("/data/q/src"), "payload");
        EXPECT_EQ(
            callShell(("busybox cp " + shellQuote("/data/q/src") + " " + shellQuote(dir + "/f")).c_str()), 0);
        EXPECT_EQ(readFile(test::hostPath(dir + "/f")), "payload") << name;
        char out[kShellOutputSize];
        // Here the name is not behind a path, so "-rf" reaches echo as a word of its own and must
        // be printed, not taken as an option.
        ASSERT_EQ(callShellOutput(("echo " + shellQuote(name)).c_str(), out), 0);
        EXPECT_EQ(std::string(out), std::string(name) + "\n");
        EXPECT_EQ(callShell(("busybox rm -rf " + shellQuote(dir)).c_str()), 0);
        EXPECT_FALSE(fs::exists(test::hostPath(dir))) << name;
        // src lies beside the deleted folder; if it survives, rm took only its one argument and
        // not the parent.
        EXPECT_TRUE(fs::exists(test::hostPath("/data/q/src"))) << name;
        // A substitution or second command that got through would leave PWNED at the root or in
        // the work folder.
        EXPECT_FALSE(fs::exists(test::hostPath("/PWNED")));
        EXPECT_FALSE(fs::exists(test::hostPath("/data/q/PWNED")));
    }
}

// A real shell would finish the first five commands with 0, so -1 shows that the line was
// rejected, not merely run.
TEST_F(SimShell, UnquotedMetacharactersAreRefused) {
    for (const char* command : {"echo a; echo b", "echo $(id)", "echo `id`", "true && true",
                                "echo a | echo b", "echo 'unterminated"}) {
        EXPECT_EQ(callShell(command), -1) << command;
    }
}

// Tries two ways out, ".." and a symbolic link, against a marker file that really exists next to
// the root.
TEST_F(SimShell, EverythingStaysInsideTheDeviceRoot) {
    fs::path outside = fs::path(test::testRoot()).parent_path() / "velto-outside-marker";
    std::ofstream(outside) << "keep";
    std::string rel = "../" + outside.filename().string();
    // The path resolves to /velto-outside-marker inside the root, where nothing exists, and rm -rf
    // on a missing path still succeeds.
    EXPECT_EQ(callShell(("busybox rm -rf /" + rel).c_str()), 0);  // ".." stops at the root
    EXPECT_TRUE(fs::exists(outside));
    fs::create_directories(test::hostPath("/data"));
    // Creating the link throws if the name is taken, so a leftover one is removed first.
    fs::remove(test::hostPath("/data/escape"));
    fs::create_directory_symlink(outside.parent_path(), test::hostPath("/data/escape"));
    // Unlike "..", a path that leaves through a link makes the command fail.
    EXPECT_EQ(callShell(("busybox rm -rf /data/escape/" + outside.filename().string()).c_str()), -1);
    EXPECT_TRUE(fs::exists(outside));
    // The marker is outside the root, so the cleanup at program exit would not reach it.
    fs::remove(outside);
    fs::remove(test::hostPath("/data/escape"));
}

TEST_F(SimShell, EchoIntoANodeWritesTheLine) {
    writeFile(test::hostPath("/sys/class/android_usb/f_mass_storage/lun/file"), "");
    EXPECT_EQ(callShell("echo /dev/block/mmcblk1p1 > /sys/class/android_usb/f_mass_storage/lun/file"), 0);
    EXPECT_EQ(readFile(test::hostPath("/sys/class/android_usb/f_mass_storage/lun/file")),
              "/dev/block/mmcblk1p1\n");
    // The redirection target's folder is missing, and that makes the whole command fail.
    EXPECT_EQ(callShell("echo 1 > /sys/missing/dir/node"), -1);
}

TEST_F(SimShell, QuietToolsSucceed) {
    // A tool may be given by bare name, by absolute path or with a leading "./", which here still
    // means the device root.
    for (const char* command :
         {"sync", "openadb", "/system/bin/pcmblank 12", "./system/bin/mkdir /data/made"}) {
        EXPECT_EQ(callShell(command), 0) << command;
    }
    // Shows that mkdir did its work and was not just accepted.
    EXPECT_TRUE(fs::is_directory(test::hostPath("/data/made")));
}

// EXPECT_EXIT runs each call in a child process, so ending that process leaves the test program
// alive. The empty pattern accepts any error output.
TEST_F(SimShell, PowerCommandsEndTheProcessWithDistinctCodes) {
    EXPECT_EXIT(callShell("reboot"), ::testing::ExitedWithCode(platform::kExitReboot), "");
    EXPECT_EXIT(callShell("reboot -p"), ::testing::ExitedWithCode(platform::kExitPowerOff), "");
    EXPECT_EXIT(callShell("reboot recovery"), ::testing::ExitedWithCode(platform::kExitRecovery), "");
}

// Simulated storage: a volume folder and its block device marker.
class Mounting : public SimShell {
  protected:
    // Removes volumes, device nodes and mount points of earlier tests. The placeholder then tells
    // the two states apart: it is visible only while nothing is mounted over the folder.
    void SetUp() override {
        SimShell::SetUp();
        for (const char* p : {"/sim", "/dev/block", "/mnt"}) fs::remove_all(test::hostPath(p));
        fs::create_directories(test::hostPath("/mnt/media_rw"));
        writeFile(test::hostPath("/mnt/media_rw/.placeholder"), "hidden while mounted");
    }
    // For /dev/block/sda1 the files go to /sim/volumes/dev/block/sda1, and the node becomes a text
    // file naming the type and that folder. source is a device path, not a host path.
    void makeVolume(const std::string& node, const std::string& type) {
        std::string source = "/sim/volumes" + node;
        writeFile(test::hostPath(source + "/Music/song.flac"), "flac");
        writeFile(test::hostPath(node), "fs=" + type + "\nsource=" + source + "\n");
    }
};

TEST_F(Mounting, FallbackChainMountsEachFileSystem) {
    struct Case {
        const char* type;
        int result;
    };
    for (Case c : {Case{"vfat", 1}, Case{"exfat", 1}, Case{"ntfs", 1}}) {
        // gtest calls SetUp once per test, so the loop repeats it to give each type a fresh start.
        SetUp();
        makeVolume("/dev/block/mmcblk1p1", c.type);
        // callMount reports success as 1 and failure as 0, unlike callShell with 0 and -1.
        EXPECT_EQ(callMount("/dev/block/mmcblk1p1", "/mnt/media_rw"), c.result) << c.type;
        EXPECT_EQ(readFile(test::hostPath("/mnt/media_rw/Music/song.flac")), "flac") << c.type;
        EXPECT_FALSE(fs::exists(test::hostPath("/mnt/media_rw/.placeholder"))) << c.type;
        EXPECT_EQ(callShell("umount /mnt/media_rw"), 0) << c.type;
        EXPECT_TRUE(fs::exists(test::hostPath("/mnt/media_rw/.placeholder"))) << c.type;
        // Unmounting must only detach the volume; its files have to remain.
        EXPECT_EQ(readFile(test::hostPath("/sim/volumes/dev/block/mmcblk1p1/Music/song.flac")), "flac");
    }
}

TEST_F(Mounting, WrongTypePrintsWhatTheToolsPrint) {
    makeVolume("/dev/block/sda1", "exfat");
    char out[kShellOutputSize];
    // The result is 0 although the mount fails, so only the text tells a caller what happened.
    ASSERT_EQ(callShellOutput("mount -o utf8=1 -t vfat /dev/block/sda1 /mnt/media_rw 2>&1", out), 0);
    EXPECT_NE(std::strstr(out, "Invalid argument"), nullptr) << out;
    // Without the redirection the message goes to standard error, not the output.
    ASSERT_EQ(callShellOutput("mount -o utf8=1 -t vfat /dev/block/sda1 /mnt/media_rw", out), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(Mounting, MissingDeviceOrBusyMountPointFails) {
    EXPECT_EQ(callMount("/dev/block/mmcblk1p1", "/mnt/media_rw"), 0);  // no such device, twice
    makeVolume("/dev/block/mmcblk1p1", "vfat");
    makeVolume("/dev/block/sda1", "vfat");
    EXPECT_EQ(callMount("/dev/block/mmcblk1p1", "/mnt/media_rw"), 1);
    EXPECT_EQ(callMount("/dev/block/sda1", "/mnt/media_rw"), 0);  // busy: waits 200 ms and gives up
    EXPECT_EQ(callShell("umount /mnt/media_rw"), 0);
    // A second unmount fails, which proves that the first one really released the folder.
    EXPECT_EQ(callShell("umount /mnt/media_rw"), -1);  // not mounted any more
}

TEST_F(Mounting, HostileMountPointNameIsQuoted) {
    makeVolume("/dev/block/mmcblk1p1", "vfat");
    std::string dir = "/mnt/it's $(x); `y`";
    fs::create_directories(test::hostPath(dir));
    // callMount quotes the folder itself, while callShell takes a finished command line, so the
    // unmount below needs shellQuote.
    EXPECT_EQ(callMount("/dev/block/mmcblk1p1", dir.c_str()), 1);
    EXPECT_TRUE(fs::exists(test::hostPath(dir + "/Music/song.flac")));
    EXPECT_EQ(callShell(("umount " + shellQuote(dir)).c_str()), 0);
}

// The board's runner is the real /bin/sh: only echo and cp, inside a temporary folder.
TEST(BoardShell, QuotingHoldsForTheSystemShell) {
    platform::setShellRunnerForTests(1);
    char pattern[] = "/tmp/velto-board-shell-XXXXXX";
    std::string dir = mkdtemp(pattern);
    for (const char* name : kHostileNames) {
        // The folder in front keeps "-rf" from looking like an option to cp.
        std::string src = dir + "/" + name, dst = dir + "/copy-" + name;
        std::ofstream(src) << "payload";
        EXPECT_EQ(callShell(("cp " + shellQuote(src) + " " + shellQuote(dst)).c_str()), 0) << name;
        EXPECT_EQ(readFile(dst), "payload") << name;
        char out[kShellOutputSize];
        ASSERT_EQ(callShellOutput(("echo " + shellQuote(name)).c_str(), out), 0);
        EXPECT_EQ(std::string(out), std::string(name) + "\n") << name;
    }
    EXPECT_EQ(callShell("exit 3"), -1);
    EXPECT_EQ(callShell("true"), 0);
    // An unquoted touch would write to the working directory of the test program, so that place is
    // checked as well as the folder.
    EXPECT_FALSE(fs::exists("PWNED"));
    EXPECT_FALSE(fs::exists(dir + "/PWNED"));
    fs::remove_all(dir);
    platform::setShellRunnerForTests(-1);
}

}  // namespace
}  // namespace velto
