#pragma once
// What a user does to the board besides keys and touch: cards, cables, USB
// peers and the battery. Each event moves the virtual board's nodes and then
// sends the uevents the board's kernel sends for it, in the kernel's order.
#include <string>
#include <vector>

#include "sim/board/VirtualBoard.h"

namespace velto::sim {

// The state of the hardware around the player; it survives a reboot of
// the board (a plugged cable stays plugged).
struct BoardState {
    bool card = true;
    bool headphones = false;
    bool lineOut = false;
    bool spdif = false;
    bool usbComputer = false;
    bool usbDac = false;
    bool usbStick = false;
    int batteryPercent = 80;
    bool charging = false;

    platform::VirtualBoardOptions options() const;
    std::string batteryStatus() const;
};

struct HardwareEvent {
    const char* name;
    const char* arguments;  // for help texts; empty when it takes none
    const char* description;
};

// Every event by name, in the order help texts list them.
const std::vector<HardwareEvent>& hardwareEvents();

// Applies the event to the board under the current device root and sends
// its uevents. False with a message in error for an unknown event, wrong
// arguments, or an event the board's state rules out (a second card).
// A uevent nobody receives (no player running) is not an error: the nodes
// still change, as on a board that is switched off.
bool applyHardwareEvent(const std::string& name, const std::vector<std::string>& arguments, BoardState& state,
                        std::string* error);

// The datagram the kernel sends for an action on a device path: the
// "action@path" header and its key=value strings, each ending in NUL.
std::string ueventDatagram(const std::string& action, const std::string& devicePath,
                           const std::vector<std::string>& properties);

}  // namespace velto::sim
