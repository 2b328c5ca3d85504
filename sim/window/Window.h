#pragma once
// The desktop window: the panel, the keyboard as the board's keys and the
// mouse as its touch panel.
#include <atomic>
#include <string>

#include "sim/core/Script.h"
#include "sim/core/ScriptRunner.h"
#include "sim/core/Simulator.h"

namespace velto::sim {

struct WindowOptions {
    double scale = 0;  // 0: fit the desktop
    std::string outputDir;
};

// True when a window can be opened (built with SDL2 and a display is there).
bool windowAvailable();

// Runs until the window closes, stop is set, or (with a script) the script
// ends; returns the process exit status.
int runWindow(Simulator& sim, const WindowOptions& options, ScriptRunner* runner, const ParsedScript* script,
              std::atomic<bool>& stop);

}  // namespace velto::sim
