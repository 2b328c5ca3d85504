// Start-up on the virtual board, and the S/PDIF poll it starts.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device/BoardFixture.h"
#include "runtime/KernelListener.h"
#include "runtime/Time.h"

using velto::DeviceManager;
using velto::testing::BoardFixture;
using Board = platform::VirtualBoard;

namespace {

// SetUp() does not call initDevice(), so each test can first plant notes, plug cables or remove
// nodes.
class InitDeviceTest : public BoardFixture {};

}  // namespace

TEST_F(InitDeviceTest, FreshBoardWithoutNotesGetsTheDefaults) {
    dm.initDevice();
    // 165 is the start-up default for a missing note and replaces the 128 a new manager holds; it
    // is also written back as a note.
    EXPECT_EQ(dm.getVolume(), 165);
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "165");
    EXPECT_EQ(node(DeviceManager::kCodecDiffNode), "0");
    EXPECT_EQ(noteInt("system_volume"), 165);
    EXPECT_EQ(node(DeviceManager::kCodecGainNode), "1");
    // This key holds the gain: the next test plants 0 in it and reads that back through getGain().
    // The filter's own key is system_digital_filter.
    EXPECT_EQ(noteInt("system_gaingital_filter"), 1);
    // The filter is remembered but reaches the codec only when the user picks one.
    EXPECT_EQ(dm.getDigitalFilter(), 1);
    EXPECT_FALSE(journal.contains("codec_filt <-"));
    EXPECT_EQ(dm.getUSBComputerConnectionMode(), 3);
    EXPECT_EQ(noteInt("system_usb_mode"), 3);
    EXPECT_EQ(node(DeviceManager::kCodecModeNode), "1");
    EXPECT_EQ(node(DeviceManager::kLineMuteNode), "1");
    EXPECT_EQ(node(DeviceManager::kCodecMuteNode), "0");
    EXPECT_EQ(dm.getBacklightBrightness(), 70);
    // 30 + 119 = 149, with the division rounding down.
    EXPECT_EQ(node(DeviceManager::kBacklightNode), std::to_string(30 + 70 * 171 / 100));
    EXPECT_EQ(node(DeviceManager::kCpuMinFreqNode), "408000");
    EXPECT_EQ(node(DeviceManager::kCpuMaxFreqNode), "408000");
    EXPECT_EQ(node(DeviceManager::kBootModeNode), "1");
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SDCARD), 1);
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_INTERNAL_STORAGE), 1);
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_USB_STORAGE), 0);
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SPDIF), 0);
    EXPECT_EQ(Board::mountPointOf(Board::kCardPartition), "/mnt/media_rw");
    // The card and internal storage found at start are recorded as states without posting a
    // message.
    EXPECT_TRUE(postedDeviceChanges().empty());
    // openadb runs before the codec is put back into the player's own mode.
    std::vector<std::string> hw = journal.hardware();
    // Each search takes the first match in the journal's order, so comparing the iterators
    // compares which came first.
    auto adb = std::find(hw.begin(), hw.end(), "openadb");
    auto mode = std::find(hw.begin(), hw.end(), "/sys/class/codec/codec_mode <- 1");
    ASSERT_NE(adb, hw.end());
    EXPECT_LT(adb, mode);
    EXPECT_TRUE(journal.contains("set usb adb"));
}

TEST_F(InitDeviceTest, LineOutTakesItsOwnNoteAndNoBalance) {
    // State 3 counts as line-out, so of the two different volume notes the 230 must win over the
    // 90. The notes have to be there before initDevice() reads them.
    Board::setHeadset(3);
    note.setInt("system_volume_lineout", 230);
    note.setInt("system_volume", 90);
    note.setInt("system_lr_balance", -4);
    note.setInt("system_bright", 100);
    note.setInt("system_gaingital_filter", 0);
    note.setInt("system_digital_filter", 5);
    dm.initDevice();
    EXPECT_EQ(dm.getVolume(), 230);
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "230");
    // The balance note is still loaded, as getBalance() shows below, but must not reach the codec
    // while line-out is in.
    EXPECT_FALSE(journal.contains("codec_diff <-"));
    EXPECT_EQ(dm.getBalance(), -4);
    EXPECT_EQ(dm.getGain(), 0);
    EXPECT_EQ(node(DeviceManager::kCodecGainNode), "0");
    EXPECT_EQ(dm.getDigitalFilter(), 5);
    EXPECT_EQ(node(DeviceManager::kBacklightNode), "201");
}

