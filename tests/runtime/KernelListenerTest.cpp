/*
 * Checks how kernel uevent text turns into device change messages. The table drives classifyUevent
 * alone, and the matcher tests pin down the wildcard rules by themselves. The listener tests then
 * go further: one sends datagrams through the socket and reads the result from the global message
 * queue, the others call processInfo directly. Because that queue is shared by the whole process,
 * tests clear it so that one test's messages do not reach the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "RuntimeFixtures.h"
#include "platform/os/UeventSource.h"
#include "runtime/KernelListener.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"

namespace velto {
namespace {

const std::string kCard = "/devices/ff520000.rksdmmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1";
const std::string kBsg = "/devices/ff580000.usb/usb4/4-1/4-1:1.0/host3/target3:0:0/3:0:0:0/bsg/3:0:0:0";
const std::string kPcm = "/devices/ff580000.usb/usb4/4-1/4-1:1.0/sound/card3/pcmC3D0p";

// For a text that must not match, code is 0 and the other two numbers are not compared.
struct UeventCase {
    std::string text;
    int code;  // 0: no match
    int detail;
    int delayMs;
};

// googletest finds this by argument lookup and prints the uevent text for a failing case instead
// of the raw bytes of the struct.
void PrintTo(const UeventCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class Uevents : public ::testing::TestWithParam<UeventCase> {};

TEST_P(Uevents, ClassifiedWithCodeDetailAndDelay) {
    const UeventCase& c = GetParam();
    DeviceEvent e;
    bool matched = classifyUevent(c.text.c_str(), e);
    ASSERT_EQ(matched, c.code != 0) << c.text;
    // Without a match there is no event to compare, so the fields of e are left alone.
    if (!matched) return;
    EXPECT_EQ(e.code, c.code) << c.text;
    EXPECT_EQ(e.detail, c.detail) << c.text;
    EXPECT_EQ(e.delayMs, c.delayMs) << c.text;
}

// The detail of a card event carries the kind from bit 16 up and the mmc number in both lower
// bytes: the whole disk on mmc1 is 0x10101, the first partition on mmc2 is 0x202. The "mmcblkA"
// form is kind 3 when added but kind 1 when removed. USB storage and audio arrivals carry a 500 ms
// delay, their removals none. The near misses differ by a letter where digits belong, one extra
// digit, an extra path part or an unknown action.
INSTANTIATE_TEST_SUITE_P(
    AllPatterns, Uevents,
    ::testing::Values(
        // Memory card: kind 0 first partition, 1 whole disk, 3 the second partition form.
        UeventCase{"add@" + kCard + "/mmcblk1p1", DBT_SDCARD_ARRIVAL, (1 << 8) | 1, 0},
        UeventCase{"remove@" + kCard + "/mmcblk1p1", DBT_SDCARD_REMOVE, (1 << 8) | 1, 0},
        UeventCase{"add@" + kCard, DBT_SDCARD_ARRIVAL, (1 << 16) | (1 << 8) | 1, 0},
        UeventCase{"remove@" + kCard, DBT_SDCARD_REMOVE, (1 << 16) | (1 << 8) | 1, 0},
        UeventCase{"add@" + kCard + "/mmcblkA", DBT_SDCARD_ARRIVAL, (3 << 16) | (1 << 8) | 1, 0},
        UeventCase{"remove@" + kCard + "/mmcblkA", DBT_SDCARD_REMOVE, (1 << 16) | (1 << 8) | 1, 0},
        UeventCase{"add@/devices/ff520000.rksdmmc/mmc_host/mmc2/mmc2:0001/block/mmcblk2/mmcblk2p1",
                   DBT_SDCARD_ARRIVAL, (2 << 8) | 2, 0},
        UeventCase{"change@/devices/virtual/switch/h2w", DBT_HEADSET_CHANGE, 0, 0},
        UeventCase{"add@" + kBsg, DBT_OTG_STORAGE_ARRIVAL, 0, 500},
        UeventCase{"remove@" + kBsg, DBT_OTG_STORAGE_REMOVE, 0, 0},
        UeventCase{"change@/devices/ff140000.i2c/i2c-0/0-001c/power_supply/rk-bat", 0, 0, 0},
        UeventCase{"change@/devices/12140000.i2c/i2c-0/0-0012/power_supply/rk-bat", DBT_BATTERY_CHANGE, 0, 0},
        UeventCase{"change@/devices/virtual/android_usb/android0", DBT_ANDROID_USB_CHANGE, 0, 0},
        UeventCase{"add@" + kPcm, DBT_OTG_AUDIO_ARRIVAL, 0, 500},
        UeventCase{"remove@" + kPcm, DBT_OTG_AUDIO_REMOVE, 0, 0},
        // Near misses.
        UeventCase{"add@/devices/ff580000.usb/usb4/4-1/4-1:1.0/hostx/target3:0:0/3:0:0:0/bsg/3:0:0:0", 0, 0,
                   0},
        UeventCase{"add@" + kCard + "/mmcblk1p12", 0, 0, 0},
        UeventCase{"change@/devices/virtual/switch/h2w/extra", 0, 0, 0}, UeventCase{"move@" + kCard, 0, 0, 0},
        UeventCase{"", 0, 0, 0}));

TEST(Matchers, ExactTreatsQuestionMarksOnEitherSideAsWildcards) {
    EXPECT_TRUE(matchExact("ab?d", "abcd"));
    EXPECT_TRUE(matchExact("abcd", "a?cd"));
    // A question mark stands for exactly one character, so a longer text fails even though its
    // start fits.
    EXPECT_FALSE(matchExact("ab?d", "abcde"));
    EXPECT_FALSE(matchExact("ab?d", "abce"));
}

TEST(Matchers, StarMatchesDigitRunsOnlyAndMustUseTheWholeText) {
    // The run of digits may be empty.
    EXPECT_TRUE(matchStar("host*/x", "host/x"));
    EXPECT_TRUE(matchStar("host*/x", "host123/x"));
    EXPECT_FALSE(matchStar("host*/x", "hostab/x"));
    EXPECT_TRUE(matchStar("*:0:0", "10:0:0"));
    EXPECT_TRUE(matchStar("a?c*", "abc42"));
    // The star takes "1" and stops at "b", which leaves text over and so fails.
    EXPECT_FALSE(matchStar("a*", "a1b"));
    EXPECT_FALSE(matchStar("abc", "ab"));
}

