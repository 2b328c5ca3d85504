/*
 * Checks a simulated device board that lives as plain files under a temporary device root. Each
 * test starts from a fresh root, calls VirtualBoard::create, then changes the board through its
 * setters, through a shell mount or by writing a node the way the firmware does. The result is
 * read back with exists, readNode and mountPointOf, which take device paths such as /sys/class/...
 * and not host paths. The VirtualBoard calls are static, so the device root set by the fixture is
 * what ties them to one tree.
 */
#include "sim/board/VirtualBoard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/os/DeviceRoot.h"
#include "platform/os/Shell.h"
#include "platform/os/WakeLock.h"

using platform::VirtualBoard;
using platform::VirtualBoardOptions;

namespace {

// Gives each test its own device root. The board itself is not built here, because some tests pass
// their own options to create.
class VirtualBoardTest : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/velto-board-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Has to happen before the test body calls create, which would otherwise build the board
        // under whatever root was set before.
        platform::setDeviceRoot(root);
    }
    void TearDown() override {
        std::error_code ignored;
        // With the error_code argument remove_all reports failure instead of throwing, so a failed
        // cleanup does not turn a passing test into a failing one.
        std::filesystem::remove_all(root, ignored);
    }
    bool exists(const char* p) { return VirtualBoard::exists(p); }
};

}  // namespace

TEST_F(VirtualBoardTest, PowerOnStateOfTheBoard) {
    ASSERT_EQ(VirtualBoard::create(), 1);
    struct Case {
        const char* node;
        const char* text;
    };
    // The texts are compared whole, including the newline that ends a value.
    for (Case c :
         {Case{"/sys/class/codec/codec_vol", "128\n"}, Case{"/sys/class/codec/codec_mode", "1\n"},
          Case{"/sys/class/switch/h2w/state", "0\n"}, Case{"/sys/class/switch/spif_h2w/state", "0\n"},
          Case{"/sys/class/switch/spdif_cable/state", "0\n"},
          Case{"/sys/class/android_usb/android0/state", "DISCONNECTED\n"},
          Case{"/sys/class/power_supply/BATTERY/status", "Discharging\n"},
          Case{"/sys/class/power_supply/BATTERY/capacity", "80\n"},
          Case{"/sys/block/mmcblk1/device/cid", "035344534430324780a3c6b1b3010000\n"},
          Case{"/sys/class/android_usb/f_mass_storage/lun/file", ""}}) {
        // Existence is checked apart from the text: for the mass storage lun file the expected
        // text is empty, and an empty string alone would not show that the node is there.
        EXPECT_TRUE(exists(c.node)) << c.node;
        EXPECT_EQ(VirtualBoard::readNode(c.node), c.text) << c.node;
    }
    for (const char* p :
         {VirtualBoard::kCardPartition, VirtualBoard::kCardPartitionPlatform, VirtualBoard::kCardDisk,
          VirtualBoard::kInternalPlatform, "/mnt/media_rw", "/mnt/usb_storage", "/cache/recovery",
          "/sys/rk818/bootmode", "/sys/devices/backlight.29/backlight/rk28_bl/brightness"})
        EXPECT_TRUE(exists(p)) << p;
    // Neither device belongs to the default board. The partition comes with setUsbStorage, the
    // playback device with a fitted bridge in codec mode 2.
    EXPECT_FALSE(exists(VirtualBoard::kUsbPartition));
    EXPECT_FALSE(exists(VirtualBoard::kBridgePlaybackDevice));
    // The internal storage starts out mounted, while the card still sits in its own folder until
    // something mounts it.
    EXPECT_EQ(VirtualBoard::mountPointOf(VirtualBoard::kInternalPartition), "/data/media/0");
    EXPECT_EQ(VirtualBoard::mountPointOf(VirtualBoard::kCardPartition), VirtualBoard::kCardFiles);
    // Building it again over itself is a power-on: the card a previous run
    // mounted is back in its folder with its files, the internal storage mounted.
    ASSERT_EQ(platform::simshell::run("mount /dev/block/mmcblk1p1 /mnt/media_rw", false).status, 0);
    // Both streams are temporaries that close at the semicolon, so the files are on disk before
    // create runs again.
    std::ofstream(platform::devicePath("/mnt/media_rw/kept.flac")) << "x";
    std::ofstream(platform::devicePath("/data/media/0/inside.flac")) << "x";
    EXPECT_EQ(VirtualBoard::create(), 1);
    EXPECT_EQ(VirtualBoard::mountPointOf(VirtualBoard::kInternalPartition), "/data/media/0");
    EXPECT_EQ(VirtualBoard::mountPointOf(VirtualBoard::kCardPartition), VirtualBoard::kCardFiles);
    // The file was written under /mnt/media_rw and is now found under the card's folder, so the
    // content moved back with the card.
    EXPECT_TRUE(exists((std::string(VirtualBoard::kCardFiles) + "/kept.flac").c_str()));
    EXPECT_TRUE(exists("/data/media/0/inside.flac"));
}

