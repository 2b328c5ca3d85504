/*
 * Holds the fixed list of desktop controls and renders it as plain help text. keyTableText walks
 * the rows that keyBindings returns, so a changed row shows in the help without a second edit. The
 * help prints just the key and action texts; codes and event names are for callers of keyBindings.
 */
#include "sim/core/KeyTable.h"

#include <cstdio>

namespace velto::sim {

const std::vector<KeyBinding>& keyBindings() {
    // Built at the first call and shared from then on, so callers may keep the reference.
    static const std::vector<KeyBinding> table = {
        {"P or End", "power key (hold 1 s: screen; hold past 2 s: power off)", 116, nullptr},
        {"Up or +", "volume up", 115, nullptr},
        {"Down or -", "volume down", 114, nullptr},
        {"Space", "play/pause (hold past 2 s: key lock)", 164, nullptr},
        {"Right", "next song (hold: fast forward)", 163, nullptr},
        {"Left", "previous song (hold: rewind)", 165, nullptr},
        {"F1", "insert or remove the memory card", -1, "card"},
        {"F2", "plug or pull headphones", -1, "headset"},
        {"F3", "plug or pull line-out", -1, "lineout"},
        {"F4", "plug or pull S/PDIF", -1, "spdif"},
        {"F5", "connect or disconnect a USB computer", -1, "usb-pc"},
        {"F6", "attach or detach a USB DAC", -1, "usb-dac"},
        {"F7", "attach or detach a USB stick", -1, "stick"},
        {"F8 / F9", "battery level down / up by 10 %", -1, "battery"},
        {"F10", "charger on or off", -1, "battery"},
        {"F11", "screenshot into the output folder", -1, nullptr},
        {"mouse", "the touch panel (press, drag, release)", -1, nullptr},
    };
    return table;
}

std::string keyTableText() {
    std::string text;
    char line[160];
    for (const KeyBinding& b : keyBindings()) {
        // Keys are padded to 12 columns; a row beyond 159 characters would be cut and lose its
        // newline.
        std::snprintf(line, sizeof line, "  %-12s %s\n", b.keys, b.action);
        text += line;
    }
    return text;
}

}  // namespace velto::sim
