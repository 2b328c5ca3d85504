#pragma once
// The desktop keyboard as the board's controls, shared by the window and
// the help text so the two never disagree.
#include <string>
#include <vector>

namespace velto::sim {

struct KeyBinding {
    const char* keys;    // as the help shows them
    const char* action;  // what it stands for
    int hardwareKey;     // the board key it holds, or -1
    const char* event;   // the hardware event it toggles or sends, or null
};

const std::vector<KeyBinding>& keyBindings();
std::string keyTableText();

}  // namespace velto::sim
