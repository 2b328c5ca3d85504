// The USB port: connection modes, and lending the storage to a computer.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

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

void DeviceManager::releaseExportedStorage(bool cardExported) {
    // A volume the player still has mounted must not be written by the
    // computer at the same time: that corrupts its file system. Scanning
    // keeps files open on it, so the scan ends first.
    if (mStopScan) mStopScan();
    callShell("sync");
    std::string internal = "umount " + shellQuote(kInternalStorage);
    callShell(internal.c_str());
    if (cardExported) {
        std::string card = "umount " + shellQuote(kCardMountPoint);
        callShell(card.c_str());
        mDeviceState[DEVICE_SDCARD] = 0;
    }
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
    releaseExportedStorage(cardExported);
    for (int i = 0; i < count; ++i) callShell(rows[i]->command);
}

void DeviceManager::exitUsbComputerLun() {
    std::string lun = "echo '' > " + shellQuote(kLunNode);
    std::string lun1 = "echo '' > " + shellQuote(kLun1Node);
    callShell(lun.c_str());
    callShell(lun1.c_str());
    wait(100);
    initHotplugDeviceStatus();
}

}  // namespace velto
