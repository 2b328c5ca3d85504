#pragma once
// Random input for the player as a veltosim script: the script is both what
// the monkey feeds the board and the record of it, so a failing run replays
// exactly from its seed (or from the saved script).
#include <cstdint>
#include <string>

namespace velto::monkey {

struct MonkeyPlan {
    uint64_t seed = 1;
    int seconds = 180;  // of input, after the first start
    // Long power presses power the board off; the run then presses power
    // again to boot it. Rare, so most player runs last long enough for the
    // memory and descriptor curves to mean something.
    int powerOffPerHour = 6;
    // Skips the first-start language list with a fixed tap, so random input
    // reaches the screens behind it.
    bool chooseLanguage = true;
};

// The script for the plan. Same plan, same text.
std::string monkeyScript(const MonkeyPlan& plan);

}  // namespace velto::monkey
