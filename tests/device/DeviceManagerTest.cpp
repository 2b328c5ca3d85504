/*
 * Checks what the device manager writes to the codec and switch nodes, what it keeps in memory and
 * in notes, and how long it waits. The fixture lays the nodes out as plain files under a temporary
 * root, so a test calls a setter and reads the file back, or plants file text and calls a getter.
 * Waits go through a replaced sleep function that only adds up virtual milliseconds and can make
 * the bridge's playback node appear in mid-wait, so the expected times are exact sums.
 */
#include "device/DeviceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/TempDeviceRoot.h"
#include "runtime/Note.h"

using velto::DeviceManager;
using velto::testing::TempDeviceRoot;

namespace {

// A virtual board: the codec and switch nodes as plain files, and a clock
// that only moves when the device manager waits.
class DeviceManagerTest : public ::testing::Test {
  protected:
    // Declared before the manager, so it is built first and destroyed last, and the root outlives
    // the manager.
    TempDeviceRoot root;
    DeviceManager dm;
    int virtualMs = 0;
    // A negative value means it never shows up.
    int bridgeAppearsAtMs = -1;  // when the bridge's playback node shows up

    void SetUp() override {
        for (const char* node :
             {DeviceManager::kCodecVolNode, DeviceManager::kCodecDiffNode, DeviceManager::kCodecMuteNode,
              DeviceManager::kLineMuteNode, DeviceManager::kCodecModeNode}) {
            root.write(node, "");
        }
        // 0 is not a line-out state, so balance writes reach the codec unless a test changes this.
        root.write(DeviceManager::kHeadsetNode, "0");
        root.write(DeviceManager::kSpdifNode, "0");
        // The wait is added before the comparison, so a node due at 2100 is there once the wait
        // that reaches 2100 returns.
        dm.setSleepFunction([this](int ms) {
            virtualMs += ms;
            if (bridgeAppearsAtMs >= 0 && virtualMs >= bridgeAppearsAtMs) root.write("/dev/snd/pcmC3D0p", "");
        });
    }
    // Node text without the terminating NUL the driver gets.
    std::string node(const char* path) {
        std::string text = root.read(path);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
};

}  // namespace

TEST_F(DeviceManagerTest, NodeValuesAreWrittenAsDecimalTextWithANul) {
    EXPECT_TRUE(dm.setDeviceValue(DeviceManager::kCodecVolNode, 201));
    // The explicit length 4 keeps the NUL in the expected string; without it the text would end at
    // "201".
    EXPECT_EQ(root.read(DeviceManager::kCodecVolNode), std::string("201\0", 4));
    EXPECT_EQ(dm.getDeviceValue(DeviceManager::kCodecVolNode), 201);
    root.write("/sys/x", "");
    // An empty node reads as 0 and a missing one as -1, so callers can tell the two apart.
    EXPECT_EQ(dm.getDeviceValue("/sys/x"), 0);
    EXPECT_EQ(dm.getDeviceValue("/sys/missing"), -1);
    EXPECT_FALSE(dm.setDeviceValue("/sys/no/such/folder/node", 1));
}

TEST_F(DeviceManagerTest, BalanceCodesAndRange) {
    struct Case {
        int balance;
        const char* diff;
    };
    // Negative balances are coded times 100 and others as they are: -3 gives 300, 4 gives 4. The
    // last row leaves -10 for the rejection check below.
    for (Case c : {Case{-3, "300"}, Case{4, "4"}, Case{0, "0"}, Case{-10, "1000"}}) {
        dm.setBalance(c.balance);
        EXPECT_EQ(node(DeviceManager::kCodecDiffNode), c.diff) << c.balance;
        EXPECT_EQ(dm.getBalance(), c.balance);
    }
    // Marker text shows that a rejected balance writes nothing at all; rewriting the old code
    // would replace it with 1000.
    root.write(DeviceManager::kCodecDiffNode, "untouched");
    dm.setBalance(11);
    EXPECT_EQ(dm.getBalance(), -10);
    EXPECT_EQ(node(DeviceManager::kCodecDiffNode), "untouched");
}

TEST_F(DeviceManagerTest, BalanceWaitsWhileLineOutIsPlugged) {
    root.write(DeviceManager::kHeadsetNode, "2");
    dm.setBalance(5);
    EXPECT_EQ(node(DeviceManager::kCodecDiffNode), "");
    EXPECT_EQ(dm.getBalance(), 5);
}

TEST_F(DeviceManagerTest, VolumeRangeAndBalanceApplied) {
    dm.setBalance(-2);
    // 300 is refused, not clamped to 255, so the manager's starting volume of 128 stays.
    dm.setVolume(300);
    EXPECT_EQ(dm.getVolume(), 128);
    dm.setVolume(0);
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "0");
    EXPECT_EQ(node(DeviceManager::kCodecDiffNode), "200");
    dm.setBalance(0);
    // Emptied after setBalance(0), so that even a "0" written by the line-out call would show.
    root.write(DeviceManager::kCodecDiffNode, "");
    dm.setLineOutVolume(255);  // no balance on line-out
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "255");
    EXPECT_EQ(node(DeviceManager::kCodecDiffNode), "");
    // Both volume setters share the one value getVolume() returns, so the refused -1 leaves 255
    // there.
    dm.setLineOutVolume(-1);
    EXPECT_EQ(dm.getVolume(), 255);
}

