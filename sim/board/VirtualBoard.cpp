/*
 * Keeps the simulated board as ordinary files under the device root, so the files themselves are
 * the state that these functions share with whatever reads the nodes. create() unmounts leftovers,
 * writes the power-on values, then calls the same setters that later move one cable or card at a
 * time. Removable storage appears and disappears with its marker file, while the folder holding
 * its files stays. settle() works out the playback device from codec_mode and two marker files, so
 * create() writes those nodes before the setUsbDac() call that runs it.
 */
#include "sim/board/VirtualBoard.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "platform/os/Shell.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The two board markers are tested only for existence, so they are written empty.
constexpr const char* kBridgeFittedMarker = "/sim/board/audio_bridge";
constexpr const char* kUsbDacMarker = "/sim/board/usb_dac";
constexpr const char* kMountTable = "/sim/mounts";
constexpr const char* kCardIdNode = "/sys/block/mmcblk1/device/cid";

// Parent folders come first because ofstream creates only the file itself. Errors are not
// reported: if the folder or file cannot be made, the node simply stays unwritten.
void put(const char* devicePathText, const std::string& text) {
    std::string host = devicePath(devicePathText);
    std::error_code ec;
    fs::create_directories(fs::path(host).parent_path(), ec);
    std::ofstream(host, std::ios::binary | std::ios::trunc) << text;
}

void makeFolder(const char* devicePathText) {
    std::error_code ec;
    fs::create_directories(devicePath(devicePathText), ec);
}

// Removing a path that does not exist is no error here, so callers drop nodes without testing for
// them first.
void drop(const char* devicePathText) {
    std::error_code ec;
    fs::remove(devicePath(devicePathText), ec);
}

// Writes a marker such as "fs=vfat" and "source=/sim/volumes/card1" on two lines; mountPointOf()
// reads the second. An existing files folder keeps its contents.
void volume(const char* device, const char* files, const std::string& fileSystem) {
    makeFolder(files);
    put(device, "fs=" + fileSystem + "\nsource=" + files + "\n");
}

// The board's power-on values. Codec and switch nodes print a line end;
// the firmware only parses the leading number.
struct Node {
    const char* path;
    const char* text;
};
// Cable, battery and storage nodes are absent here because create() writes them through their
// setters after this list.
constexpr Node kDefaults[] = {
    {"/sys/class/codec/codec_vol", "128\n"},
    {"/sys/class/codec/codec_diff", "0\n"},
    {"/sys/class/codec/codec_mute", "0\n"},
    {"/sys/class/codec/line_mute", "0\n"},
    {"/sys/class/codec/codec_filt", "1\n"},
    {"/sys/class/codec/codec_gain", "1\n"},
    {"/sys/class/codec/codec_mode", "1\n"},
    {"/sys/class/codec/codec_power", "1\n"},
    {"/sys/devices/backlight.29/backlight/rk28_bl/brightness", "150\n"},
    {"/sys/rk818/bootmode", "0\n"},
    {"/sys/devices/system/cpu/cpu0/cpufreq/scaling_min_freq", "216000\n"},
    {"/sys/devices/system/cpu/cpu0/cpufreq/scaling_max_freq", "816000\n"},
    {"/sys/class/android_usb/f_mass_storage/lun/file", ""},
    {"/sys/class/android_usb/f_mass_storage/lun1/file", ""},
    // The wake-lock nodes the player and the now-playing list write from boot.
    {"/sys/power/wake_lock", ""},
    {"/sys/power/wake_unlock", ""},
};

std::string number(int value) {
    return std::to_string(value) + "\n";
}

// A power-on finds nothing mounted: what a previous run left mounted goes
// back to its files folder, newest mount first.
void unmountEverything() {
    std::vector<std::string> directories;
    std::ifstream in(devicePath(kMountTable));
    std::string line;
    // Each line holds the device, a tab, then the mount folder; lines with fewer than two fields
    // are skipped. The table is read to its end before the first umount, so the loop does not
    // depend on it staying unchanged.
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string dev, dir;
        if (std::getline(fields, dev, '\t') && std::getline(fields, dir, '\t')) directories.push_back(dir);
    }
    // Reverse order matters for nested mounts: a volume mounted inside another one has to go
    // before the outer one.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it)
        simshell::run("umount " + shellQuote(*it), false);
}

}  // namespace

int VirtualBoard::create(const VirtualBoardOptions& o) {
    if (isBoard()) return 0;
    // Has to run while the markers and mount table of the earlier run are still in place, before
    // volumes are rewritten below.
    unmountEverything();
    for (const Node& n : kDefaults) put(n.path, n.text);
    setHeadset(o.headset);
    setSpdifPlugged(o.spdifPlugged);
    setUsbHostConnected(o.usbHostConnected);
    setBattery(o.batteryStatus, o.batteryCapacity);
    setAudioBridge(o.audioBridge);
    makeFolder("/dev/snd");
    // Clears a device left by an earlier run. codec_mode was just reset to 1, so the settle()
    // inside setUsbDac() brings it back only when a DAC is attached.
    drop(kBridgePlaybackDevice);
    setUsbDac(o.usbDac);

    for (const char* folder : {"/mnt/media_rw", "/mnt/usb_storage", "/data/media/0", "/cache/recovery",
                               "/dev/graphics", "/dev/input"})
        makeFolder(folder);
    volume(kInternalPartition, kInternalFiles, "vfat");
    put(kInternalPlatform, "");
    if (o.card == VirtualBoardOptions::NO_CARD)
        removeCard();
    else
        insertCard(o.card, o.cardId, o.cardFileSystem);
    setUsbStorage(o.usbStorage);

    // The partition marker and the /data/media/0 folder both exist by now. A failed mount returns
    // 0 with the nodes already written, so 0 does not mean that nothing changed.
    if (o.mountInternalStorage) {
        simshell::Result r = simshell::run(
            "mount -t vfat " + shellQuote(kInternalPartition) + " " + shellQuote("/data/media/0"), false);
        if (r.status != 0) return 0;
    }
    return 1;
}

