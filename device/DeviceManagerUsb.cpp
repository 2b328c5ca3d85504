// The USB port: connection modes, and lending the storage to a computer.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "device/DeviceManager.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/Note.h"
#include "runtime/Shell.h"

namespace velto {

namespace {

constexpr const char kDisconnected[] = "DISCONNECTED\n";

// One way of offering a block device on a mass-storage unit: the device and
// its platform path must both exist. A card leaves its mount point first.
struct LunRow {
    const char* device;
    const char* platformPath;
    const char* command;
    bool isCard;
};

constexpr LunRow kFirstSlotPartitioned[] = {
    {"/dev/block/mmcblk1p1", "/dev/block/platform/ff0c0000.rksdmmc/mmcblk1p1",
     "echo /dev/block/mmcblk1p1 > /sys/class/android_usb/f_mass_storage/lun/file", true},
    {"/dev/block/mmcblk1p1", "/dev/block/platform/ff0f0000.rksdmmc/mmcblk0p1",
     "echo /dev/block/mmcblk0p1 > /sys/class/android_usb/f_mass_storage/lun1/file", false},
};
constexpr LunRow kFirstSlotWhole[] = {
    {"/dev/block/mmcblk1", "/dev/block/platform/ff0c0000.rksdmmc/mmcblk1",
     "echo /dev/block/mmcblk1 > /sys/class/android_usb/f_mass_storage/lun/file", true},
    {"/dev/block/mmcblk1", "/dev/block/platform/ff0f0000.rksdmmc/mmcblk0p1",
     "echo /dev/block/mmcblk0p1 > /sys/class/android_usb/f_mass_storage/lun1/file", false},
};
constexpr LunRow kSecondControllerPartitioned[] = {
    {"/dev/block/mmcblk2p1", "/dev/block/platform/10214000.rksdmmc/mmcblk2p1",
     "echo /dev/block/mmcblk2p1 > /sys/class/android_usb/f_mass_storage/lun/file", true},
    {"/dev/block/mmcblk2p1", "/dev/block/platform/10218000.rksdmmc/mmcblk2p1",
     "echo /dev/block/mmcblk2p1 > /sys/class/android_usb/f_mass_storage/lun1/file", true},
};
constexpr LunRow kSecondControllerWhole[] = {
    {"/dev/block/mmcblk2", "/dev/block/platform/10214000.rksdmmc/mmcblk2",
     "echo /dev/block/mmcblk2 > /sys/class/android_usb/f_mass_storage/lun/file", true},
    {"/dev/block/mmcblk2", "/dev/block/platform/10218000.rksdmmc/mmcblk2",
     "echo /dev/block/mmcblk2 > /sys/class/android_usb/f_mass_storage/lun1/file", true},
};

}  // namespace

void DeviceManager::enterDebugMode() {
    VLOGI("set usb adb");
    callShell("openadb");
    mCodecMode = CODEC_MODE_SOC;
    wait(100);
    setDeviceValue(kCodecModeNode, CODEC_MODE_SOC);
    storeNote(kNoteUsbMode, USB_DEBUG);
}

void DeviceManager::setUSBComputerConnectionMode(int mode) {
    mUsbConnectionMode = mode;
    switch (mode) {
        case USB_MASS_STORAGE:
            VLOGI("set usb mass_storage");
            mCodecMode = CODEC_MODE_SOC;
            wait(100);
            setDeviceValue(kCodecModeNode, CODEC_MODE_SOC);
            storeNote(kNoteUsbMode, USB_MASS_STORAGE);
            break;
        case USB_DAC:
            VLOGI("set usb hifi");
            mCodecMode = CODEC_MODE_USB_DAC;
            setMute(-1, 1);
            wait(100);
            setDeviceValue(kCodecModeNode, CODEC_MODE_USB_DAC);
            _setVolume();
            break;
        case USB_DEBUG:
            enterDebugMode();
            break;
        default:
            break;
    }
}

bool DeviceManager::getUsbComputerConnectState() {
    int fd = ::open(platform::devicePath(kUsbStateNode).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[32] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    return std::strcmp(text, kDisconnected) != 0;
}

int DeviceManager::isMountPoint(const char* directory) {
    int fd = ::open(platform::devicePath(kMountTable).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string table;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) table.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0) return -1;
    // "device directory type options dump pass", one mount per line.
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        size_t first = table.find(' ', at);
        if (first < end) {
            size_t second = table.find(' ', first + 1);
            if (second > end) second = end;
            if (table.compare(first + 1, second - first - 1, directory) == 0) return 1;
        }
        at = end + 1;
    }
    return 0;
}

bool DeviceManager::unmountForExport(const char* mountPoint) {
    std::string command = "umount " + shellQuote(mountPoint);
    int result = callShell(command.c_str());
    // The table decides: umount also fails for a volume that was never
    // mounted, which is safe to lend; without a table only success counts.
    int mounted = isMountPoint(mountPoint);
    if (mounted == 0 || (mounted < 0 && result == 0)) return true;
    VLOGE("%s is still mounted, not offered to the computer", mountPoint);
    return false;
}

void DeviceManager::initUsbComputerLun() {
    auto applies = [this](const LunRow& row) {
        return fileExists(row.device) && fileExists(row.platformPath);
    };
    const LunRow* rows[4] = {};
    int count = 0;
    auto pick = [&](const LunRow(&group)[2]) {
        for (const LunRow& row : group)
            if (applies(row)) rows[count++] = &row;
    };
    pick(fileExists(kFirstSlotPartitioned[0].device) ? kFirstSlotPartitioned : kFirstSlotWhole);
    pick(fileExists(kSecondControllerPartitioned[0].device) ? kSecondControllerPartitioned
                                                            : kSecondControllerWhole);
    bool cardExported = false;
    for (int i = 0; i < count; ++i) cardExported = cardExported || rows[i]->isCard;

    // A volume the player still has mounted must not be written by the
    // computer at the same time: that corrupts its file system. Scanning
    // keeps files open on it, so the scan ends first.
    if (mStopScan) mStopScan();
    callShell("sync");
    bool internalFree = unmountForExport(kInternalStorage);
    bool cardFree = false;
    if (cardExported) {
        cardFree = unmountForExport(kCardMountPoint);
        if (cardFree) mDeviceState[DEVICE_SDCARD] = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!(rows[i]->isCard ? cardFree : internalFree)) continue;
        callShell(rows[i]->command);
    }
}

void DeviceManager::exitUsbComputerLun() {
    std::string lun = "echo '' > " + shellQuote(kLunNode);
    std::string lun1 = "echo '' > " + shellQuote(kLun1Node);
    callShell(lun.c_str());
    callShell(lun1.c_str());
    wait(100);
    // The internal partition left its mount point for the computer; the
    // player's own storage must be back before anything reads it.
    if (isMountPoint(kInternalStorage) != 1 && fileExists(kInternalPartition))
        callMount(kInternalPartition, kInternalStorage);
    initHotplugDeviceStatus();
}

}  // namespace velto
