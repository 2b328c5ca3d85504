#pragma once
// The one component that drives the player's hardware through small text
// nodes in sysfs and device-node tests. Every node is reached through the
// device root, so the same code runs on the board and on a virtual board.
#include <atomic>
#include <cstdint>
#include <functional>

#include "runtime/Object.h"
#include "runtime/TimingTask.h"

namespace velto {

class Note;
class DeviceManager;

// Polls the S/PDIF switch once a second on the timer thread and reports each
// plug and unplug once, as a device-change message.
class DeviceStateTimingTask : public TimingTask {
  public:
    explicit DeviceStateTimingTask(DeviceManager& owner) : mOwner(owner) {}
    int process(uint32_t now, uint32_t dueTime) override;

    void setLastReported(bool plugged) { mSpdifPlugged.store(plugged, std::memory_order_relaxed); }
    bool lastReported() const { return mSpdifPlugged.load(std::memory_order_relaxed); }

  private:
    DeviceManager& mOwner;
    std::atomic<bool> mSpdifPlugged{false};
};

// Slots of getDeviceState.
enum DeviceStateIndex {
    DEVICE_SDCARD = 0,
    DEVICE_INTERNAL_STORAGE = 1,
    DEVICE_USB_STORAGE = 2,
    DEVICE_USB_AUDIO = 3,
    DEVICE_SPDIF = 4,
    DEVICE_STATE_COUNT = 5,
};

// Codec modes written to codec_mode.
enum CodecMode { CODEC_MODE_SOC = 1, CODEC_MODE_USB_HOST_BRIDGE = 2, CODEC_MODE_USB_DAC = 3 };

class DeviceManager : public Object {
  public:
    static constexpr const char* kCodecVolNode = "/sys/class/codec/codec_vol";
    static constexpr const char* kCodecDiffNode = "/sys/class/codec/codec_diff";
    static constexpr const char* kCodecMuteNode = "/sys/class/codec/codec_mute";
    static constexpr const char* kLineMuteNode = "/sys/class/codec/line_mute";
    static constexpr const char* kCodecModeNode = "/sys/class/codec/codec_mode";
    static constexpr const char* kHeadsetNode = "/sys/class/switch/h2w/state";
    static constexpr const char* kSpdifNode = "/sys/class/switch/spif_h2w/state";
    static constexpr const char* kBridgePlaybackDevice = "/dev/snd/pcmC3D0p";
    static constexpr const char* kCodecFiltNode = "/sys/class/codec/codec_filt";
    static constexpr const char* kCodecGainNode = "/sys/class/codec/codec_gain";
    static constexpr const char* kCodecPowerNode = "/sys/class/codec/codec_power";
    static constexpr const char* kUsbStateNode = "/sys/class/android_usb/android0/state";
    static constexpr const char* kLunNode = "/sys/class/android_usb/f_mass_storage/lun/file";
    static constexpr const char* kLun1Node = "/sys/class/android_usb/f_mass_storage/lun1/file";
    static constexpr const char* kBatteryStatusNode = "/sys/class/power_supply/BATTERY/status";
    static constexpr const char* kBatteryCapacityNode = "/sys/class/power_supply/BATTERY/capacity";
    static constexpr const char* kBacklightNode = "/sys/devices/backlight.29/backlight/rk28_bl/brightness";
    static constexpr const char* kBootModeNode = "/sys/rk818/bootmode";
    static constexpr const char* kCpuMinFreqNode = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_min_freq";
    static constexpr const char* kCpuMaxFreqNode = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_max_freq";
    static constexpr const char* kCardIdNode = "/sys/block/mmcblk1/device/cid";
    static constexpr const char* kCardMountPoint = "/mnt/media_rw";
    static constexpr const char* kUsbStorageMountPoint = "/mnt/usb_storage";
    static constexpr const char* kInternalStorage = "/data/media/0";
    static constexpr const char* kInternalPartition = "/dev/block/mmcblk0p1";
    static constexpr const char* kMountTable = "/proc/mounts";

    // USB connection modes.
    enum UsbMode { USB_MASS_STORAGE = 1, USB_DAC = 2, USB_DEBUG = 3 };