// The player and the now-playing list hold wake locks from the first
// second: the board has the nodes, and the one helper writes them.
TEST_F(VirtualBoardTest, WakeLockNodesTakeTheHelpersWrites) {
    ASSERT_EQ(VirtualBoard::create(), 1);
    EXPECT_EQ(platform::acquireWakeLock("playerlock"), 0);
    EXPECT_EQ(VirtualBoard::readNode(platform::kWakeLockNode), "playerlock");
    // "playerlock" is 10 characters and the terminating zero makes 11 bytes, while readNode above
    // gives the name without that zero.
    EXPECT_EQ(std::filesystem::file_size(platform::devicePath(platform::kWakeLockNode)), 11u)
        << "with its zero byte";
    // Releasing writes the same name to a second node; it does not clear the first one.
    EXPECT_EQ(platform::releaseWakeLock("playerlock"), 0);
    EXPECT_EQ(VirtualBoard::readNode(platform::kWakeUnlockNode), "playerlock");
}

TEST_F(VirtualBoardTest, CardMarkersMountThroughTheShell) {
    VirtualBoardOptions options;
    // The file system sits on the whole disk here, so there is no mmcblk1p1 node and the mounts
    // below name mmcblk1 itself.
    options.card = VirtualBoardOptions::UNPARTITIONED_CARD;
    options.cardFileSystem = "exfat";
    ASSERT_EQ(VirtualBoard::create(options), 1);
    EXPECT_FALSE(exists(VirtualBoard::kCardPartition));
    std::ofstream(platform::devicePath(std::string(VirtualBoard::kCardFiles) + "/a.flac")) << "x";
    // A type that differs from the card's file system has to fail, and the failed try must leave
    // the card free for the exfat mount that follows.
    EXPECT_NE(platform::simshell::run("mount -t vfat /dev/block/mmcblk1 /mnt/media_rw", false).status, 0);
    EXPECT_EQ(platform::simshell::run("mount -t exfat /dev/block/mmcblk1 /mnt/media_rw", false).status, 0);
    EXPECT_TRUE(exists("/mnt/media_rw/a.flac"));
    // The card is still mounted at this point, so this covers pulling it out while in use.
    VirtualBoard::removeCard();
    for (const char* p :
         {VirtualBoard::kCardDisk, VirtualBoard::kCardDiskPlatform, "/sys/block/mmcblk1/device/cid"})
        EXPECT_FALSE(exists(p)) << p;
}

TEST_F(VirtualBoardTest, AudioBridgeFollowsCodecModeTwo) {
    ASSERT_EQ(VirtualBoard::create(), 1);
    struct Step {
        const char* mode;
        bool fitted;
        bool device;
    };
    // The steps run on one board, so each starts from what the last one left. Mode 2 with a bridge
    // brings the device, mode 1 takes it away again, mode 2 without a bridge brings nothing, and
    // neither does mode 3 with one.
    for (Step s :
         {Step{"2", true, true}, Step{"1", true, false}, Step{"2", false, false}, Step{"3", true, false}}) {
        VirtualBoard::setAudioBridge(s.fitted);
        // The firmware writes the value with its NUL.
        std::ofstream(platform::devicePath("/sys/class/codec/codec_mode"), std::ios::binary)
            << std::string(s.mode) + '\0';
        // The mode was written straight to the file and not through a setter, so the board has to
        // settle before its device node can be checked.
        VirtualBoard::settle();
        EXPECT_EQ(exists(VirtualBoard::kBridgePlaybackDevice), s.device) << s.mode << s.fitted;
    }
    // The file holds "3" and a zero byte; readNode leaves the zero out.
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/codec/codec_mode"), "3");
}

TEST_F(VirtualBoardTest, CablesAndBattery) {
    ASSERT_EQ(VirtualBoard::create(), 1);
    // One plug drives two switch nodes, spif_h2w and spdif_cable, and both are checked below.
    VirtualBoard::setSpdifPlugged(true);
    VirtualBoard::setHeadset(2);
    VirtualBoard::setUsbHostConnected(true);
    VirtualBoard::setBattery("Charging", 55);
    VirtualBoard::setUsbStorage(true);
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/switch/spif_h2w/state"), "1\n");
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/switch/spdif_cable/state"), "1\n");
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/switch/h2w/state"), "2\n");
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/android_usb/android0/state"), "CONFIGURED\n");
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/power_supply/BATTERY/status"), "Charging\n");
    // The stick is connected but not mounted, so its mount point is its own folder, as with the
    // card.
    EXPECT_EQ(VirtualBoard::mountPointOf(VirtualBoard::kUsbPartition), VirtualBoard::kUsbFiles);
}
