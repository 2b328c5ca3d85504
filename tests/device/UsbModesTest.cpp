// USB connection modes and lending the storage to a computer, on the virtual board.
#include <filesystem>
#include <string>
#include <vector>

#include "device/BoardFixture.h"

using velto::DeviceManager;
using velto::testing::BoardFixture;
using Board = platform::VirtualBoard;

namespace {

// The fixture brings the device manager dm, the note, the root and a journal of what was done to
// the hardware, in order.
class UsbModesTest : public BoardFixture {};

// A node write is journaled as "path <- value"; the tests append the value they expect.
const std::string kMode = "/sys/class/codec/codec_mode <- ";
const std::string kLun = "/sys/class/android_usb/f_mass_storage/lun/file";
const std::string kLun1 = "/sys/class/android_usb/f_mass_storage/lun1/file";

std::string echo(const char* device, const std::string& lun) {
    return std::string("echo ") + device + " > " + lun;
}

}  // namespace

TEST_F(UsbModesTest, EachModeWritesItsNodesInOrder) {
    struct Case {
        int mode;
        const char* log;
        std::vector<std::string> hardware;
        int noteAfter;  // -12345: unchanged from the 9 set before
    };
    // Modes 1 and 3 are noted, 2 and 7 are not, though each is reported as the current mode
    // afterwards. Mode 7 writes no node at all.
    const std::vector<Case> cases = {
        {1, "set usb mass_storage", {"wait 100", kMode + "1"}, 1},
        {2,
         "set usb hifi",
         {"/sys/class/codec/codec_mute <- 1", "wait 100", kMode + "3", "/sys/class/codec/codec_diff <- 0",
          "/sys/class/codec/codec_vol <- 128"},
         9},
        {3, "set usb adb", {"openadb", "wait 100", kMode + "1"}, 3},
        {7, nullptr, {}, 9},
    };
    for (const Case& c : cases) {
        // Set again for every case, so a mode that notes nothing shows as 9 and not as the mode of
        // the case before.
        note.setInt("system_usb_mode", 9);
        journal.clear();
        dm.setUSBComputerConnectionMode(c.mode);
        EXPECT_EQ(journal.hardware(), c.hardware) << c.mode;
        EXPECT_EQ(dm.getUSBComputerConnectionMode(), c.mode);
        EXPECT_EQ(noteInt("system_usb_mode"), c.noteAfter) << c.mode;
        if (c.log) {
            EXPECT_TRUE(journal.contains(c.log)) << c.mode;
        }
    }
    // The DAC mode leaves the codec muted for the computer's stream.
    dm.setUSBComputerConnectionMode(2);
    // The codec mode is the 3 written to its node, not the connection mode 2.
    EXPECT_EQ(dm.getCodecMode(), 3);
    EXPECT_EQ(node(DeviceManager::kCodecMuteNode), "1");
}

TEST_F(UsbModesTest, MassStorageUnmountsTheCardBeforeTheComputerGetsIt) {
    dm.initHotplugDeviceStatus();
    ASSERT_EQ(Board::mountPointOf(Board::kCardPartition), "/mnt/media_rw");
    ASSERT_EQ(Board::mountPointOf(Board::kInternalPartition), "/data/media/0");
    root.write("/mnt/media_rw/song.flac", "x");
    // 99 stays if the stopper is never called, so it cannot pass for a count. The 0 expected below
    // means the scan ended before the first sync or unmount; files it held open could make the
    // unmount fail.
    size_t entriesWhenScanStopped = 99;
    dm.setScanStopper([&] { entriesWhenScanStopped = journal.hardware().size(); });
    journal.clear();

    dm.initUsbComputerLun();

    EXPECT_EQ(entriesWhenScanStopped, 0u);
    // Both volumes are unmounted before either is offered, and sync comes first so that pending
    // writes reach them.
    const std::vector<std::string> expected = {
        "sync",
        "umount /data/media/0",
        "umount /mnt/media_rw",
        echo("/dev/block/mmcblk1p1", kLun),
        echo("/dev/block/mmcblk0p1", kLun1),
    };
    EXPECT_EQ(journal.hardware(), expected);
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SDCARD), 0);
    // On the virtual board an unmounted volume's files are found in its home folder, so the song
    // has to be there and gone from the mount point.
    EXPECT_EQ(Board::mountPointOf(Board::kCardPartition), Board::kCardFiles);
    EXPECT_TRUE(root.exists(std::string(Board::kCardFiles) + "/song.flac"));
    EXPECT_FALSE(root.exists("/mnt/media_rw/song.flac"));
    EXPECT_EQ(Board::mountPointOf(Board::kInternalPartition), Board::kInternalFiles);
    // echo ends its output with a newline, so an emptied unit later reads as a newline and not as
    // an empty file.
    EXPECT_EQ(node(kLun.c_str()), "/dev/block/mmcblk1p1\n");
    EXPECT_EQ(node(kLun1.c_str()), "/dev/block/mmcblk0p1\n");

    journal.clear();
    dm.exitUsbComputerLun();
    std::vector<std::string> hw = journal.hardware();
    // The units are emptied, and a wait follows, before the storage is used here again. The size
    // check guards the three indexed entries; later ones are left open.
    ASSERT_GE(hw.size(), 3u);
    EXPECT_EQ(hw[0], "echo '' > " + kLun);
    EXPECT_EQ(hw[1], "echo '' > " + kLun1);
    EXPECT_EQ(hw[2], "wait 100");
    EXPECT_EQ(node(kLun.c_str()), "\n");
    EXPECT_EQ(node(kLun1.c_str()), "\n");
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SDCARD), 1);
    EXPECT_EQ(Board::mountPointOf(Board::kCardPartition), "/mnt/media_rw");
}

