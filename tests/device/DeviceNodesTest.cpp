// The device manager's node encodings and read rules on the virtual board.
#include <filesystem>
#include <string>
#include <vector>

#include "device/BoardFixture.h"

using velto::DeviceManager;
using velto::testing::BoardFixture;
using Board = platform::VirtualBoard;

namespace {

// The base SetUp() builds the board and then clears the journal, so entries come from the test
// body alone.
class DeviceNodesTest : public BoardFixture {};

// Reads the file with its trailing NUL kept. node() gives the text without it and so could not
// prove that the NUL was written.
std::string raw(const velto::testing::TempDeviceRoot& root, const char* path) {
    return root.read(path);
}

}  // namespace

TEST_F(DeviceNodesTest, EveryWriteIsDecimalTextWithOneNul) {
    struct Case {
        const char* node;
        std::function<void()> act;
        std::string bytes;
    };
    // Each length counts the digits plus the one NUL, so a missing or doubled NUL fails. The
    // backlight row is scaled: 30 + 50 * 171 / 100 = 115 in whole numbers. The last two rows make
    // the same call and look at one limit each.
    const std::vector<Case> cases = {
        {DeviceManager::kCodecVolNode, [&] { dm.setVolume(7); }, std::string("7\0", 2)},
        {DeviceManager::kCodecDiffNode, [&] { dm.setBalance(-7); }, std::string("700\0", 4)},
        {DeviceManager::kCodecMuteNode, [&] { dm.setMute(-1, 1); }, std::string("1\0", 2)},
        {DeviceManager::kLineMuteNode, [&] { dm.setMute(0, -1); }, std::string("0\0", 2)},
        {DeviceManager::kCodecFiltNode, [&] { dm.setDigitalFilter(4); }, std::string("4\0", 2)},
        {DeviceManager::kCodecGainNode, [&] { dm.setGain(0); }, std::string("0\0", 2)},
        {DeviceManager::kCodecModeNode, [&] { dm.setCodecMode(3); }, std::string("3\0", 2)},
        {DeviceManager::kCodecPowerNode, [&] { dm.setCodecPower(0); }, std::string("0\0", 2)},
        {DeviceManager::kBacklightNode, [&] { dm.setBacklightBrightness(50); }, std::string("115\0", 4)},
        {DeviceManager::kBootModeNode, [&] { dm.setBootMode(1); }, std::string("1\0", 2)},
        {DeviceManager::kCpuMaxFreqNode, [&] { dm.setCpuFreq(408000, 600000); }, std::string("600000\0", 7)},
        {DeviceManager::kCpuMinFreqNode, [&] { dm.setCpuFreq(408000, 600000); }, std::string("408000\0", 7)},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(raw(root, c.node), c.bytes) << c.node;
    }
}

TEST_F(DeviceNodesTest, BalanceCodesAcrossTheWholeRange) {
    // The two halves of the range cannot collide: codes for the right values end at 10, and those
    // for negative values start at 100. The loop ends on 10, which the next loop relies on.
    for (int b = -10; b <= 10; ++b) {
        dm.setBalance(b);
        std::string expected = std::to_string(b < 0 ? -b * 100 : b);
        EXPECT_EQ(node(DeviceManager::kCodecDiffNode), expected) << b;
        EXPECT_EQ(noteInt("system_lr_balance"), b);
    }
    // -11 shows that values outside are refused and not clamped, since clamping would leave -10
    // here.
    for (int outside : {-11, 11, 1000}) {
        dm.setBalance(outside);
        EXPECT_EQ(dm.getBalance(), 10);
        EXPECT_EQ(node(DeviceManager::kCodecDiffNode), "10");
        EXPECT_EQ(noteInt("system_lr_balance"), 10);
    }
}