void VirtualBoard::setHeadset(int state) {
    put("/sys/class/switch/h2w/state", number(state));
}

void VirtualBoard::setSpdifPlugged(bool plugged) {
    // Both switches follow the one cable: the firmware polls the first, the
    // kernel's hot-plug events carry the second.
    put("/sys/class/switch/spif_h2w/state", number(plugged ? 1 : 0));
    put("/sys/class/switch/spdif_cable/state", number(plugged ? 1 : 0));
}

void VirtualBoard::setUsbHostConnected(bool connected) {
    put("/sys/class/android_usb/android0/state", connected ? "CONFIGURED\n" : "DISCONNECTED\n");
}

void VirtualBoard::setBattery(const std::string& status, int capacity) {
    put("/sys/class/power_supply/BATTERY/status", status + "\n");
    put("/sys/class/power_supply/BATTERY/capacity", number(capacity));
}

void VirtualBoard::insertCard(VirtualBoardOptions::Card card, const std::string& cardId,
                              const std::string& fileSystem) {
    // Without this, replacing a partitioned card by a bare one would leave the old mmcblk1p1
    // marker behind. It also makes NO_CARD act as a plain removal.
    removeCard();
    if (card == VirtualBoardOptions::NO_CARD) return;
    // A card always shows its whole disk; a partitioned one adds the partition.
    volume(kCardDisk, kCardFiles, fileSystem);
    put(kCardDiskPlatform, "");
    if (card == VirtualBoardOptions::PARTITIONED_CARD) {
        // Disk and partition name the same files folder, so either device leads to the same
        // contents.
        volume(kCardPartition, kCardFiles, fileSystem);
        put(kCardPartitionPlatform, "");
    }
    put(kCardIdNode, cardId + "\n");
}

// Deletes markers only. The card's files stay for the next insertion, and the mount table is not
// touched, so mountPointOf() still gives the mount folder until the volume is unmounted.
void VirtualBoard::removeCard() {
    for (const char* p : {kCardPartition, kCardDisk, kCardPartitionPlatform, kCardDiskPlatform, kCardIdNode})
        drop(p);
}

void VirtualBoard::setUsbStorage(bool present) {
    if (present)
        volume(kUsbPartition, kUsbFiles, "vfat");
    else
        drop(kUsbPartition);
}

void VirtualBoard::setAudioBridge(bool fitted) {
    if (fitted)
        put(kBridgeFittedMarker, "");
    else
        drop(kBridgeFittedMarker);
}

void VirtualBoard::setUsbDac(bool attached) {
    if (attached)
        put(kUsbDacMarker, "");
    else
        drop(kUsbDacMarker);
    // Settling at once makes the device appear or vanish with the DAC. setAudioBridge() does not
    // do this, so its change shows at the next settle().
    settle();
}

void VirtualBoard::settle() {
    // rfind with position 0 looks at the first character only: "2\n" matches, while "1\n" and a
    // missing node do not.
    bool bridgeMode = readNode("/sys/class/codec/codec_mode").rfind('2', 0) == 0;
    if ((bridgeMode && exists(kBridgeFittedMarker)) || exists(kUsbDacMarker)) {
        // An existing device is left alone, so repeated calls do not truncate it.
        if (!exists(kBridgePlaybackDevice)) put(kBridgePlaybackDevice, "");
    } else {
        drop(kBridgePlaybackDevice);
    }
}

std::string VirtualBoard::readNode(const char* devicePathText) {
    std::ifstream in(devicePath(devicePathText), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Strips one NUL at most and keeps a line end, so "1\n" followed by NUL reads as "1\n".
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

bool VirtualBoard::exists(const char* devicePathText) {
    std::error_code ec;
    return fs::exists(devicePath(devicePathText), ec);
}

void VirtualBoard::writeNode(const char* devicePathText, const std::string& text) {
    put(devicePathText, text);
}

// The mount table wins over the marker, and its first matching line is used.
std::string VirtualBoard::mountPointOf(const char* device) {
    std::ifstream in(devicePath(kMountTable));
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string dev, dir;
        if (std::getline(fields, dev, '\t') && std::getline(fields, dir, '\t') && dev == device) return dir;
    }
    std::ifstream marker(devicePath(device));
    while (std::getline(marker, line)) {
        // "source=" is seven characters long, so "source=/sim/volumes/usb1" yields
        // "/sim/volumes/usb1".
        if (line.rfind("source=", 0) == 0) return line.substr(7);
    }
    return {};
}

}  // namespace platform
