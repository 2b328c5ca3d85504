// The idle countdowns, driven by a test clock through the timing-task manager.
#include "device/PowerManager.h"

#include <gtest/gtest.h>

#include <vector>

#include "device/TempDeviceRoot.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/CountdownClock.h"
#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"

using velto::PowerManager;
using velto::VM_BACKLIGHTOFF;
using velto::VM_POWEROFF;

namespace {

// Members are destroyed in reverse order, so the power manager goes before the task manager and
// the note whose addresses start() gave it, and the temporary root goes last.
class PowerManagerTest : public ::testing::Test {
  protected:
    velto::testing::TempDeviceRoot root;
    velto::Note note;
    velto::TimingTaskManger tasks;
    PowerManager power;
    uint32_t base = 0;

    void SetUp() override {
        ASSERT_EQ(note.openPath(root.host("/data/velto/system.db").c_str()), 1);
        // The queue is shared by the whole process, so a message left by an earlier test would
        // otherwise turn up in the first at().
        velto::gMessageQueue().clear();
    }
    void TearDown() override { velto::gMessageQueue().clear(); }

    // The note and the task manager are set before initPower(), which starts the countdowns with
    // the noted delays. The base is read afterwards from the backlight task's own start, so the
    // tests can check a boundary to the millisecond.
    void start(PowerManager& p) {
        p.setNote(&note);
        p.setTimingTaskManger(&tasks);
        p.initPower();
        base = p.backlightOffTask().lastRun();
    }
    // Ticks at base + ms and returns what was posted, oldest first.
    std::vector<int> at(uint32_t ms) {
        // Emptying the queue after the tick means a call returns only what this tick made due. One
        // tick posts a due task once, however many intervals it jumped over.
        tasks.tickAt(base + ms);
        std::vector<int> ids;
        velto::Message m;
        while (velto::gMessageQueue().peekMessage(m)) {
            EXPECT_EQ(m.target, nullptr);
            EXPECT_EQ(m.p1, 0);
            EXPECT_EQ(m.p2, 0);
            ids.push_back(m.id);
        }
        return ids;
    }
    using Ids = std::vector<int>;
};

}  // namespace

TEST_F(PowerManagerTest, DefaultsBlankAfterHalfAMinuteAndPowerOffAfterTwentyMinutes) {
    start(power);
    EXPECT_EQ(power.getBacklightOffTime(), 30000);
    EXPECT_EQ(power.getAutoPowerOffTime(), 1200000);
    EXPECT_EQ(power.getForcePowerOffTime(), -1);
    EXPECT_EQ(at(29999), Ids{});
    EXPECT_EQ(at(30000), Ids{VM_BACKLIGHTOFF});
    EXPECT_EQ(at(59999), Ids{});
    EXPECT_EQ(at(60000), Ids{VM_BACKLIGHTOFF});  // again every interval while idle
    // The interval is counted anew from the tick that fired, not along a fixed grid. That is why
    // 1200000, although 40 times 30000, brings only the power-off one millisecond later.
    EXPECT_EQ(at(1199999), Ids{VM_BACKLIGHTOFF});
    EXPECT_EQ(at(1200000), Ids{VM_POWEROFF});
}

TEST_F(PowerManagerTest, InputRestartsEveryCountdown) {
    start(power);
    // Setters take seconds and keep milliseconds, so 100 becomes 100000; -1 is kept as it is.
    power.setForcePowerOffTime(100);
    EXPECT_EQ(at(29000), Ids{});
    power.resetTimers();  // a key press 29 s in
    EXPECT_EQ(at(30000), Ids{});
    EXPECT_EQ(at(58999), Ids{});
    EXPECT_EQ(at(59000), Ids{VM_BACKLIGHTOFF});
    // The key press at 29000 moved the sleep timer to 129000. The second one at 99000 moves it
    // again, to 199000.
    EXPECT_EQ(at(99000), Ids{VM_BACKLIGHTOFF});
    power.resetTimers();
    EXPECT_EQ(at(198999), Ids{VM_BACKLIGHTOFF});  // the sleep timer counted from the last input
    EXPECT_EQ(at(199000), Ids{VM_POWEROFF});
}

TEST_F(PowerManagerTest, PlaybackRestartsOnlyTheAutomaticPowerOff) {
    start(power);
    power.setBacklightOffTime(3600);  // keep the screen countdown out of the way
    power.setForcePowerOffTime(1800);
    // Music plays for an hour: the player restarts the automatic power-off each minute.
    Ids posted;
    // Both power-offs post the same id, so only the time tells them apart: without the reset at
    // the end of each round the automatic one would post at 1200000, inside the stretch checked as
    // empty.
    for (uint32_t t = 60000; t <= 3600000; t += 60000) {
        for (int id : at(t)) posted.push_back(id);
        if (t < 1800000) {
            EXPECT_TRUE(posted.empty()) << t;
        }
        power.resetAutoPowerOffTimer();
    }
    // Only the sleep timer went off, 30 minutes after the last input and
    // again after 30 more; the screen blanked once, after its hour.
    EXPECT_EQ(posted, (Ids{VM_POWEROFF, VM_POWEROFF, VM_BACKLIGHTOFF}));
}

