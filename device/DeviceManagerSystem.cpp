// Battery, backlight, boot mode, processor clock, the start-up sequence and
// the S/PDIF poll.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "device/DeviceManager.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Desktop.h"
#include "runtime/KernelListener.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"

namespace velto {

namespace {

constexpr int kDefaultVolume = 165;
constexpr int kDefaultBrightness = 70;
constexpr int kCpuFloorKHz = 216000;
constexpr int kCpuCeilingKHz = 816000;
constexpr int kStatePollMs = 1000;

bool startsWith(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Runs on each poll that initDevice sets up. It compares the switch with the last reported state
// and posts only on a change, so a cable left in gives one arrival message rather than one per
// poll.
int DeviceStateTimingTask::process(uint32_t, uint32_t) {
    // An unreadable switch counts as plugged, as it does at start-up.
    bool plugged = mOwner.getSpdifState() != 0;
    if (plugged == lastReported()) return 0;
    setLastReported(plugged);
    gMessageQueue().postMessage(nullptr, VM_DEVICECHANGE, plugged ? DBT_SPIF_ARRIVAL : DBT_SPIF_REMOVE, 0);
    return 0;
}

TimingTaskManger& DeviceManager::taskManager() {
    return mTaskManager ? *mTaskManager : gDesktop().timingTaskManger();
}

// Maps the kernel's status word to a code: 0 when the node can't be opened, is empty or says
// Unknown, 1 for Charging, 4 for Full, and 3 for any other word, such as Discharging. Only the
// prefix is compared, ignoring case, so a line end after the word does not matter.
int DeviceManager::getBatteryStatus() {
    int fd = ::open(platform::devicePath(kBatteryStatusNode).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0 || startsWith(text, "Unknown")) return 0;
    if (startsWith(text, "Charging")) return 1;
    if (startsWith(text, "Full")) return 4;
    return 3;
}

int DeviceManager::getBatteryCapacity() {
    return getDeviceValue(kBatteryCapacityNode);
}

void DeviceManager::setBacklightBrightness(int level) {
    level = std::clamp(level, 0, 100);
    // Levels 0 to 100 become node values 30 to 201, so level 0 still writes 30. Level 70 gives 70
    // * 171 / 100 = 119 in integer arithmetic, plus 30 is 149.
    setDeviceValue(kBacklightNode, 30 + level * 171 / 100);
    if (level != mBacklightBrightness) {
        mBacklightBrightness = level;
        storeNote(kNoteBright, level);
    }
}

void DeviceManager::turnOnBacklight() {
    // Loading into the field first lets setBacklightBrightness see no change, so a stored level
    // within 0 to 100 reaches the node without being written to the note again.
    mBacklightBrightness = loadNote(kNoteBright, mBacklightBrightness);
    setBacklightBrightness(mBacklightBrightness);
}

void DeviceManager::setBootMode(int value) {
    setDeviceValue(kBootModeNode, value);
}

void DeviceManager::setCpuFreq(int minKHz, int maxKHz) {
    int low = std::max(minKHz, kCpuFloorKHz);
    int high = std::min(maxKHz, kCpuCeilingKHz);
    // Limits that do not overlap leave the clock as it is: a minimum of 900000 against the ceiling
    // of 816000 returns before any write.
    if (low > high) return;
    // The floor goes down first so the kernel never sees min above max.
    setDeviceValue(kCpuMinFreqNode, kCpuFloorKHz);
    setDeviceValue(kCpuMaxFreqNode, high);
    setDeviceValue(kCpuMinFreqNode, low);
}

void DeviceManager::initDevice() {
    if (isLineOut()) {
        setLineOutVolume(loadNote(kNoteVolumeLineout, kDefaultVolume));
    } else {
        setVolume(loadNote(kNoteVolume, kDefaultVolume));
    }

    mBalance = loadNote(kNoteLrBalance, 0);
    mGain = loadNote(kNoteGain, 1);
    mDigitalFilter = loadNote(kNoteDigitalFilter, 1);
    setGain(mGain);

    // enterDebugMode leaves this field alone, so it is set here as setUSBComputerConnectionMode
    // would do.
    mUsbConnectionMode = USB_DEBUG;
    enterDebugMode();

    initHotplugDeviceStatus();
    setMute(1, 0);
    setBacklightBrightness(loadNote(kNoteBright, kDefaultBrightness));
    setCpuFreq(408000, 408000);

    // A cable already in at power-on is handled like one plugged later.
    if (getUsbComputerConnectState())
        gMessageQueue().postMessage(nullptr, VM_DEVICECHANGE, DBT_ANDROID_USB_CHANGE, 0);

    bool spdif = getSpdifState() != 0;
    mDeviceState[DEVICE_SPDIF] = spdif ? 1 : 0;
    // Gives the poll its starting point, so the first process call posts only if the cable has
    // moved since this read.
    mStateTask.setLastReported(spdif);

    setBootMode(1);

    mStateTask.setPeriod(kStatePollMs);
    taskManager().addTask(&mStateTask);
    mTaskAdded = true;
    mStateTask.start(TimingTask::PERIODIC);
}

}  // namespace velto
