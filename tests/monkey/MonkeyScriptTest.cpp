/*
 * Generates scripts from a seed and a length, then checks them as text and through the simulator's
 * own parser, walking the parsed commands for position, duration and variety. Seeds are fixed, so
 * a failure repeats on the next run. The input counter and the fault-line filter are tested apart
 * from that, on hand-written scripts and literal log lines.
 */
#include "sim/monkey/MonkeyScript.h"

#include <gtest/gtest.h>

#include <set>

#include "sim/core/Script.h"
#include "sim/monkey/MonkeyRun.h"

namespace velto::monkey {
namespace {

using sim::ScriptCommand;

// Only the seed and the length are set; the rest of the plan keeps its defaults.
std::string scriptFor(uint64_t seed, int minutes) {
    MonkeyPlan plan;
    plan.seed = seed;
    plan.seconds = minutes * 60;
    return monkeyScript(plan);
}

// The equal pair comes from two separate calls, so state carried over from one generation to the
// next would show here.
TEST(MonkeyScript, OneSeedOneScriptAndSeedsDiffer) {
    EXPECT_EQ(scriptFor(42, 5), scriptFor(42, 5));
    EXPECT_NE(scriptFor(42, 5), scriptFor(43, 5));
}

// The simulator must accept every line, and the input must stay on the panel.
TEST(MonkeyScript, EveryLineIsAValidCommandOnThePanel) {
    for (uint64_t seed : {1u, 7u, 99u, 123456u}) {
        sim::ParsedScript parsed = sim::parseScript(scriptFor(seed, 20));
        // Stops at the first script that does not parse, before its commands are looked at.
        ASSERT_EQ(parsed.error, "") << "seed " << seed;
        for (const ScriptCommand& c : parsed.commands) {
            if (c.kind == ScriptCommand::Tap || c.kind == ScriptCommand::Drag) {
                // Coordinates come in x, y pairs. A drag's fifth number is its duration, so its
                // pairs start at 0 and 2 only, and a long duration is not mistaken for a position
                // off the panel.
                for (size_t i = 0; i + 1 < c.numbers.size(); i += 2) {
                    if (c.kind == ScriptCommand::Drag && i == 4) break;
                    EXPECT_GE(c.numbers[i], 0);
                    EXPECT_LT(c.numbers[i], 855) << "line " << c.line;
                    EXPECT_GE(c.numbers[i + 1], 0);
                    EXPECT_LT(c.numbers[i + 1], 1280) << "line " << c.line;
                }
            }
        }
    }
}

// A run's length is what was asked for: the board's time is the waits, the
// key holds, the drags and the taps.
TEST(MonkeyScript, LastsAboutThePlannedMinutes) {
    for (int minutes : {1, 3, 30}) {
        sim::ParsedScript parsed = sim::parseScript(scriptFor(5, minutes));
        long long ms = 0;
        for (const ScriptCommand& c : parsed.commands) {
            // The duration sits at a different index for each kind: first for a wait, after the
            // key code for a key, after both points for a drag.
            if (c.kind == ScriptCommand::Wait) ms += c.numbers[0];
            if (c.kind == ScriptCommand::Key) ms += c.numbers[1];
            if (c.kind == ScriptCommand::Drag) ms += c.numbers[4];
            if (c.kind == ScriptCommand::Tap) ms += 60;  // the finger rests as long in veltosim
        }
        EXPECT_GE(ms, minutes * 60000LL);
        // The last input may overrun, hence a tenth plus ten seconds of slack: one minute may last
        // 60000 to 76000 ms, thirty minutes 1800000 to 1990000 ms.
        EXPECT_LE(ms, minutes * 60000LL * 11 / 10 + 10000);
    }
}

// Over half an hour the hand reaches every kind of input the board has.
TEST(MonkeyScript, ReachesEveryKindOfInput) {
    sim::ParsedScript parsed = sim::parseScript(scriptFor(11, 30));
    std::set<std::string> events;
    std::set<int> keys;
    bool longPower = false, fling = false, tap = false;
    for (const ScriptCommand& c : parsed.commands) {
        if (c.kind == ScriptCommand::Event) events.insert(c.text);
        if (c.kind == ScriptCommand::Key) {
            keys.insert(c.numbers[0]);
            longPower = longPower || (c.numbers[0] == 116 && c.numbers[1] > 2000);
        }
        fling = fling || (c.kind == ScriptCommand::Drag && c.numbers[4] < 150);
        tap = tap || c.kind == ScriptCommand::Tap;
    }
    // Events outside this list are allowed, while the key set below must match exactly, so a new
    // key code in the generator fails the test until it is added there.
    for (const char* e : {"card-in", "card-out", "headset-in", "headset-out", "lineout-in", "usb-pc-in",
                          "usb-pc-out", "usb-dac-in", "spdif-in", "stick-in", "battery"})
        EXPECT_TRUE(events.count(e)) << e;
    EXPECT_EQ(keys, (std::set<int>{114, 115, 116, 163, 164, 165}));
    EXPECT_TRUE(longPower);
    EXPECT_TRUE(fling);
    EXPECT_TRUE(tap);
}

TEST(MonkeyScript, CountsOnlyBoardInputs) {
    // The tap, the key, the drag and the event count; the commented-out tap, both waits and the
    // screenshot do not.
    EXPECT_EQ(countInputs("# tap 1 2\nwait 10\ntap 1 2\nkey power 100\nwait-log \"x\"\ndrag 1 2 3 4 5\n"
                          "event card-in\nscreenshot a.png\n"),
              4);
    // A run cut short did only the inputs its time reached.
    const char* script = "tap 1 2\nwait 1000\nkey play 500\nwait 1000\nevent card-out\n";
    // An input counts once its start is reached. The tap starts at 0, so even a limit of 0
    // includes it. The key starts after the 1000 ms wait and counts at 1200, although its 500 ms
    // hold runs longer.
    EXPECT_EQ(countInputs(script, 0), 1);
    EXPECT_EQ(countInputs(script, 1200), 2);
    EXPECT_EQ(countInputs(script, 2600), 3);
}

TEST(MonkeyRun, FaultLines) {
    struct Case {
        const char* line;
        bool fault;
    } cases[] = {
        {"==12==ERROR: AddressSanitizer: heap-use-after-free on address", true},
        {"app/Player.cpp:12:5: runtime error: signed integer overflow", true},
        {"veltosim: the player ended with status 139", true},
        {"veltosim: the player asked for recovery mode, which the simulator does not offer yet", true},
        {"veltosim: the board is off; the power key turns it on", false},
        {"veltosim: the player rebooted the board", false},
        {"12-21 04:21:05.829 E/velto: pause(437) : error : pause() fail!", false},
    };
    // The program's prefix does not decide it: veltosim lines appear on both sides, and a logged
    // error of the player is no fault.
    for (const Case& c : cases) EXPECT_EQ(isFaultLine(c.line), c.fault) << c.line;
}

}  // namespace
}  // namespace velto::monkey
