// Device changes and the small views around them: the memory card leaving
// and arriving, the battery, line-out, the quick settings and the request of
// the folder browser to play a file after its folder was scanned.
#include <gtest/gtest.h>

#include "app/CoverView.h"
#include "app/DropDownView.h"
#include "app/Statusbar.h"
#include "app/SystemDialogs.h"
#include "runtime/KernelListener.h"
#include "tests/app/support/AppHarness.h"

using namespace velto;

namespace {

constexpr int kSlot1 = 1 << 8;
constexpr int kSlot2 = 2 << 8;

int rowsUnder(const char* folder) {
    ArrayMediaInfo rows;
    std::string pattern = std::string(folder) + "/%";
    gMediaProvider().queryBoundArray("select * from music where path like ?", {MediaText(pattern)}, rows);
    return int(rows.size());
}

class Devices : public apptest::AppTest {
  protected:
    // Tracks on the card, in the library and in the now-playing list.
    void fillCard(int files) {
        std::string folder = platform::devicePath("/mnt/media_rw/Card Album");
        std::filesystem::create_directories(folder);
        for (int i = 0; i < files; ++i) apptest::writeTuneWav(folder + "/c" + std::to_string(i) + ".wav", 4);
    }
    void scanCard(int expected) {
        h->call([] { gMediaProvider().startVolumeScan(DeviceManager::kCardMountPoint); });
        h->run([&] { h->waitUntil([&] { return rowsUnder("/mnt/media_rw") >= expected; }, 20000); });
    }
};

}  // namespace

TEST_F(Devices, RemovingTheCardStopsPlaybackUnmountsAndForgetsItsTracks) {
    fillCard(2);
    scanCard(2);
    ASSERT_EQ(rowsUnder("/mnt/media_rw"), 2);
    h->fillList();
    // Mid-play of a file on the card (the list holds the internal tracks first).
    h->call([] {
        Playlist* l = gPlayer().playlist();
        for (int i = 0; i < l->getCount(); ++i) {
            MediaInfo item;
            if (l->getItem(i, &item) && item.path->rfind("/mnt/media_rw/", 0) == 0) {
                l->setCurrent(i);
                l->startPlay();
                break;
            }
        }
    });
    h->run([&] { h->waitUntil([&] { return h->list()->isActive(); }, 5000); });
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    ASSERT_EQ(playing.path->rfind("/mnt/media_rw/", 0), 0u);
    platform::VirtualBoard::removeCard();
    h->call([] { gPlayer().deviceChange(DBT_SDCARD_REMOVE, kSlot1); });
    EXPECT_FALSE(h->list()->isActive());
    EXPECT_EQ(h->list()->getCount(), 0) << "the now-playing list is cleared";
    EXPECT_EQ(rowsUnder("/mnt/media_rw"), 0) << "the card's rows are gone";
    EXPECT_EQ(rowsUnder("/data/media/0"), 3) << "the internal storage's rows stay";
    EXPECT_EQ(h->player().deviceManager().getDeviceState(DEVICE_SDCARD), 0);
    EXPECT_FALSE(std::filesystem::exists(platform::devicePath("/mnt/media_rw/Card Album")))
        << "the card is unmounted";
    EXPECT_EQ(h->playing()->coverView()->imageRes(), PlayingView::kNoCoverImage);
}

// A pulled card sends two removals, the partition's and the disk's: the
// second finds the card unmounted already and must not try again.
TEST_F(Devices, TheSecondRemovalOfOneCardUnmountsNothing) {
    // Whatever an earlier test did with the card: one is in and mounted.
    platform::VirtualBoard::insertCard(platform::VirtualBoardOptions::PARTITIONED_CARD,
                                       "035344534430324780a3c6b1b3010000");
    h->call([] { gPlayer().deviceChange(DBT_SDCARD_ARRIVAL, kSlot1); });
    ASSERT_EQ(h->player().deviceManager().isMountPoint(DeviceManager::kCardMountPoint), 1);
    fillCard(1);
    scanCard(1);
    platform::VirtualBoard::removeCard();
    h->call([] {
        gPlayer().deviceChange(DBT_SDCARD_REMOVE, kSlot1);
        gPlayer().deviceChange(DBT_SDCARD_REMOVE, kSlot1);
    });
    EXPECT_FALSE(std::filesystem::exists(platform::devicePath("/mnt/media_rw/Card Album")));
    EXPECT_EQ(h->logCount("\"umount "), 0) << "no umount failed";
    EXPECT_EQ(rowsUnder("/mnt/media_rw"), 0);
}

TEST_F(Devices, ACardPulledMidScanLeavesNoRowsOfIt) {
    fillCard(120);
    h->call([] {
        gMediaProvider().startVolumeScan(DeviceManager::kCardMountPoint);
        platform::VirtualBoard::removeCard();
        gPlayer().deviceChange(DBT_SDCARD_REMOVE, kSlot1);
    });
    h->run([&] { h->waitUntil([] { return gMediaProvider().isStopped(); }, 20000); }, 500);
    EXPECT_EQ(rowsUnder("/mnt/media_rw"), 0);
}

TEST_F(Devices, TheCardPromptScansTheRootOfItsSlotOnYesOnly) {
    struct Case {
        int slot;
        int buttonX;
        bool scans;
        const char* root;
    } cases[] = {{2, 70 + 314 + 150, false, "/data/media/0"},
                 {2, 70 + 150, true, "/data/media/0"},
                 {1, 70 + 150, true, "/mnt/media_rw"}};
    for (const Case& c : cases) {
        std::string line = std::string("library scan of ") + c.root + " from the card prompt";
        int before = h->logCount(line);
        h->call([&] { gPlayer().showSDInsertView(c.slot); });
        EXPECT_TRUE(h->player().isSDInsertUp());
        h->run([&] {
            h->tap(c.buttonX, 200 + 388 - 60);
            h->waitUntil([] { return !gPlayer().isSDInsertUp(); }, 3000);
        });
        EXPECT_FALSE(h->player().isSDInsertUp()) << "either button dismisses the prompt";
        EXPECT_EQ(h->logCount(line) - before, c.scans ? 1 : 0) << c.slot << " " << c.buttonX;
    }
}