TEST_F(UsbModesTest, InternalStorageIsMountedAgainAfterASession) {
    dm.initHotplugDeviceStatus();
    dm.initUsbComputerLun();
    ASSERT_EQ(Board::mountPointOf(Board::kInternalPartition), Board::kInternalFiles);
    journal.clear();

    dm.exitUsbComputerLun();

    EXPECT_EQ(Board::mountPointOf(Board::kInternalPartition), "/data/media/0");
    EXPECT_EQ(dm.isMountPoint("/data/media/0"), 1);
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_INTERNAL_STORAGE), 1);
    EXPECT_EQ(Board::mountPointOf(Board::kCardPartition), "/mnt/media_rw");

    // Leaving twice must not stack a second mount on the first.
    journal.clear();
    dm.exitUsbComputerLun();
    // Internal storage is already mounted, so no command of the second call may name its folder.
    for (const std::string& e : journal.hardware())
        EXPECT_EQ(e.find("/data/media/0"), std::string::npos) << e;
}

// A volume whose unmount fails (open files) stays mounted; handing it to the
// computer as well would let two file-system drivers write it at once.
TEST_F(UsbModesTest, AVolumeThatStaysMountedIsNotOffered) {
    // cardState is 1 for the busy card, which stays mounted, and 0 for busy internal storage,
    // where the card does go to the computer.
    struct Case {
        const char* name;
        const char* busyFiles;  // the volume's home made non-empty: its unmount fails
        std::vector<std::string> echoes;
        int cardState;
    };
    const Case cases[] = {
        {"busy card", Board::kCardFiles, {echo("/dev/block/mmcblk0p1", kLun1)}, 1},
        {"busy internal storage", Board::kInternalFiles, {echo("/dev/block/mmcblk1p1", kLun)}, 0},
    };
    for (const Case& c : cases) {
        // A new board for each case, so neither the units nor the mounts of the case before carry
        // over.
        buildBoard({});
        dm.initHotplugDeviceStatus();
        ASSERT_EQ(Board::mountPointOf(Board::kCardPartition), "/mnt/media_rw") << c.name;
        root.write(std::string(c.busyFiles) + "/held-open", "");
        journal.clear();

        dm.initUsbComputerLun();

        // Only the echo commands hand a volume over, so the other journal entries are left out of
        // the comparison.
        std::vector<std::string> echoes;
        for (const std::string& e : journal.hardware())
            if (e.rfind("echo ", 0) == 0) echoes.push_back(e);
        EXPECT_EQ(echoes, c.echoes) << c.name;
        EXPECT_TRUE(journal.contains("is still mounted, not offered to the computer")) << c.name;
        EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SDCARD), c.cardState) << c.name;
        // The blocking file goes first, leaving the volume free when the session is closed.
        std::filesystem::remove(root.host(std::string(c.busyFiles) + "/held-open"));
        dm.exitUsbComputerLun();
    }
}

TEST_F(UsbModesTest, MountTableIsReadByDirectory) {
    root.write("/proc/mounts",
               "/dev/block/mmcblk1p1 /mnt/media_rw vfat rw 0 0\n"
               "/dev/block/sda1 /mnt/usb_storage_x vfat rw 0 0\n");
    EXPECT_EQ(dm.isMountPoint("/mnt/media_rw"), 1);
    EXPECT_EQ(dm.isMountPoint("/mnt/usb_storage"), 0) << "a prefix of a mounted directory is not mounted";
    EXPECT_EQ(dm.isMountPoint("/data/media/0"), 0);
    // Without a mount table the answer is -1, which differs from the 0 for a directory that is not
    // listed.
    std::filesystem::remove(root.host("/proc/mounts"));
    EXPECT_EQ(dm.isMountPoint("/mnt/media_rw"), -1);
}

TEST_F(UsbModesTest, WhichStorageGoesToWhichUnit) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> echoes;
        bool cardUnmounted;
    };
    // The cases run in order on one board, each starting from what the one before left. An
    // unpartitioned card is offered as the whole device mmcblk1. With no card nothing is offered,
    // although internal storage is unmounted. A card on the second controller goes to kLun1, the
    // unit that internal storage has in the first case.
    const std::vector<Case> cases = {
        {"bare card",
         [] { Board::insertCard(platform::VirtualBoardOptions::UNPARTITIONED_CARD, "c"); },
         {echo("/dev/block/mmcblk1", kLun), echo("/dev/block/mmcblk0p1", kLun1)},
         true},
        {"no card", [] { Board::removeCard(); }, {}, false},
        {"card on the second controller",
         [this] {
             Board::removeCard();
             root.write("/dev/block/mmcblk2p1", "fs=vfat\nsource=/sim/volumes/card2\n");
             root.write("/dev/block/platform/10218000.rksdmmc/mmcblk2p1", "");
         },
         {echo("/dev/block/mmcblk2p1", kLun1)},
         true},
    };
    for (const Case& c : cases) {
        c.prepare();
        journal.clear();
        dm.initUsbComputerLun();
        std::vector<std::string> echoes;
        bool unmountedCard = false;
        for (const std::string& e : journal.hardware()) {
            if (e.rfind("echo ", 0) == 0) echoes.push_back(e);
            if (e == "umount /mnt/media_rw") unmountedCard = true;
        }
        EXPECT_EQ(echoes, c.echoes) << c.name;
        EXPECT_EQ(unmountedCard, c.cardUnmounted) << c.name;
        EXPECT_TRUE(journal.contains("umount /data/media/0")) << c.name;
    }
}