TEST_F(DeviceManagerTest, MuteWritesOnlyZeroOrOne) {
    root.write(DeviceManager::kLineMuteNode, "keep");
    // The first argument is the line mute and the second the codec mute; -1 leaves that output's
    // node alone.
    dm.setMute(-1, 1);
    EXPECT_EQ(node(DeviceManager::kCodecMuteNode), "1");
    EXPECT_EQ(node(DeviceManager::kLineMuteNode), "keep");
    dm.setMute(1, 0);
    EXPECT_EQ(node(DeviceManager::kCodecMuteNode), "0");
    EXPECT_EQ(node(DeviceManager::kLineMuteNode), "1");
}

TEST_F(DeviceManagerTest, SpdifAndHeadsetStates) {
    struct Case {
        const char* content;  // nullptr: node missing
        int value;
    };
    for (Case c : {Case{"1", 1}, Case{"0", 0}, Case{"", 0}, Case{nullptr, -1}}) {
        if (c.content)
            root.write(DeviceManager::kSpdifNode, c.content);
        else
            root.remove(DeviceManager::kSpdifNode);
        EXPECT_EQ(dm.getSpdifState(), c.value) << (c.content ? c.content : "missing");
    }
    root.write(DeviceManager::kHeadsetNode, "3");
    EXPECT_TRUE(dm.isLineOut());
    root.write(DeviceManager::kHeadsetNode, "1");
    EXPECT_FALSE(dm.isLineOut());
}

TEST_F(DeviceManagerTest, CodecModesOneAndThree) {
    EXPECT_EQ(dm.setCodecMode(0), 0);
    EXPECT_EQ(dm.setCodecMode(4), 0);
    EXPECT_EQ(dm.getCodecMode(), 0);
    EXPECT_EQ(dm.setCodecMode(1), 1);
    EXPECT_EQ(node(DeviceManager::kCodecModeNode), "1");
    dm.setVolume(90);
    EXPECT_EQ(dm.setCodecMode(3), 1);
    EXPECT_EQ(node(DeviceManager::kCodecModeNode), "3");
    EXPECT_EQ(node(DeviceManager::kCodecMuteNode), "1");
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "90");
    EXPECT_EQ(dm.getCodecMode(), 3);
}

TEST_F(DeviceManagerTest, HostBridgeFoundDuringTheFirstAttempt) {
    // Virtual time runs 100, 1600, 2100, and the node appears exactly on the last of these.
    bridgeAppearsAtMs = 2000 + 100;  // 2 s after setCodecMode's own 100 ms wait
    EXPECT_EQ(dm.setCodecMode(2), 1);
    EXPECT_EQ(node(DeviceManager::kCodecModeNode), "2");
    // 100 + 1500 + one 500 ms recheck, found at 2100, then 100 ms settling.
    EXPECT_EQ(virtualMs, 100 + 1500 + 500 + 100);
}

TEST_F(DeviceManagerTest, HostBridgeGivesUpAfterThreeAttemptsInModeOne) {
    // The bridge never appears here, so each attempt takes 1500 + 3000 + 500 = 5000 ms, 15000 ms
    // in all. The direct call has no leading 100 ms wait.
    EXPECT_FALSE(dm.setUSBJackMuxHostXMOS());
    EXPECT_EQ(node(DeviceManager::kCodecModeNode), "1");
    EXPECT_EQ(virtualMs, 3 * (1500 + 6 * 500 + 500));
}

TEST_F(DeviceManagerTest, HostBridgeAlreadyUpReturnsAtOnce) {
    root.write(DeviceManager::kCodecModeNode, "2");
    root.write("/dev/snd/pcmC3D0p", "");
    EXPECT_TRUE(dm.setUSBJackMuxHostXMOS());
    // With the bridge up, even setCodecMode() skips its own 100 ms wait.
    EXPECT_EQ(dm.setCodecMode(2), 1);
    EXPECT_EQ(virtualMs, 0);
    // The node alone is not enough: the codec must also be in the bridge mode.
    root.write(DeviceManager::kCodecModeNode, "1");
    // One attempt is enough: the playback node is already there after the first 1500 ms, then come
    // 100 ms of settling.
    EXPECT_TRUE(dm.setUSBJackMuxHostXMOS());
    EXPECT_EQ(virtualMs, 1500 + 100);
}

TEST_F(DeviceManagerTest, DeviceStateSlots) {
    dm.setDeviceState(velto::DEVICE_USB_AUDIO, 1);
    EXPECT_EQ(dm.getDeviceState(velto::DEVICE_USB_AUDIO), 1);
    // 7 and -1 are outside the slots: the write is dropped and reading gives 0.
    dm.setDeviceState(7, 1);
    EXPECT_EQ(dm.getDeviceState(7), 0);
    EXPECT_EQ(dm.getDeviceState(-1), 0);
}

TEST_F(DeviceManagerTest, SettingsArePersistedAsNotesOnlyWhenAccepted) {
    velto::Note note;
    ASSERT_EQ(note.openPath(root.host("/data/velto/system.db").c_str()), 1);
    dm.setNote(&note);
    dm.setVolume(120);
    dm.setLineOutVolume(200);
    dm.setBalance(-4);
    dm.setBalance(12);  // ignored, no note
    dm.setVolume(-1);
    int v = 0;
    // Each output has its own volume note, so the line-out's 200 does not replace 120, and the
    // refused -1 touches neither.
    EXPECT_EQ(note.getInt("system_volume", &v), 1);
    EXPECT_EQ(v, 120);
    EXPECT_EQ(note.getInt("system_volume_lineout", &v), 1);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(note.getInt("system_lr_balance", &v), 1);
    EXPECT_EQ(v, -4);
}