TEST_F(PowerManagerTest, NeverMeansNeverAndTheMenuChoicesAreNoted) {
    start(power);
    power.setAutoPowerOffTime(-1);
    power.setBacklightOffTime(600);
    EXPECT_EQ(power.getAutoPowerOffTime(), -1);
    EXPECT_EQ(power.getBacklightOffTime(), 600000);
    EXPECT_EQ(at(86400000u), Ids{VM_BACKLIGHTOFF});
    int v = 0;
    EXPECT_EQ(note.getInt("system_auto_power_off_time", &v), 1);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(note.getInt("system_backlight_off_time", &v), 1);
    EXPECT_EQ(v, 600000);
    power.setAutoPowerOffTime(300);
    EXPECT_EQ(power.getAutoPowerOffTime(), 300000);
}

TEST_F(PowerManagerTest, ARestartKeepsTheDelaysButNotTheSleepTimer) {
    {
        // The first manager is destroyed before the second starts, so that its countdowns in the
        // shared task manager cannot mix with the new ones.
        PowerManager before;
        start(before);
        before.setBacklightOffTime(60);
        before.setAutoPowerOffTime(300);
        before.setForcePowerOffTime(1800);
    }
    int stored = 0;
    EXPECT_EQ(note.getInt("system_force_power_off_time", &stored), 1);
    // The sleep timer is noted like the other delays, yet initPower() does not take it up again.
    EXPECT_EQ(stored, 1800000);
    start(power);
    EXPECT_EQ(power.getBacklightOffTime(), 60000);
    EXPECT_EQ(power.getAutoPowerOffTime(), 300000);
    EXPECT_EQ(power.getForcePowerOffTime(), -1);
    EXPECT_EQ(at(59999), Ids{});
    EXPECT_EQ(at(300000), (Ids{VM_POWEROFF, VM_BACKLIGHTOFF}));
}

TEST_F(PowerManagerTest, StoppedTimersPostNothing) {
    start(power);
    power.stopTimers();
    EXPECT_EQ(at(10000000), Ids{});
    {
        // No stop call here: destruction alone must silence the tasks, since the task manager
        // outlives this object.
        PowerManager gone;
        start(gone);
    }
    EXPECT_EQ(at(20000000), Ids{});
}

TEST_F(PowerManagerTest, AFastClockShortensEveryCountdownButNotesTheMenuTimes) {
    power.setClockScale(60);
    start(power);
    // The default half minute and twenty minutes last 0.5 s and 20 s.
    EXPECT_EQ(at(499), Ids{});
    EXPECT_EQ(at(500), Ids{VM_BACKLIGHTOFF});
    power.setBacklightOffTime(3600);
    // Counted from the last tick at 500: 600000 / 60 = 10000, so it is due at 10500. The screen's
    // hour lasts 60000 and stays out of the way.
    power.setAutoPowerOffTime(600);  // ten minutes: ten seconds at 60 times
    EXPECT_EQ(power.getAutoPowerOffTime(), 600000);
    int stored = 0;
    EXPECT_EQ(note.getInt("system_auto_power_off_time", &stored), 1);
    EXPECT_EQ(stored, 600000);
    EXPECT_EQ(at(10499), Ids{});
    EXPECT_EQ(at(10500), Ids{VM_POWEROFF});
    power.setAutoPowerOffTime(-1);
    EXPECT_EQ(at(100000000), Ids{VM_BACKLIGHTOFF});
}

TEST(CountdownClock, OnlyAFactorFromOneToAThousandSpeedsItUp) {
    // 1000 is still accepted. Text that is absent, out of range, not finite or followed by other
    // characters gives 1, the normal speed.
    struct Case {
        const char* text;
        double scale;
    } cases[] = {{nullptr, 1}, {"", 1},   {"60", 60}, {"2.5", 2.5}, {"1000", 1000}, {"1001", 1},
                 {"0.5", 1},   {"-3", 1}, {"60x", 1}, {"nan", 1},   {"inf", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(velto::parseClockScale(c.text), c.scale) << (c.text ? c.text : "null");
    EXPECT_EQ(velto::countdownSpanMs(600000, 60), 10000);
    EXPECT_EQ(velto::countdownSpanMs(-1, 60), -1);
    EXPECT_EQ(velto::countdownSpanMs(1, 1000), 1);  // never 0: a period of 0 would fire every tick
    EXPECT_EQ(velto::countdownSpanMs(30000, 1), 30000);
}

TEST(CountdownClock, TheBoardIgnoresTheSimulatorsFactor) {
    velto::testing::TempDeviceRoot root;  // a simulator-style root
    ::setenv(velto::kClockScaleVariable, "60", 1);
    EXPECT_EQ(velto::countdownClockScale(), 60);
    // With "/" as the root the variable is ignored although it is still set. The temporary root is
    // selected again before the test ends.
    platform::setDeviceRoot("/");
    EXPECT_EQ(velto::countdownClockScale(), 1);
    platform::setDeviceRoot(root.path());
    ::unsetenv(velto::kClockScaleVariable);
}
