// Storage present at start-up or after an arrival: mounts and presence flags.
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

constexpr size_t kCidBufferSize = 64;
constexpr size_t kCidLength = 32;

struct CardRow {
    const char* device;
    const char* platformPath;
    bool setsCardState;
};

}  // namespace

void DeviceManager::initHotplugDeviceStatus() {
    mDeviceState[DEVICE_INTERNAL_STORAGE] = 1;

    auto mountCard = [this](const CardRow& row) {
        if (!fileExists(row.platformPath)) return false;
        callMount(row.device, kCardMountPoint);
        if (row.setsCardState) mDeviceState[DEVICE_SDCARD] = 1;
        return true;
    };
    // First slot: the partition when the card has one, else the whole card.
    if (fileExists("/dev/block/mmcblk1p1")) {
        mountCard({"/dev/block/mmcblk1p1", "/dev/block/platform/ff0c0000.rksdmmc/mmcblk1p1", true});
    } else if (fileExists("/dev/block/mmcblk1")) {
        mountCard({"/dev/block/mmcblk1", "/dev/block/platform/ff0c0000.rksdmmc/mmcblk1", true});
    }
    // Boards whose card sits on the second controller.
    if (fileExists("/dev/block/mmcblk2p1")) {
        if (!mountCard({"/dev/block/mmcblk2p1", "/dev/block/platform/ff0c0000.rksdmmc/mmcblk2p1", true}))
            mountCard({"/dev/block/mmcblk2p1", "/dev/block/platform/10218000.rksdmmc/mmcblk2p1", false});
    } else if (fileExists("/dev/block/mmcblk2")) {
        mountCard({"/dev/block/mmcblk2", "/dev/block/platform/ff0c0000.rksdmmc/mmcblk2", true});
    }

    char cid[kCidBufferSize];
    getSDCARD1Cid(cid);
    char known[kCidBufferSize] = {};
    if (mNote) mNote->getText(kNoteSdcard1Cid, known, sizeof known);
    if (std::strcmp(cid, known) != 0) {
        VLOGI("memory card changed: %s", cid);
        mLibraryRefresh = true;
    }
    if (mNote) mNote->setText(kNoteSdcard1Cid, cid);

    if (fileExists("/dev/block/sda1")) {
        callMount("/dev/block/sda1", kUsbStorageMountPoint);
        mDeviceState[DEVICE_USB_STORAGE] = 1;
    } else if (fileExists("/dev/block/sda")) {
        callMount("/dev/block/sda", kUsbStorageMountPoint);
        mDeviceState[DEVICE_USB_STORAGE] = 1;
    }
}

int DeviceManager::getSDCARD1Cid(char* buffer) {
    std::memset(buffer, 0, kCidBufferSize);
    int fd = ::open(platform::devicePath(kCardIdNode).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::strcpy(buffer, "null");
        return -1;
    }
    // The last byte stays NUL, so the text is terminated whatever the node holds.
    ssize_t n = ::read(fd, buffer, kCidBufferSize - 1);
    ::close(fd);
    // Only the 32 digits identify the card; the line end after them does not.
    if (n > static_cast<ssize_t>(kCidLength)) buffer[kCidLength] = '\0';
    if (n < 0) buffer[0] = '\0';
    return 1;
}

}  // namespace velto
