#pragma once
// One monkey run: veltosim plays a script on a fresh root while the monkey
// watches the player through /proc, its frame file and its log.
#include <string>
#include <vector>

#include "sim/monkey/Growth.h"

namespace velto::monkey {

struct RunConfig {
    std::string veltosim;  // path of the simulator
    std::string player;    // empty: the one beside veltosim
    std::string script;    // the script file to play
    std::string outDir;    // samples, logs and the root go here
    std::string card;      // host folder of the card's files, or empty
    std::string internal;  // host folder of the internal storage's files, or empty
    int hangMs = 10000;    // no frame and no log line this long, screen on: a hang
    int sampleMs = 250;
    GrowthLimits growth;
};

struct RunResult {
    std::vector<std::string> faults;  // empty: the run passed
    std::vector<LifeReport> lives;
    double seconds = 0;
    int inputs = 0;  // commands that touched the board (taps, drags, keys, events) in the time run
    int exits81 = 0, exits80 = 0;
};

RunResult runMonkey(const RunConfig& config);

// The board inputs of a script (everything but waits and comments) that
// begin within its first untilMs of board time (waits, holds, drags, taps;
// wait-log counts nothing, as the player answers it at once when well).
int countInputs(const std::string& scriptText, long long untilMs = -1);

// Lines of veltosim's and the player's output that mean a fault: a
// sanitizer's report or the player ending other than by reboot or power-off.
bool isFaultLine(const std::string& line);

}  // namespace velto::monkey