// The whole path: a datagram sent to the socket under the root arrives as
// VM_DEVICECHANGE; only the first string counts.
TEST(KernelListener, DatagramOnTheSocketBecomesADeviceChangeMessage) {
    test::testRoot();
    MessageQueue& q = gMessageQueue();
    q.clear();
    KernelListener listener;
    ASSERT_EQ(listener.start(), 0);
    // Starts with a zero byte that ends the uevent line. The explicit length below is needed
    // because a plain C string would stop right there, and the minus one leaves out the literal's
    // own terminator.
    static const char kTrailer[] = "\0ACTION=remove\0DEVPATH=/x\0SUBSYSTEM=block";
    std::string datagram = "remove@" + kCard + std::string(kTrailer, sizeof kTrailer - 1);
    // Matches no pattern, so it must post nothing: the first message taken below has to be the
    // card removal. 31 is the length of the text without its terminator.
    ASSERT_EQ(platform::sendUevent("change@/devices/virtual/nothing", 31), 0);
    ASSERT_EQ(platform::sendUevent(datagram.data(), datagram.size()), 0);
    Message m;
    // The timeout turns a lost datagram into a failure instead of a hang.
    ASSERT_EQ(q.getMessageMs(m, 5000), 1);
    EXPECT_EQ(m.target, nullptr);
    EXPECT_EQ(m.id, VM_DEVICECHANGE);
    EXPECT_EQ(m.p1, DBT_SDCARD_REMOVE);
    EXPECT_EQ(sdSlot(static_cast<int>(m.p2)), 1);
    EXPECT_EQ(sdKind(static_cast<int>(m.p2)), 1);
    listener.stop();
    EXPECT_EQ(q.size(), 0u);
}

TEST(KernelListener, UsbStorageArrivalWaitsHalfASecond) {
    test::testRoot();
    MessageQueue& q = gMessageQueue();
    q.clear();
    KernelListener listener;
    uint32_t start = monotonicMs();
    // The delay is spent inside this call, on the caller's thread, before it returns.
    EXPECT_EQ(listener.processInfo(("add@" + kBsg).c_str()), 1);
    EXPECT_GE(elapsed(monotonicMs(), start), 500u);
    EXPECT_TRUE(q.hasMessage(nullptr, VM_DEVICECHANGE, DBT_OTG_STORAGE_ARRIVAL, 0));
    q.clear();
}

TEST(KernelListener, SdAdditionsCountUntilARemoval) {
    KernelListener listener;
    listener.processInfo(("add@" + kCard + "/mmcblk1p1").c_str());
    listener.processInfo(("add@" + kCard).c_str());
    // The partition and the whole disk count separately, so one card gives 2. A single removal
    // then resets the count to 0 rather than taking off one.
    EXPECT_EQ(listener.sdAdditions(), 2);
    listener.processInfo(("remove@" + kCard).c_str());
    EXPECT_EQ(listener.sdAdditions(), 0);
    // The three calls posted to the global queue, and nothing here took the messages out.
    gMessageQueue().clear();
}

}  // namespace
}  // namespace velto
