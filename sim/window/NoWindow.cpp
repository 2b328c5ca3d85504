// Builds without SDL2 have no window; the simulator runs headless.
#include "sim/window/Window.h"

namespace velto::sim {

bool windowAvailable() {
    return false;
}

int runWindow(Simulator&, const WindowOptions&, ScriptRunner*, const ParsedScript*, std::atomic<bool>&) {
    return 2;
}

}  // namespace velto::sim
