/*
 * Turns a named user action into a changed board and the matching kernel messages.
 * applyHardwareEvent() validates the request, updates BoardState, writes the nodes through
 * VirtualBoard and sends the uevent last, so a listener woken by it finds the new values.
 * BoardState::options() turns the same state into options for building a board, which lets cables
 * and cards carry over to a newly created one.
 */
#include "sim/core/HardwareEvents.h"

#include <cstdlib>

#include "platform/os/UeventSource.h"

namespace velto::sim {
namespace {

using platform::VirtualBoard;
using platform::VirtualBoardOptions;

constexpr const char* kCardHost = "/devices/ff0c0000.rksdmmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1";
constexpr const char* kCardPartition =
    "/devices/ff0c0000.rksdmmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1/mmcblk1p1";
constexpr const char* kHeadsetSwitch = "/devices/virtual/switch/h2w";
constexpr const char* kSpdifSwitch = "/devices/virtual/switch/spdif_cable";
constexpr const char* kUsbGadget = "/devices/virtual/android_usb/android0";
constexpr const char* kUsbDac = "/devices/ff580000.usb/usb4/4-1/4-1:1.0/sound/card3/pcmC3D0p";
constexpr const char* kUsbStick =
    "/devices/ff580000.usb/usb4/4-1/4-1:1.0/host3/target3:0:0/3:0:0:0/bsg/3:0:0:0";
constexpr const char* kBattery = "/devices/20072000.i2c/i2c-0/0-0034/power_supply/rk-bat";

// The size is passed along because the datagram contains NULs and cannot be treated as a C string.
void send(const std::string& action, const std::string& path, const std::vector<std::string>& properties) {
    std::string datagram = ueventDatagram(action, path, properties);
    platform::sendUevent(datagram.data(), datagram.size());
}

void sendBlock(const std::string& action, const char* path, const char* name, const char* type) {
    send(action, path,
         {"SUBSYSTEM=block", "MAJOR=179", std::string("DEVNAME=") + name, std::string("DEVTYPE=") + type});
}

void sendSwitch(const char* path, const char* name, int state) {
    send("change", path,
         {"SUBSYSTEM=switch", std::string("SWITCH_NAME=") + name, "SWITCH_STATE=" + std::to_string(state)});
}

// Line-out wins when both flags are set: the switch reads 2, and pulling the line-out cable brings
// it back to 1 if headphones are still plugged.
int headsetState(const BoardState& s) {
    if (s.lineOut) return 2;
    return s.headphones ? 1 : 0;
}

// Returns false so that a caller can report and leave in one statement; a null error just drops
// the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// "percent [charging|discharging]"
bool parseBattery(const std::vector<std::string>& a, BoardState& s, std::string* error) {
    if (a.empty() || a.size() > 2) return fail(error, "battery takes PCT [charging]");
    char* end = nullptr;
    long percent = std::strtol(a[0].c_str(), &end, 10);
    // The end pointer rejects trailing text such as "80%". An empty string needs its own test
    // because strtol stops at its NUL and looks successful. A number too large for long is clamped
    // and then fails the range check.
    if (a[0].empty() || *end != '\0' || percent < 0 || percent > 100)
        return fail(error, "battery level must be a number from 0 to 100, not \"" + a[0] + "\"");
    // Leaving out the second argument means discharging, so "battery 50" also ends charging.
    bool charging = false;
    if (a.size() == 2) {
        if (a[1] == "charging")
            charging = true;
        else if (a[1] != "discharging")
            return fail(error, "battery state must be charging or discharging, not \"" + a[1] + "\"");
    }
    // Both arguments have been checked by now, so a refused event leaves the old battery state
    // whole.
    s.batteryPercent = int(percent);
    s.charging = charging;
    return true;
}

}  // namespace

platform::VirtualBoardOptions BoardState::options() const {
    VirtualBoardOptions o;
    // The board state knows only card or no card, so a card is set up as partitioned. Fields not
    // set here keep the defaults of VirtualBoardOptions.
    o.card = card ? VirtualBoardOptions::PARTITIONED_CARD : VirtualBoardOptions::NO_CARD;
    o.usbStorage = usbStick;
    o.headset = headsetState(*this);
    o.spdifPlugged = spdif;
    o.usbHostConnected = usbComputer;
    o.usbDac = usbDac;
    o.batteryStatus = batteryStatus();
    o.batteryCapacity = batteryPercent;
    return o;
}

std::string BoardState::batteryStatus() const {
    if (!charging) return "Discharging";
    // "Full" needs the charger: 100 percent while charging is "Full", 100 percent without it is
    // "Discharging".
    return batteryPercent >= 100 ? "Full" : "Charging";
}

const std::vector<HardwareEvent>& hardwareEvents() {
    // applyHardwareEvent() checks names against this list, so a new event needs a row here and a
    // branch there. A row without a branch would be accepted and do nothing.
    static const std::vector<HardwareEvent> events = {
        {"card-in", "", "insert the memory card"},
        {"card-out", "", "remove the memory card"},
        {"headset-in", "", "plug headphones"},
        {"headset-out", "", "pull the headphones"},
        {"lineout-in", "", "plug a line-out cable"},
        {"lineout-out", "", "pull the line-out cable"},
        {"spdif-in", "", "plug the S/PDIF cable"},
        {"spdif-out", "", "pull the S/PDIF cable"},
        {"usb-pc-in", "", "connect a computer to the USB port"},
        {"usb-pc-out", "", "disconnect the computer"},
        {"usb-dac-in", "", "attach a USB DAC to the OTG port"},
        {"usb-dac-out", "", "detach the USB DAC"},
        {"stick-in", "", "attach a USB stick to the OTG port"},
        {"stick-out", "", "detach the USB stick"},
        {"battery", "PCT [charging]", "set the battery level (0..100) and whether it charges"},
    };
    return events;
}

std::string ueventDatagram(const std::string& action, const std::string& devicePath,
                           const std::vector<std::string>& properties) {
    // For a headset change the strings are "change@/devices/virtual/switch/h2w", "ACTION=change",
    // "DEVPATH=/devices/virtual/switch/h2w", then the caller's properties in their given order.
    std::string d = action + "@" + devicePath;
    // Each NUL is pushed as a character, since appending a C string would stop before it.
    d.push_back('\0');
    for (const std::string& p : {"ACTION=" + action, "DEVPATH=" + devicePath}) {
        d += p;
        d.push_back('\0');
    }
    for (const std::string& p : properties) {
        d += p;
        d.push_back('\0');
    }
    return d;
}

bool applyHardwareEvent(const std::string& name, const std::vector<std::string>& a, BoardState& s,
                        std::string* error) {
    // Handled ahead of the list check because it is the one event with arguments; the others are
    // refused below if given any.
    if (name == "battery") {
        if (!parseBattery(a, s, error)) return false;
        VirtualBoard::setBattery(s.batteryStatus(), s.batteryPercent);
        send(
            "change", kBattery,
            {"SUBSYSTEM=power_supply", "POWER_SUPPLY_NAME=rk-bat", "POWER_SUPPLY_STATUS=" + s.batteryStatus(),
             "POWER_SUPPLY_CAPACITY=" + std::to_string(s.batteryPercent)});
        return true;
    }
    bool known = false;
    for (const HardwareEvent& e : hardwareEvents()) known = known || name == e.name;
    if (!known) return fail(error, "unknown event \"" + name + "\"");
    if (!a.empty()) return fail(error, "event " + name + " takes no arguments");

    if (name == "card-in") {
        // Tested before anything changes, so a refused event alters neither state nor nodes and
        // sends no uevent.
        if (s.card) return fail(error, "a card is already in the slot");
        s.card = true;
        // Takes the default identification, the same that options() leaves in place, so a card put
        // back in has the identity it had at power-on.
        VirtualBoardOptions defaults;
        VirtualBoard::insertCard(VirtualBoardOptions::PARTITIONED_CARD, defaults.cardId,
                                 defaults.cardFileSystem);
        // The disk first, then its partition, as the MMC core announces them.
        sendBlock("add", kCardHost, "mmcblk1", "disk");
        sendBlock("add", kCardPartition, "mmcblk1p1", "partition");
    } else if (name == "card-out") {
        if (!s.card) return fail(error, "there is no card in the slot");
        s.card = false;
        VirtualBoard::removeCard();
        // Removal runs the other way round: the partition goes before the disk that contains it.
        sendBlock("remove", kCardPartition, "mmcblk1p1", "partition");
        sendBlock("remove", kCardHost, "mmcblk1", "disk");
    } else if (name == "headset-in" || name == "headset-out" || name == "lineout-in" ||
               name == "lineout-out") {
        // The prefix picks which flag to change and the suffix gives its value. Unlike card, DAC
        // and stick, repeating a plug event is not refused; it writes and sends the same state
        // again.
        bool in = name.ends_with("-in");
        (name.starts_with("headset") ? s.headphones : s.lineOut) = in;
        VirtualBoard::setHeadset(headsetState(s));
        // Sends the combined state, not the one cable's: pulling headphones while line-out is
        // plugged still reports 2.
        sendSwitch(kHeadsetSwitch, "h2w", headsetState(s));
    } else if (name == "spdif-in" || name == "spdif-out") {
        s.spdif = name == "spdif-in";
        VirtualBoard::setSpdifPlugged(s.spdif);
        sendSwitch(kSpdifSwitch, "spdif_cable", s.spdif ? 1 : 0);
    } else if (name == "usb-pc-in" || name == "usb-pc-out") {
        s.usbComputer = name == "usb-pc-in";
        VirtualBoard::setUsbHostConnected(s.usbComputer);
        send("change", kUsbGadget,
             {"SUBSYSTEM=android_usb", s.usbComputer ? "USB_STATE=CONFIGURED" : "USB_STATE=DISCONNECTED"});
    } else if (name == "usb-dac-in" || name == "usb-dac-out") {
        bool in = name == "usb-dac-in";
        if (in == s.usbDac)
            return fail(error, in ? "a USB DAC is already attached" : "no USB DAC is attached");
        s.usbDac = in;
        // This also settles the board, so the playback device exists before "add" goes out. After
        // a detach it remains if the fitted bridge still holds it in codec mode 2.
        VirtualBoard::setUsbDac(in);
        send(in ? "add" : "remove", kUsbDac, {"SUBSYSTEM=sound", "DEVNAME=snd/pcmC3D0p"});
    } else if (name == "stick-in" || name == "stick-out") {
        bool in = name == "stick-in";
        if (in == s.usbStick)
            return fail(error, in ? "a USB stick is already attached" : "no USB stick is attached");
        s.usbStick = in;
        // The node that changes is the sda1 marker, while the uevent names the stick's bsg device.
        VirtualBoard::setUsbStorage(in);
        send(in ? "add" : "remove", kUsbStick, {"SUBSYSTEM=bsg", "DEVNAME=bsg/3:0:0:0"});
    }
    return true;
}

}  // namespace velto::sim
