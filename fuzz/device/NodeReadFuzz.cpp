// One node text, read through every reader of the device manager: the
// numeric nodes, the battery and USB state texts and the card identification.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/DeviceManager.h"
#include "fuzz/FuzzTempDir.h"
#include "platform/os/DeviceRoot.h"

namespace {

const std::string& fuzzRoot() {
    static const std::string root = [] {
        const std::string& r = fuzzdir::make("device");
        platform::setDeviceRoot(r);
        for (const char* d : {"/sys", "/sys/block", "/sys/block/mmcblk1", "/sys/block/mmcblk1/device",
                              "/sys/class", "/sys/class/power_supply", "/sys/class/power_supply/BATTERY",
                              "/sys/class/android_usb", "/sys/class/android_usb/android0"})
            mkdir((r + d).c_str(), 0755);
        return r;
    }();
    return root;
}

void put(const char* node, const uint8_t* data, size_t size) {
    FILE* f = std::fopen((fuzzRoot() + node).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzRoot();
    static velto::DeviceManager dm;
    put(velto::DeviceManager::kBatteryCapacityNode, data, size);
    dm.getBatteryCapacity();
    put(velto::DeviceManager::kBatteryStatusNode, data, size);
    int status = dm.getBatteryStatus();
    if (status != 0 && status != 1 && status != 3 && status != 4) __builtin_trap();
    put(velto::DeviceManager::kUsbStateNode, data, size);
    dm.getUsbComputerConnectState();
    put(velto::DeviceManager::kCardIdNode, data, size);
    char cid[64 + 8];
    std::memset(cid, 0x55, sizeof cid);
    if (dm.getSDCARD1Cid(cid) != 1) __builtin_trap();
    // The text stays inside its 64 bytes and keeps at most the 32 digits
    // once the node held more than that.
    size_t length = strnlen(cid, 64);
    if (length >= 64) __builtin_trap();
    if (size > 32 && length > 32) __builtin_trap();
    for (size_t i = 64; i < sizeof cid; ++i)
        if (cid[i] != 0x55) __builtin_trap();
    return 0;
}