TEST_F(DeviceNodesTest, LineOutVolumeIgnoresBalanceAndBalanceWaitsForHeadphones) {
    dm.setBalance(-5);
    Board::setHeadset(2);
    // Drops the codec_diff write that setBalance(-5) made before the line-out went in, so the
    // exact list below covers only the next two calls.
    journal.clear();
    dm.setLineOutVolume(240);
    dm.setBalance(3);  // stored and noted, not applied while line-out is in
    EXPECT_EQ(journal.hardware(), std::vector<std::string>{"/sys/class/codec/codec_vol <- 240"});
    EXPECT_EQ(dm.getBalance(), 3);
    EXPECT_EQ(noteInt("system_volume_lineout"), 240);
    EXPECT_EQ(noteInt("system_lr_balance"), 3);
    // Plugging headphones in is not what applies the waiting balance in this test; the setVolume()
    // call after it writes the stored 3 along with the volume.
    Board::setHeadset(1);
    dm.setVolume(100);
    EXPECT_EQ(node(DeviceManager::kCodecDiffNode), "3");
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "100");
    // -1 and 256 are the nearest values outside 0 to 255. Neither setter may change the volume or
    // its own note.
    for (int outside : {-1, 256}) {
        dm.setVolume(outside);
        dm.setLineOutVolume(outside);
    }
    EXPECT_EQ(dm.getVolume(), 100);
    EXPECT_EQ(noteInt("system_volume"), 100);
    EXPECT_EQ(noteInt("system_volume_lineout"), 240);
}

TEST_F(DeviceNodesTest, BacklightScaleAndItsNote) {
    struct Case {
        int level, raw, stored;
    };
    // The raw value is 30 + level * 171 / 100 in whole numbers: 99 gives 30 + 169 = 199 and 100
    // gives 201. Unlike volume and balance, a level outside 0 to 100 is clamped and then stored,
    // so 150 becomes 100 and -20 becomes 0.
    for (Case c : {Case{0, 30, 0}, Case{50, 115, 50}, Case{99, 199, 99}, Case{100, 201, 100},
                   Case{150, 201, 100}, Case{-20, 30, 0}}) {
        dm.setBacklightBrightness(c.level);
        EXPECT_EQ(node(DeviceManager::kBacklightNode), std::to_string(c.raw)) << c.level;
        EXPECT_EQ(dm.getBacklightBrightness(), c.stored);
    }
    EXPECT_EQ(noteInt("system_bright"), 0);
    // Waking the screen takes the noted level, kept in memory when the note is gone.
    note.setInt("system_bright", 80);
    // The note was changed directly while the manager still held 0, so the 80 can only come from
    // the note. The raw value is 30 + 136 = 166.
    dm.turnOnBacklight();
    EXPECT_EQ(node(DeviceManager::kBacklightNode), std::to_string(30 + 80 * 171 / 100));
    EXPECT_EQ(dm.getBacklightBrightness(), 80);
}

TEST_F(DeviceNodesTest, CpuFrequencyLimitsAndWriteOrder) {
    struct Case {
        int min, max;
        std::vector<std::string> writes;
    };
    const std::string minNode = DeviceManager::kCpuMinFreqNode, maxNode = DeviceManager::kCpuMaxFreqNode;
    // The minimum first drops to 216000, so it is not above the new maximum when that is written,
    // and the wanted minimum follows last. In the first row the maximum 1320000 is cut to 816000;
    // in the third the minimum 100000 is raised to 216000. The second row, with its minimum above
    // that cap, writes nothing.
    const std::vector<Case> cases = {
        {600000, 1320000, {minNode + " <- 216000", maxNode + " <- 816000", minNode + " <- 600000"}},
        {1320000, 1320000, {}},
        {100000, 408000, {minNode + " <- 216000", maxNode + " <- 408000", minNode + " <- 216000"}},
    };
    for (const Case& c : cases) {
        journal.clear();
        dm.setCpuFreq(c.min, c.max);
        EXPECT_EQ(journal.hardware(), c.writes) << c.min << ".." << c.max;
    }
}