TEST_F(InitDeviceTest, OutOfRangeVolumeNoteIsLeftUnapplied) {
    // 400 is above 255. The default of 165 is for a missing note only, so a bad note is neither
    // replaced nor clamped and the volume stays at its initial 128.
    note.setInt("system_volume", 400);
    dm.initDevice();
    EXPECT_FALSE(journal.contains("codec_vol <-"));
    EXPECT_EQ(noteInt("system_volume"), 400);
    EXPECT_EQ(dm.getVolume(), 128);
}

TEST_F(InitDeviceTest, PluggedUsbCableAndSpdifAreSeenAtStart) {
    Board::setUsbHostConnected(true);
    Board::setSpdifPlugged(true);
    Board::setUsbStorage(true);
    dm.initDevice();
    // Of the three things plugged in, only the computer cable posts a message; S/PDIF and USB
    // storage just set their states.
    EXPECT_EQ(postedDeviceChanges(), std::vector<int>{velto::DBT_ANDROID_USB_CHANGE});
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SPDIF), 1);
    // The poll begins with the cable already counted as reported, so its first tick has no change
    // to announce.
    EXPECT_TRUE(dm.stateTask().lastReported());
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_USB_STORAGE), 1);
    EXPECT_EQ(Board::mountPointOf(Board::kUsbPartition), "/mnt/usb_storage");
}

TEST_F(InitDeviceTest, CardChangeBetweenStartsAsksForALibraryRefresh) {
    struct Step {
        platform::VirtualBoardOptions::Card card;
        const char* cid;
        bool refresh;
    };
    // The order matters, because each row is compared with the identification the row before left
    // in the note. The first row finds no note, and the second finds the same "aaaa". Removing the
    // card changes the text to "null", which counts as a change once and not again in the fifth
    // row.
    const Step steps[] = {
        {platform::VirtualBoardOptions::PARTITIONED_CARD, "aaaa", true},  // first start ever
        {platform::VirtualBoardOptions::PARTITIONED_CARD, "aaaa", false},
        {platform::VirtualBoardOptions::PARTITIONED_CARD, "bbbb", true},
        {platform::VirtualBoardOptions::NO_CARD, "", true},
        {platform::VirtualBoardOptions::NO_CARD, "", false},
        {platform::VirtualBoardOptions::UNPARTITIONED_CARD, "bbbb", true},
    };
    for (const Step& s : steps) {
        Board::insertCard(s.card, s.cid);
        // A new manager for each step stands for a restart; only the shared note carries over from
        // one to the next.
        DeviceManager fresh;
        fresh.setNote(&note);
        fresh.setSleepFunction([](int) {});
        fresh.initHotplugDeviceStatus();
        EXPECT_EQ(fresh.libraryRefreshRequested(), s.refresh) << s.cid;
        // A card without partitions still counts as present.
        EXPECT_EQ(fresh.getDeviceState(velto::DEVICE_SDCARD),
                  s.card != platform::VirtualBoardOptions::NO_CARD);
        char stored[64] = {};
        note.getText("system_sdcard1_cid", stored, sizeof stored);
        // These short identifications are stored with the node's newline, as they are under the
        // 32-digit cut.
        EXPECT_STREQ(stored, *s.cid ? (std::string(s.cid) + "\n").c_str() : "null");
    }
}

TEST_F(InitDeviceTest, BareRootLogsEveryMissingNodeAndKeepsTheDefaults) {
    // No board at all: every node and device is missing.
    std::filesystem::remove_all(root.host("/sys"));
    std::filesystem::remove_all(root.host("/dev"));
    dm.initDevice();
    EXPECT_TRUE(journal.contains("can't open /sys/class/codec/codec_vol"));
    EXPECT_TRUE(journal.contains("can't open /sys/rk818/bootmode"));
    // Start-up carries on past nodes it cannot open, and the defaults still take hold in memory.
    EXPECT_EQ(dm.getVolume(), 165);
    EXPECT_EQ(dm.getBacklightBrightness(), 70);
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SDCARD), 0);
    // An unreadable S/PDIF switch counts as plugged.
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_SPDIF), 1);
    // Writing a setting must not create the missing node.
    EXPECT_FALSE(std::filesystem::exists(root.host("/sys/class/codec/codec_vol")));
}

