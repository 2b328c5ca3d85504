/*
 * Plays hardware events such as plugging a cable or pulling the card, and checks both of their
 * effects: the nodes of the virtual board and the uevent datagrams that reach a listener.
 * applyHardwareEvent takes the event's name and arguments and updates a BoardState that is carried
 * from one event to the next. The listener has to be open before an event is applied, and
 * received() collects what was sent since the last collection. The BoardState can also rebuild the
 * board through options(), which is how plugged cables outlast a power-on.
 */
#include "sim/core/HardwareEvents.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/os/DeviceRoot.h"
#include "platform/os/UeventSource.h"

using namespace velto::sim;
using platform::VirtualBoard;

namespace {

// Sets up in a fixed order: the device root, the board built from the state, then the listener. An
// event applied before the listener is open would have nobody to receive it.
class HardwareEventsTest : public ::testing::Test {
  protected:
    std::string root;
    platform::UeventSource listener;
    // Shared by the first create and the events after it, so state and board start out in
    // agreement.
    BoardState state;
    void SetUp() override {
        char pattern[] = "/tmp/velto-hw-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        platform::setDeviceRoot(root);
        ASSERT_EQ(VirtualBoard::create(state.options()), 1);
        ASSERT_EQ(listener.open(), platform::UeventSource::kOpened);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The header strings of the datagrams that are waiting, in order (they
    // were sent before this is called, so they come before the wake-up).
    std::vector<std::string> received() {
        std::vector<std::string> headers;
        // receive blocks while nothing is waiting, so a second thread closes the listener after
        // 200 ms to end the loop. Each call therefore takes at least that long, even when nothing
        // was sent.
        std::thread wake([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            listener.close();
        });
        for (;;) {
            // The zeroed buffer is one byte larger than the read, so the text is terminated
            // whatever arrives.
            char buffer[4096] = {};
            ssize_t got = listener.receive(buffer, sizeof buffer - 1);
            if (got <= 0) break;
            // Building a string from the buffer stops at the first zero byte, which keeps the
            // header and drops the properties behind it.
            headers.emplace_back(buffer);
        }
        // The thread uses the listener, so it has to be finished before the listener is released.
        // Opening it again makes it ready for the next event.
        wake.join();
        listener.release();
        EXPECT_EQ(listener.open(), platform::UeventSource::kOpened);
        return headers;
    }
    void apply(const std::string& name, std::vector<std::string> args = {}) {
        std::string error;
        // A failed ASSERT leaves this helper and not the calling test, which goes on with its own
        // checks.
        ASSERT_TRUE(applyHardwareEvent(name, args, state, &error)) << name << ": " << error;
    }
};

const std::string kCardDisk = "/devices/ff0c0000.rksdmmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1";

}  // namespace

TEST_F(HardwareEventsTest, EachEventMovesItsNodesAndSendsWhatTheKernelSends) {
    struct Case {
        const char* event;
        std::vector<std::string> headers;
        const char* node;
        const char* nodeText;
    };
    const std::string usb = "/devices/ff580000.usb/usb4/4-1/4-1:1.0/";
    const Case cases[] = {
        {"card-out",
         {"remove@" + kCardDisk + "/mmcblk1p1", "remove@" + kCardDisk},
         "/sys/block/mmcblk1/device/cid",
         ""},
        {"card-in",
         {"add@" + kCardDisk, "add@" + kCardDisk + "/mmcblk1p1"},
         "/sys/block/mmcblk1/device/cid",
         "035344534430324780a3c6b1b3010000\n"},
        {"headset-in", {"change@/devices/virtual/switch/h2w"}, "/sys/class/switch/h2w/state", "1\n"},
        {"lineout-in", {"change@/devices/virtual/switch/h2w"}, "/sys/class/switch/h2w/state", "2\n"},
        {"lineout-out", {"change@/devices/virtual/switch/h2w"}, "/sys/class/switch/h2w/state", "1\n"},
        {"headset-out", {"change@/devices/virtual/switch/h2w"}, "/sys/class/switch/h2w/state", "0\n"},
        {"spdif-in",
         {"change@/devices/virtual/switch/spdif_cable"},
         "/sys/class/switch/spif_h2w/state",
         "1\n"},
        {"spdif-out",
         {"change@/devices/virtual/switch/spdif_cable"},
         "/sys/class/switch/spif_h2w/state",
         "0\n"},
        {"usb-pc-in",
         {"change@/devices/virtual/android_usb/android0"},
         "/sys/class/android_usb/android0/state",
         "CONFIGURED\n"},
        {"usb-pc-out",
         {"change@/devices/virtual/android_usb/android0"},
         "/sys/class/android_usb/android0/state",
         "DISCONNECTED\n"},
        {"stick-in",
         {"add@" + usb + "host3/target3:0:0/3:0:0:0/bsg/3:0:0:0"},
         "/dev/block/sda1",
         "fs=vfat\nsource=/sim/volumes/usb1\n"},
        {"stick-out", {"remove@" + usb + "host3/target3:0:0/3:0:0:0/bsg/3:0:0:0"}, "/dev/block/sda1", ""},
        {"usb-dac-in", {"add@" + usb + "sound/card3/pcmC3D0p"}, "/dev/snd/pcmC3D0p", ""},
    };
    // The cases build on each other and can't be reordered freely. The card has to go out before
    // it can come in, and lineout-out reads 1, not 0, because the headset plugged before it is
    // still in. Removal names the partition before the disk, insertion the disk before the
    // partition.
    for (const Case& c : cases) {
        apply(c.event);
        // Collecting empties the queue, so each case sees just its own datagrams.
        EXPECT_EQ(received(), c.headers) << c.event;
        EXPECT_EQ(VirtualBoard::readNode(c.node), c.nodeText) << c.event;
    }
    // The device node is empty, so its text in the table can't tell it from a missing one;
    // existence is checked separately.
    EXPECT_TRUE(VirtualBoard::exists("/dev/snd/pcmC3D0p"));
    apply("usb-dac-out");
    EXPECT_EQ(received(), std::vector<std::string>{"remove@" + usb + "sound/card3/pcmC3D0p"});
    EXPECT_FALSE(VirtualBoard::exists("/dev/snd/pcmC3D0p"));
}

TEST_F(HardwareEventsTest, BatteryLevelAndChargerReachTheNodesAndTheBatteryPattern) {
    struct Case {
        std::vector<std::string> args;
        const char* status;
        const char* capacity;
    };
    // Charging at 100 reads as Full, while charging at 40 stays Charging. The level 0 is the
    // lowest one accepted.
    for (const Case& c :
         {Case{{"15"}, "Discharging\n", "15\n"}, Case{{"40", "charging"}, "Charging\n", "40\n"},
          Case{{"100", "charging"}, "Full\n", "100\n"}, Case{{"0", "discharging"}, "Discharging\n", "0\n"}}) {
        apply("battery", c.args);
        std::vector<std::string> got = received();
        // Level and charger change together but are announced by one datagram.
        ASSERT_EQ(got.size(), 1u);
        // The firmware's battery pattern takes digits only where the
        // controller address and the bus device stand.
        EXPECT_EQ(got[0], "change@/devices/20072000.i2c/i2c-0/0-0034/power_supply/rk-bat");
        EXPECT_EQ(VirtualBoard::readNode("/sys/class/power_supply/BATTERY/status"), c.status);
        EXPECT_EQ(VirtualBoard::readNode("/sys/class/power_supply/BATTERY/capacity"), c.capacity);
    }
}

TEST_F(HardwareEventsTest, ImpossibleEventsAreRefusedWithoutTouchingTheBoard) {
    struct Case {
        const char* event;
        std::vector<std::string> args;
    };
    // The first three contradict the board as it stands: a card is already in, and there is no
    // stick or converter to pull. The rest are a missing level, levels outside 0 to 100, a word
    // that is not a charger state, an argument too many and an unknown event.
    for (const Case& c : {Case{"card-in", {}}, Case{"stick-out", {}}, Case{"usb-dac-out", {}},
                          Case{"battery", {}}, Case{"battery", {"101"}}, Case{"battery", {"50", "plugged"}},
                          Case{"battery", {"-1"}}, Case{"headset-in", {"now"}}, Case{"warp", {}}}) {
        std::string error;
        EXPECT_FALSE(applyHardwareEvent(c.event, c.args, state, &error)) << c.event;
        EXPECT_FALSE(error.empty()) << c.event;
    }
    EXPECT_TRUE(received().empty());
    // 80 is the power-on level. The case with 50 and "plugged" has a usable level, so this shows
    // that nothing is written before all arguments have passed.
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/power_supply/BATTERY/capacity"), "80\n");
}

TEST_F(HardwareEventsTest, TheStateOfCablesSurvivesAPowerOn) {
    apply("lineout-in");
    apply("card-out");
    apply("usb-dac-in");
    // Empties the listener; what was sent is not of interest here.
    received();
    // Uses the options of the changed state. Default options would bring back a board with the
    // card in and the cables out.
    ASSERT_EQ(VirtualBoard::create(state.options()), 1);
    EXPECT_EQ(VirtualBoard::readNode("/sys/class/switch/h2w/state"), "2\n");
    EXPECT_FALSE(VirtualBoard::exists(VirtualBoard::kCardPartition));
    EXPECT_TRUE(VirtualBoard::exists("/dev/snd/pcmC3D0p"));
}

TEST(UeventDatagram, HeaderThenPropertiesEachEndingInNul) {
    std::string d = ueventDatagram("change", "/devices/virtual/switch/h2w", {"SWITCH_STATE=1"});
    const char expected[] =
        "change@/devices/virtual/switch/h2w\0ACTION=change\0DEVPATH=/devices/virtual/switch/"
        "h2w\0SWITCH_STATE=1";
    // sizeof counts the zero the compiler adds to the literal, and that zero stands for the one
    // that ends the last property.
    EXPECT_EQ(d, std::string(expected, sizeof expected));
}