    DeviceManager();
    ~DeviceManager() override;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Generic node access.
    int getDeviceValue(const char* path);
    bool setDeviceValue(const char* path, int value);
    bool fileExists(const char* path);
    // Whether a file system is mounted on the directory, by the kernel's
    // mount table. -1 when the table cannot be read.
    int isMountPoint(const char* directory);

    // Audio.
    void setVolume(int volume);
    void setLineOutVolume(int volume);
    void _setVolume();
    int getVolume() const { return mVolume; }
    void setBalance(int balance);
    int getBalance() const { return mBalance; }
    void setMute(int lineMute, int codecMute);
    int setCodecMode(int mode);
    int getCodecMode() const { return mCodecMode; }
    bool setUSBJackMuxHostXMOS();
    int getHeadsetState();
    int getSpdifState();
    // Line-out is plugged when the headset switch reads 2 or 3.
    bool isLineOut();

    void setDigitalFilter(int value);
    void setGain(int value);
    int getDigitalFilter() const { return mDigitalFilter; }
    int getGain() const { return mGain; }
    void setCodecPower(int value);

    // USB port.
    void setUSBComputerConnectionMode(int mode);
    int getUSBComputerConnectionMode() const { return mUsbConnectionMode; }
    bool getUsbComputerConnectState();
    void initUsbComputerLun();
    void exitUsbComputerLun();

    // Storage.
    void initHotplugDeviceStatus();
    int getDeviceState(int index) const;
    void setDeviceState(int index, int value);
    // buffer holds 64 bytes. 1, or -1 with "null" when there is no card.
    int getSDCARD1Cid(char* buffer);
    // Set when the card in the first slot is not the one of the last start
    // (or was added or taken out): the library must be rescanned.
    bool libraryRefreshRequested() const { return mLibraryRefresh; }
    void clearLibraryRefreshRequest() { mLibraryRefresh = false; }

    // Battery, backlight, system.
    int getBatteryStatus();
    int getBatteryCapacity();
    void setBacklightBrightness(int level);
    void turnOnBacklight();
    int getBacklightBrightness() const { return mBacklightBrightness; }
    void setBootMode(int value);
    void setCpuFreq(int minKHz, int maxKHz);
    void initDevice();

    // The S/PDIF poll and the manager it runs on; none means the desktop's.
    DeviceStateTimingTask& stateTask() { return mStateTask; }
    void setTimingTaskManger(TimingTaskManger* manager) { mTaskManager = manager; }
    // Stops a running library scan before storage goes to the computer
    // (the application wires it to the media scanner).
    void setScanStopper(std::function<void()> stopScan) { mStopScan = std::move(stopScan); }

    // Where volume, balance and the like are persisted; none keeps them in memory only.
    void setNote(Note* note) { mNote = note; }
    Note* note() const { return mNote; }

    // The waits of the codec switch-over; a virtual board replaces them so
    // a test can play out seconds of hardware timing at once.
    using SleepFunction = std::function<void(int ms)>;
    void setSleepFunction(SleepFunction sleep) { mSleep = std::move(sleep); }

  private:
    void wait(int ms);
    void storeNote(const char* key, int value);
    int loadNote(const char* key, int fallback);
    void enterDebugMode();
    // Unmounts what the computer is about to get; false for a volume that
    // is still mounted afterwards and so must not be exported.
    bool unmountForExport(const char* mountPoint);
    TimingTaskManger& taskManager();
    // The bridge is up when the codec already reads mode 2 and its playback node exists.
    bool isHostBridgeReady();

    int mDeviceState[DEVICE_STATE_COUNT] = {};
    DeviceStateTimingTask mStateTask;
    int mVolume = 128;
    int mBalance = 0;
    int mDigitalFilter = 0;
    int mGain = 1;
    int mUsbConnectionMode = 1;
    int mCodecMode = 0;
    int mBacklightBrightness = 0;

    Note* mNote = nullptr;
    SleepFunction mSleep;
    std::function<void()> mStopScan;
    TimingTaskManger* mTaskManager = nullptr;
    bool mTaskAdded = false;
    bool mLibraryRefresh = false;
};

}  // namespace velto