TEST_F(InitDeviceTest, SpdifPollPostsOncePerChange) {
    dm.initDevice();
    // The times passed to tickAt() start from the same clock reading as start-up, then advance in
    // steps of 500 against a period of 1000.
    uint32_t t = velto::monotonicMs();
    struct Step {
        const char* content;  // nullptr: node missing
        std::vector<int> posted;
    };
    // Rows depend on the state the row before left, starting from unplugged. An empty node reads
    // as 0, so it is no change after "0", while a missing one counts as plugged and brings an
    // arrival.
    const Step steps[] = {
        {"1\n", {velto::DBT_SPIF_ARRIVAL}},   {"1\n", {}},   {"0\n", {velto::DBT_SPIF_REMOVE}}, {"", {}},
        {nullptr, {velto::DBT_SPIF_ARRIVAL}}, {nullptr, {}}, {"", {velto::DBT_SPIF_REMOVE}},
    };
    for (const Step& s : steps) {
        if (s.content)
            Board::writeNode(DeviceManager::kSpdifNode, s.content);
        else
            root.remove(DeviceManager::kSpdifNode);
        // Half a period changes nothing; the full one reports.
        tasks.tickAt(t += 500);
        // Reading the messages empties the queue. For rows that expect none, the check after the
        // full period covers both ticks.
        if (!s.posted.empty()) {
            EXPECT_TRUE(postedDeviceChanges().empty());
        }
        tasks.tickAt(t += 500);
        EXPECT_EQ(postedDeviceChanges(), s.posted) << (s.content ? s.content : "missing");
    }
}

TEST_F(InitDeviceTest, PollStopsWithItsManager) {
    {
        // The manager is destroyed at the end of this block while the fixture's task manager lives
        // on, so its poll must be withdrawn by then or the later tick would call into a dead
        // object.
        DeviceManager shortLived;
        shortLived.setTimingTaskManger(&tasks);
        shortLived.setSleepFunction([](int) {});
        shortLived.initDevice();
    }
    // Start-up saw the switch unplugged, so a poll that was still running would have an arrival to
    // post.
    Board::setSpdifPlugged(true);
    velto::gMessageQueue().clear();
    // 5000 ms is well past the 1000 ms period, so a remaining poll would be due.
    tasks.tickAt(velto::monotonicMs() + 5000);
    EXPECT_TRUE(postedDeviceChanges().empty());
}

TEST_F(InitDeviceTest, PollReportsAlternateWhileTheCableMovesDuringTimerTicks) {
    dm.initDevice();
    const uint32_t t0 = velto::monotonicMs();
    std::atomic<bool> done{false};
    // Each pass moves the time on by a full period, so the poll is due on every tick while the
    // main thread moves the cable.
    std::thread timer([&] {
        for (uint32_t i = 1; !done.load(); ++i) tasks.tickAt(t0 + i * 1000);
    });
    for (int i = 0; i < 300; ++i) {
        Board::setSpdifPlugged(i % 2 == 0);
        // Volume writes from this thread run alongside the poll; the remainder keeps them within 0
        // to 255.
        dm.setVolume(i % 256);
    }
    done.store(true);
    // Joined before the queue is read, so no more reports can arrive and no tick runs into the
    // teardown.
    timer.join();
    std::vector<int> posted = postedDeviceChanges();
    // How many reports arrive depends on thread timing, because the cable can move several times
    // between ticks. Only the order is fixed: start-up saw it unplugged, so even positions are
    // arrivals and odd ones removals.
    for (size_t i = 0; i < posted.size(); ++i)
        EXPECT_EQ(posted[i], i % 2 == 0 ? velto::DBT_SPIF_ARRIVAL : velto::DBT_SPIF_REMOVE) << i;
}
