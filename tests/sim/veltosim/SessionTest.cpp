// veltosim end to end, with a small fixture program standing in for the
// player (tests/sim/fixture): what the scripts do must reach the program as
// the board's devices would deliver it, and its exits must be handled as
// the board handles them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "image/lib/Png.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/Shell.h"
#include "runtime/Note.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so a run that left no log fails in the
// caller's own checks instead of here.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string shq(const std::string& s) {
    return platform::shellQuote(s);
}

// Gives each test its own temporary folder and runs the built veltosim in it as a separate
// process. veltosim() returns only when that process has ended; log() and screenshot() then read
// what it left behind, so call them after a run.
class SessionTest : public ::testing::Test {
  protected:
    std::string dir, root, out, image;
    // Only image and out are created. The root is just a path, left for veltosim to make, because
    // a folder already standing there changes what --fresh does (see
    // FreshNeverEmptiesAFolderItDidNotMake).
    void SetUp() override {
        char pattern[] = "/tmp/velto-sim-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        root = dir + "/root";
        out = dir + "/out";
        image = dir + "/image";
        fs::create_directories(image);
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Run {
        int status = -1;
        std::string errors;
    };
    // Extra goes into the shell command unquoted so that it can carry several options; callers
    // quote their own paths with shq. Passing "" drops the default --fresh and continues with the
    // root of the test's previous run. The script and errors files are overwritten by each call,
    // so copy nothing from them later than the next run.
    Run veltosim(const std::string& script, const std::string& extra = "--fresh") {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the script before the command below reads it.
        std::ofstream(dir + "/script") << script;
        std::string command = std::string(VELTO_BINARY_DIR) + "/bin/veltosim --headless --root " + shq(root) +
                              " --player " + VELTO_BINARY_DIR + "/bin/sim_fixture_board --image " +
                              shq(image) + " --output " + shq(out) + " --script " + shq(dir + "/script") +
                              " " + extra + " 2> " + shq(dir + "/errors");
        int ws = std::system(command.c_str());
        Run r;
        // std::system returns a wait status, not the exit code. A command that did not exit
        // normally becomes -1, which no test expects.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        r.errors = readAll(dir + "/errors");
        return r;
    }
    std::string log() { return readAll(root + "/data/log/sim_fixture_board.log"); }
    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a
    // failed read the test goes on with whatever p holds.
    velto::image::Pixels screenshot(const std::string& name) {
        velto::image::Pixels p;
        std::string error;
        EXPECT_TRUE(velto::image::readPng(out + "/" + name, p, error)) << error;
        return p;
    }
    // Forces the alpha to 255 so that tests compare colour only. An empty image gives 0, which
    // can't equal an opaque colour. The coordinates are not checked and must lie inside the image.
    static uint32_t at(const velto::image::Pixels& p, int x, int y) {
        return p.argb.empty() ? 0 : p.argb[size_t(y) * p.width + x] | 0xff000000u;
    }
    // Counts plain substrings, so "key 115" matches both the down and the up lines, while "key 115
    // down" matches presses only.
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

}  // namespace

TEST_F(SessionTest, KeysTouchesAndEventsReachThePlayerAsTheBoardDeliversThem) {
    // Each input is followed by a wait for the line it causes, so the next one is sent only after
    // the player has seen it. Tap and drag take panel columns, the log shows screen columns: panel
    // 854 arrives as 767, the last column of a 768-pixel screen, while rows stay as they are.
    Run r = veltosim(
        "wait-log \"boot 1\"\n"
        "key 115 300\n"
        "wait-log \"key 115 up after\"\n"
        "tap 854 20\n"
        "wait-log \"touch up 767 20\"\n"
        "drag 100 600 500 640 200\n"
        "wait-log \"touch up\"\n"
        "event headset-in\n"
        "wait-log uevent change@/devices/virtual/switch/h2w\n"
        "screenshot shots/touched.png\n"
        "key 514   # the fixture's exit key: status 2\n"
        "expect-exit 2\n",
        "--fresh --audio wav:" + shq(out + "/audio.wav"));
    // The player leaves with 2 here, yet veltosim returns 0: its status tells whether the script
    // held, and expect-exit 2 was met.
    ASSERT_EQ(r.status, 0) << r.errors;
    std::string text = log();
    std::smatch m;
    // The match keeps iterators into the searched string, so the log has to live in a named
    // variable for as long as m is used.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("key 115 up after (\\d+) ms"))) << text;
    EXPECT_GE(std::stoi(m[1]), 300);
    EXPECT_EQ(count(text, "key 115 down"), 1);
    EXPECT_NE(text.find("touch down 767 20"), std::string::npos) << text;
    // The drag starts at panel 100 (screen 89) and ends at panel 500 (screen 449).
    EXPECT_NE(text.find("touch down 89 600"), std::string::npos) << text;
    EXPECT_NE(text.find("touch move 449 640"), std::string::npos) << text;
    // Two moves could be little more than the end points; three or more show that the drag passes
    // through positions in between.
    EXPECT_GE(count(text, "touch move"), 3);
    // A WAV file is written at the pace of playback unless asked otherwise.
    EXPECT_NE(text.find("audio wav:" + out + "/audio.wav:realtime"), std::string::npos) << text;
    // The script names a subfolder that SetUp does not create, so reading this file also shows
    // that the folder was made for it. The touched points are white and an untouched one keeps the
    // background.
    velto::image::Pixels shot = screenshot("shots/touched.png");
    ASSERT_EQ(shot.width, 768);
    ASSERT_EQ(shot.height, 1280);
    EXPECT_EQ(at(shot, 767, 20), 0xffffffffu);
    EXPECT_EQ(at(shot, 449, 640), 0xffffffffu);
    EXPECT_EQ(at(shot, 300, 300), 0xff204080u);  // boot 1's colour
}

TEST_F(SessionTest, AKeyHeldAcrossCommandsIsReleasedByKeyUp) {
    // Unlike "key 115 300", key-down returns with the key still held, so the commands after it run
    // during the press. The 300 ms wait alone already guarantees the lower bound checked below.
    Run r = veltosim(
        "wait-log \"boot 1\"\n"
        "key-down 115\n"
        "wait-log \"key 115 down\"\n"
        "wait 300\n"
        "screenshot held.png\n"
        "key-up 115\n"
        "wait-log \"key 115 up after\"\n",
        "--fresh");
    ASSERT_EQ(r.status, 0) << r.errors;
    std::string text = log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("key 115 up after (\\d+) ms"))) << text;
    EXPECT_GE(std::stoi(m[1]), 300) << "held while the wait and the screenshot ran";
    EXPECT_EQ(count(text, "key 115 down"), 1);
    EXPECT_EQ(screenshot("held.png").width, 768);
}