TEST_F(Devices, TheBatteryPowersOffOnlyOnACapacityReallyReadAsZero) {
    // Unreadable while discharging: counted as -1, never as empty.
    platform::VirtualBoard::writeNode(DeviceManager::kBatteryCapacityNode, "");
    h->call([] { gPlayer().deviceChange(DBT_BATTERY_CHANGE, 0); });
    h->run([] { sleepMs(1300); });
    EXPECT_EQ(h->playing()->statusbar()->realCapacity(), -1);
    EXPECT_EQ(h->powerCommandCount("reboot -p"), 0);

    platform::VirtualBoard::setBattery("Discharging", 0);
    h->run([&] { h->waitUntil([&] { return h->powerCommandCount("reboot -p") > 0; }, 4000); }, 1300);
    EXPECT_EQ(h->powerCommandCount("reboot -p"), 1) << "once, though the battery is polled every second";
}

TEST_F(Devices, LineOutTakesItsOwnVolume) {
    platform::VirtualBoard::setHeadset(2);
    h->call([] { gPlayer().deviceChange(DBT_HEADSET_CHANGE, 0); });
    EXPECT_TRUE(h->player().isLineOut());
    EXPECT_EQ(h->player().deviceManager().getVolume(), 255)
        << "line-out volume from its note, 255 by default";
    platform::VirtualBoard::setHeadset(1);
    h->call([] { gPlayer().deviceChange(DBT_HEADSET_CHANGE, 1); });
    EXPECT_FALSE(h->player().isLineOut());
    EXPECT_EQ(h->player().deviceManager().getVolume(), 165)
        << "headphone volume from its note, 165 by default";
}

TEST_F(Devices, AQuickSettingsTapCountsOnlyWhereItStartedAndEnded) {
    h->call([] {
        gPlayer().playlist()->setPlayMode(0);
        gPlayer().showDropDownView();
    });
    // Down on the repeat-all image (item 15), up on shuffle (item 16): nothing.
    h->run([&] {
        h->touch(280, 690);
        sleepMs(40);
        h->touch(470, 690);
        sleepMs(40);
        h->release();
        sleepMs(200);
    });
    EXPECT_EQ(h->list()->getPlayMode(), 0);
    h->run([&] {
        h->tap(470, 690);
        h->waitUntil([&] { return h->list()->getPlayMode() == 2; }, 2000);
    });
    EXPECT_EQ(h->list()->getPlayMode(), 2) << "a tap on the shuffle image";
    // An upward swipe of more than 128 pixels closes the panel.
    h->run([&] {
        h->drag(384, 700, 384, 400, 6, 20);
        h->waitUntil([] { return gViewZAxis().topView() != gPlayer().dropDownView(); }, 2000);
    });
    EXPECT_NE(gViewZAxis().topView(), static_cast<View*>(h->player().dropDownView()));
}

TEST_F(Devices, AFolderBrowserRequestPlaysOnlyThatFoldersFilesLiterally) {
    // "a_b" must not pull in "axb" (an unescaped _ matches any character).
    for (const char* folder : {"/data/media/0/a_b", "/data/media/0/axb"}) {
        std::string host = platform::devicePath(folder);
        std::filesystem::create_directories(host + "/deeper");
        apptest::writeTuneWav(host + "/one.wav", 3);
        apptest::writeTuneWav(host + "/two.wav", 3);
        apptest::writeTuneWav(host + "/deeper/three.wav", 3);
    }
    h->call([] { gMediaProvider().startVolumeScan("/data/media/0"); });
    h->run([&] { h->waitUntil([] { return rowsUnder("/data/media/0") >= 9; }, 20000); }, 300);
    h->call([] {
        gPlayer().playingView()->setNeedPlayPath("/data/media/0/a_b/two.wav");
        gPlayer().mScanDone = true;
        gPlayer().playingView()->onNotify(nullptr, MEDIA_FILE_SCANNER_END, 0);
    });
    ASSERT_EQ(h->list()->getCount(), 2) << "the two files directly in a_b";
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    EXPECT_EQ(*playing.path, "/data/media/0/a_b/two.wav");
    for (int i = 0; i < 2; ++i) {
        MediaInfo item;
        h->list()->getItem(i, &item);
        EXPECT_EQ(item.path->rfind("/data/media/0/a_b/", 0), 0u) << *item.path;
    }
}

TEST_F(Devices, AFolderScanEndPlaysTheRequestWithoutAnEarlierStorageScan) {
    // The folder browser starts a folder scan for a file the library has not
    // seen; the end of that scan is what the request waits for, whether or not
    // a storage scan has finished since the last request.
    std::string host = platform::devicePath("/data/media/0/New");
    std::filesystem::create_directories(host);
    apptest::writeTuneWav(host + "/fresh.wav", 3);
    h->call([] { gPlayer().mScanDone = false; });
    h->call([] {
        gPlayer().playingView()->setNeedPlayPath("/data/media/0/New/fresh.wav");
        gMediaProvider().startFileScan("/data/media/0/New");
    });
    h->run([&] { h->waitUntil([&] { return h->list()->getCount() == 1; }, 20000); }, 300);
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing)) << "the scanned file plays";
    EXPECT_EQ(*playing.path, "/data/media/0/New/fresh.wav");
}