TEST_F(DeviceNodesTest, BatteryStatusTexts) {
    struct Case {
        const char* text;  // nullptr: node missing
        int status;
    };
    // Case and the trailing newline do not matter. "Discharging" and "Not charging" both contain
    // "charging" yet must give 3, so a plain search for that word would not do.
    for (Case c : {Case{"Charging\n", 1}, Case{"charging\n", 1}, Case{"Full\n", 4}, Case{"FULL", 4},
                   Case{"Discharging\n", 3}, Case{"Not charging\n", 3}, Case{"Unknown\n", 0}, Case{"", 0},
                   Case{nullptr, 0}}) {
        if (c.text)
            Board::writeNode(DeviceManager::kBatteryStatusNode, c.text);
        else
            root.remove(DeviceManager::kBatteryStatusNode);
        EXPECT_EQ(dm.getBatteryStatus(), c.status) << (c.text ? c.text : "missing");
    }
    Board::setBattery("Full", 100);
    EXPECT_EQ(dm.getBatteryCapacity(), 100);
    root.remove(DeviceManager::kBatteryCapacityNode);
    // -1 keeps a missing node apart from an empty battery at 0.
    EXPECT_EQ(dm.getBatteryCapacity(), -1);
}

TEST_F(DeviceNodesTest, UsbHostStateText) {
    struct Case {
        const char* text;  // nullptr: node missing
        bool connected;
    };
    // The match includes the newline: "DISCONNECTED" without it counts as connected. Empty and
    // missing nodes count as not connected.
    for (Case c : {Case{"DISCONNECTED\n", false}, Case{"CONFIGURED\n", true}, Case{"DISCONNECTED", true},
                   Case{"", false}, Case{nullptr, false}}) {
        if (c.text)
            Board::writeNode(DeviceManager::kUsbStateNode, c.text);
        else
            root.remove(DeviceManager::kUsbStateNode);
        EXPECT_EQ(dm.getUsbComputerConnectState(), c.connected) << (c.text ? c.text : "missing");
    }
}

TEST_F(DeviceNodesTest, CardIdentificationIsCutToItsDigits) {
    // The method is given no size, so the caller must provide room for 32 digits and the
    // terminator.
    char cid[64];
    EXPECT_EQ(dm.getSDCARD1Cid(cid), 1);
    EXPECT_STREQ(cid, "035344534430324780a3c6b1b3010000");
    Board::writeNode(DeviceManager::kCardIdNode, "short\n");
    EXPECT_EQ(dm.getSDCARD1Cid(cid), 1);
    // The cut goes by length alone, so a shorter text keeps its newline.
    EXPECT_STREQ(cid, "short\n");
    // 100 characters would not fit into the 64-byte buffer; the cut to 32 keeps the copy inside
    // it.
    Board::writeNode(DeviceManager::kCardIdNode, std::string(100, '7'));
    EXPECT_EQ(dm.getSDCARD1Cid(cid), 1);
    EXPECT_EQ(std::string(cid), std::string(32, '7'));
    Board::removeCard();
    EXPECT_EQ(dm.getSDCARD1Cid(cid), -1);
    // On failure the buffer still gets a text, "null", which start-up also stores as the note for
    // an absent card.
    EXPECT_STREQ(cid, "null");
}

TEST_F(DeviceNodesTest, NodeThatCannotBeOpenedIsLoggedAndValueKept) {
    // A folder where the node should be cannot be opened for writing, even by root.
    root.remove(DeviceManager::kCodecVolNode);
    std::filesystem::create_directories(root.host(DeviceManager::kCodecVolNode));
    dm.setVolume(77);
    // contains() searches the log lines too, while hardware() would filter this one out.
    EXPECT_TRUE(journal.contains("can't open /sys/class/codec/codec_vol"));
    // A failed node write does not undo the setting: memory and note both take 77.
    EXPECT_EQ(dm.getVolume(), 77);
    EXPECT_EQ(noteInt("system_volume"), 77);
    // A node the board lacks is never created by writing it.
    root.remove(DeviceManager::kCodecGainNode);
    dm.setGain(0);
    EXPECT_FALSE(root.exists(DeviceManager::kCodecGainNode));
    EXPECT_EQ(dm.getGain(), 0);
}