TEST_F(SessionTest, RebootRestartsThePlayerAndPowerOffWaitsForThePowerKey) {
    // The fixture's exit keys are 512 plus the status: 592 gives 80, 593 gives 81, 512 gives 0.
    // After 80 the next boot comes by itself; after 81 it takes key 116. The second key 116 is
    // then the first one the player sees, and the screen is blank after it.
    Run r = veltosim(
        "wait-log \"boot 1\"\n"
        "key 592   # status 80: reboot\n"
        "expect-exit 80\n"
        "wait-log \"boot 2\"\n"
        "key 593   # status 81: power off\n"
        "expect-exit 81\n"
        "key 115\n"
        "screenshot off.png\n"
        "key 116\n"
        "wait-log \"boot 3\"\n"
        "key 116\n"
        "wait-log \"key 116 up\"\n"
        "screenshot blank.png\n"
        "key 512\n"
        "expect-exit 0\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    std::string text = log();
    // The press that powered the board on is the board's, not the player's;
    // the volume key pressed while off went nowhere.
    EXPECT_EQ(count(text, "key 116 down"), 1) << text;
    EXPECT_EQ(count(text, "key 116 up"), 1) << text;
    EXPECT_EQ(count(text, "key 115"), 0) << text;
    velto::image::Pixels off = screenshot("off.png");
    EXPECT_EQ(at(off, 10, 10), 0xff000000u);
    int lit = 0;
    // The alpha is masked off, since an opaque black pixel would otherwise count as lit.
    for (uint32_t p : off.argb) lit += (p & 0xffffff) != 0;
    EXPECT_GT(lit, 1000);  // the power symbol
    velto::image::Pixels blank = screenshot("blank.png");
    // ASSERT stops at the first lit pixel; EXPECT could print a failure for each of 768 x 1280 =
    // 983040 pixels.
    for (uint32_t p : blank.argb) ASSERT_EQ(p & 0xffffff, 0u);
}

TEST_F(SessionTest, ResetAndKillStartANewPlayerWithoutCountingAsItsExit) {
    // The script has a single expect-exit, placed after both forced restarts. It must match the
    // exit by key 512, not the end of a player that reboot or kill took away.
    Run r = veltosim(
        "wait-log \"boot 1\"\n"
        "reboot\n"
        "wait-log \"boot 2\"\n"
        "kill\n"
        "wait-log \"boot 3\"\n"
        "key 512\n"
        "expect-exit 0\n");
    ASSERT_EQ(r.status, 0) << r.errors;
}

TEST_F(SessionTest, AFailingCommandEndsTheRunNamingItsLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Each message starts at the colon before the script's line number, counted from 1, so the
    // path in front of it does not matter. The 600s case would hold up the suite for ten minutes
    // if the player's end did not cut the wait short.
    for (const Case& c : {
             Case{"wait-log \"boot 1\"\nwait-log never-written 300ms\n",
                  ":2: wait-log \"never-written\": no such line"},
             Case{"wait-log \"boot 1\"\nkey 515\nexpect-exit 81\n",
                  ":3: expected the player to exit with 81, it exited with 3"},
             // A player that is gone cannot write the line: no waiting out the timeout.
             Case{"wait-log \"boot 1\"\nkey 515\nwait 300\nwait-log nothing 600s\n",
                  ":4: wait-log \"nothing\": the player ended (status 3)"},
             Case{"wait-log \"boot 1\"\nevent card-in\n", ":2: a card is already in the slot"},
             Case{"tap 1 2\nbogus\n", ":2: unknown command"},
         }) {
        Run r = veltosim(c.script);
        EXPECT_NE(r.status, 0) << c.script;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.script << "\n" << r.errors;
    }
}

TEST_F(SessionTest, RecoveryIsReportedAndEndsTheRun) {
    Run r = veltosim("wait-log \"boot 1\"\nkey 594\nexpect-exit 82\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.errors.find("recovery"), std::string::npos) << r.errors;
}

TEST_F(SessionTest, StateStaysInTheRootAndFreshStartsOver) {
    // The boot number lives in the root and goes up with every start. The first run is boot 1; the
    // second, without --fresh, is boot 2 and so times out waiting for boot 1; it still counted, so
    // the third is boot 3. With --fresh the count begins at 1 again.
    ASSERT_EQ(veltosim("wait-log \"boot 1\"\nkey 512\nexpect-exit 0\n").status, 0);
    // Lines of the earlier run are not answers to this one.
    Run again = veltosim("wait-log \"boot 1\" 1500ms\n", "");
    EXPECT_EQ(again.status, 1) << again.errors;
    EXPECT_EQ(veltosim("wait-log \"boot 3\"\nkey 512\nexpect-exit 0\n", "").status, 0);
    EXPECT_EQ(veltosim("wait-log \"boot 1\"\nkey 512\nexpect-exit 0\n", "--fresh").status, 0);
}

// Notes given on the command line are in the store when the player starts,
// stored as values however they are written (quotes and SQL included).
TEST_F(SessionTest, NotesAreStoredBeforeThePlayerStarts) {
    // Pasted into an SQL statement, the quote and bracket would end the value and run the rest.
    // shq only carries the text through the shell; the store must return it character for
    // character.
    const std::string tricky = "2'); drop table velto; --";
    Run r = veltosim("wait-log \"boot 1\"\nkey 512\nexpect-exit 0\n",
                     "--fresh --note system_digital_filter=5 --note " + shq("odd=" + tricky));
    ASSERT_EQ(r.status, 0) << r.errors;
    velto::Note store;
    ASSERT_TRUE(store.openPath((root + velto::Note::kDatabase).c_str()));
    int filter = 0;
    ASSERT_TRUE(store.getInt(velto::kNoteDigitalFilter, &filter));
    EXPECT_EQ(filter, 5);
    char odd[64] = {};
    ASSERT_TRUE(store.getText("odd", odd, sizeof odd));
    EXPECT_EQ(std::string(odd), tricky);
}

TEST_F(SessionTest, FreshNeverEmptiesAFolderItDidNotMake) {
    fs::create_directories(root);
    std::ofstream(root + "/precious.txt") << "keep";
    Run r = veltosim("wait 1\n");
    // Status 2 is a refusal to start, distinct from the 1 that a failing script command gives.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find("not a simulator root"), std::string::npos) << r.errors;
    EXPECT_TRUE(fs::exists(root + "/precious.txt"));
}

TEST_F(SessionTest, TheCardFolderFillsTheCardsVolumeAndNothingTheRootDoesReachesIt) {
    std::string card = dir + "/card";
    fs::create_directories(card + "/Album");
    std::ofstream(card + "/Album/song.flac") << "x";
    fs::create_directories(image + "/font");
    std::string args = "--fresh --card " + shq(card);
    ASSERT_EQ(veltosim("wait-log \"boot 1\"\nkey 512\nexpect-exit 0\n", args).status, 0);
    EXPECT_TRUE(fs::is_symlink(root + "/system/velto"));  // the image is linked, not copied
    EXPECT_TRUE(fs::exists(root + "/system/velto/font"));
    // The shell calls below run in the test's own process, not in veltosim, so this process must
    // first be told which folder its device paths belong to.
    platform::setDeviceRoot(root);
    ASSERT_EQ(platform::simshell::run("mount -t vfat /dev/block/mmcblk1p1 /mnt/media_rw", false).status, 0);
    ASSERT_TRUE(fs::exists(root + "/mnt/media_rw/Album/song.flac"));
    // The player deleting a file from the card leaves the host's file alone,
    // and files added on the host are there at the next start.
    ASSERT_EQ(platform::simshell::run("rm /mnt/media_rw/Album/song.flac", false).status, 0);
    EXPECT_TRUE(fs::exists(card + "/Album/song.flac"));
    std::ofstream(card + "/Album/new.flac") << "y";
    // No --fresh here: the root still lacks the deleted song and is still mounted. The start has
    // to bring the song back from the host's folder, add the new file and undo the mount.
    ASSERT_EQ(veltosim("wait-log \"boot 2\"\nkey 512\nexpect-exit 0\n", "--card " + shq(card)).status, 0);
    EXPECT_TRUE(fs::exists(root + "/sim/volumes/card1/Album/song.flac"));
    EXPECT_TRUE(fs::exists(root + "/sim/volumes/card1/Album/new.flac"));
    EXPECT_FALSE(fs::exists(root + "/mnt/media_rw/Album"));  // a power-on finds the card unmounted
    // This run empties the used root with --fresh, and the host's folder must survive that as
    // well.
    ASSERT_EQ(veltosim("wait-log \"boot 1\"\nkey 512\nexpect-exit 0\n", args).status, 0);
    EXPECT_TRUE(fs::exists(card + "/Album/song.flac"));
}

TEST_F(SessionTest, ACardLeftOutAtPowerOnArrivesOnlyWithCardIn) {
    std::string card = dir + "/card";
    fs::create_directories(card + "/Album");
    std::ofstream(card + "/Album/song.flac") << "x";
    // Powered on with the slot empty: no card device until the script inserts it.
    Run r = veltosim(
        "wait-log \"boot 1\"\n"
        "key 512\n"
        "expect-exit 0\n",
        "--fresh --card-out --card " + shq(card));
    ASSERT_EQ(r.status, 0) << r.errors;
    // The device node tells whether a card is in the slot. The volume behind it is filled even
    // with --card-out, so that event card-in has something to insert.
    EXPECT_FALSE(fs::exists(root + "/dev/block/mmcblk1p1"));
    EXPECT_TRUE(fs::exists(root + "/sim/volumes/card1/Album/song.flac"));

    r = veltosim(
        "wait-log \"boot 1\"\n"
        "event card-in\n"
        "wait-log \"uevent add@.*mmcblk1p1\"\n"
        "key 512\n"
        "expect-exit 0\n",
        "--fresh --card-out --card " + shq(card));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(fs::exists(root + "/dev/block/mmcblk1p1"));

    // Without the option the card is in from the start, so inserting it is a script error.
    r = veltosim("wait-log \"boot 1\"\nevent card-in\n", "--fresh --card " + shq(card));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("already in the slot"), std::string::npos) << r.errors;
}

// The window path on a virtual display. Opt-in (VELTO_TEST_WINDOW=1 with
// xvfb-run installed), so the default suite never needs a display.
TEST_F(SessionTest, TheWindowLoopCarriesTheSameScript) {
    const char* wanted = std::getenv("VELTO_TEST_WINDOW");
    // The null test comes first because building a std::string from a null pointer is undefined.
    // The shell is asked for xvfb-run only when the test is wanted.
    if (!wanted || std::string(wanted) != "1" || std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "window test skipped: set VELTO_TEST_WINDOW=1 and install xvfb";
    std::ofstream(dir + "/script") << "wait-log \"boot 1\"\ntap 400 300\nwait-log \"touch up 359 300\"\n"
                                      "screenshot w.png\nkey 512\nexpect-exit 0\n";
    // Built by hand because veltosim() always passes --headless. With -a, xvfb-run picks a free
    // display number, and it hands on the exit status of the command it runs.
    std::string command = "xvfb-run -a -s '-screen 0 1024x768x24' " + std::string(VELTO_BINARY_DIR) +
                          "/bin/veltosim --root " + shq(root) + " --fresh --player " + VELTO_BINARY_DIR +
                          "/bin/sim_fixture_board --image " + shq(image) + " --output " + shq(out) +
                          " --script " + shq(dir + "/script") + " 2> " + shq(dir + "/errors");
    int ws = std::system(command.c_str());
    std::string errors = readAll(dir + "/errors");
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << errors;
    // The same script would pass without a window too, so this message is what proves which loop
    // ran.
    EXPECT_NE(errors.find("keys in the window"), std::string::npos) << errors;  // it ran windowed
    EXPECT_EQ(at(screenshot("w.png"), 359, 300), 0xffffffffu);
}
