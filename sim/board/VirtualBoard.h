#pragma once
// The virtual board: under the current device root, every sysfs node, block
// device marker and mount point the firmware's device control reads or
// writes, holding what the board shows after power-on. The simulator front
// end and the tests build it, then move its switches (cables, cards, USB
// host) the way a user would handle the real player.
//
// Storage follows the shell interpreter's convention: a block device is a
// marker file naming its file system and the folder holding its files.
#include <string>

namespace platform {

struct VirtualBoardOptions {
    // Memory card in the first slot: partitioned (mmcblk1p1) or a bare
    // volume (mmcblk1), or no card at all.
    enum Card { NO_CARD, PARTITIONED_CARD, UNPARTITIONED_CARD };
    Card card = PARTITIONED_CARD;
    std::string cardFileSystem = "vfat";
    // 32 hexadecimal digits, as the MMC core prints them.
    std::string cardId = "035344534430324780a3c6b1b3010000";
    bool usbStorage = false;  // a stick on the OTG port (sda1)
    int headset = 0;          // switch state: 0 none, 1 headphones, 2 or 3 line-out
    bool spdifPlugged = false;
    bool usbHostConnected = false;
    // The USB audio bridge answers codec mode 2 with its playback device
    // (see VirtualBoard::settle).
    bool audioBridge = true;
    bool usbDac = false;  // a USB DAC on the OTG port
    std::string batteryStatus = "Discharging";
    int batteryCapacity = 80;
    // Mount the internal partition at /data/media/0 as the board's boot does.
    bool mountInternalStorage = true;
};

class VirtualBoard {
  public:
    // Device paths of the board's storage.
    static constexpr const char* kCardPartition = "/dev/block/mmcblk1p1";
    static constexpr const char* kCardDisk = "/dev/block/mmcblk1";
    static constexpr const char* kCardPartitionPlatform = "/dev/block/platform/ff0c0000.rksdmmc/mmcblk1p1";
    static constexpr const char* kCardDiskPlatform = "/dev/block/platform/ff0c0000.rksdmmc/mmcblk1";
    static constexpr const char* kInternalPartition = "/dev/block/mmcblk0p1";
    static constexpr const char* kInternalPlatform = "/dev/block/platform/ff0f0000.rksdmmc/mmcblk0p1";
    static constexpr const char* kUsbPartition = "/dev/block/sda1";
    // Folders that hold each volume's files while it is not mounted.
    static constexpr const char* kCardFiles = "/sim/volumes/card1";
    static constexpr const char* kInternalFiles = "/sim/volumes/internal";
    static constexpr const char* kUsbFiles = "/sim/volumes/usb1";
    static constexpr const char* kBridgePlaybackDevice = "/dev/snd/pcmC3D0p";

    // Builds the board under the current device root, as it is at power-on:
    // whatever an earlier run left mounted is unmounted first, the files on
    // the volumes stay. Refuses (returns 0) on the board itself, where these
    // nodes belong to the kernel. 1 on success.
    static int create(const VirtualBoardOptions& options = {});

    // Cables and media, as a user would handle them.
    static void setHeadset(int state);
    static void setSpdifPlugged(bool plugged);
    static void setUsbHostConnected(bool connected);
    static void setBattery(const std::string& status, int capacity);
    // Puts a card into the first slot (replacing any) or takes it out,
    // along with its identification node.
    static void insertCard(VirtualBoardOptions::Card card, const std::string& cardId,
                           const std::string& fileSystem = "vfat");
    static void removeCard();
    static void setUsbStorage(bool present);

    // What the hardware does by itself after a node write: the audio bridge
    // brings up its playback device while codec_mode reads 2 and drops it
    // otherwise. The simulator calls this from its clock; tests from the
    // device manager's waits.
    static void settle();
    static void setAudioBridge(bool fitted);
    // A USB DAC on the OTG port shows up as the same ALSA card whatever the
    // codec mode.
    static void setUsbDac(bool attached);

    // The text of a node without the NUL the firmware writes after each
    // value; empty when missing.
    static std::string readNode(const char* devicePath);
    static bool exists(const char* devicePath);
    // Writes a node as the kernel would show it (no NUL).
    static void writeNode(const char* devicePath, const std::string& text);
    // Device path where a block device's volume sits now: its mount point
    // when mounted, else its files folder; empty when unknown.
    static std::string mountPointOf(const char* device);
};

}  // namespace platform
