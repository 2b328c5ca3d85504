#pragma once
// The one component that drives the player's hardware through small text
// nodes in sysfs and device-node tests. Every node is reached through the
// device root, so the same code runs on the board and on a virtual board.
#include <functional>

#include "runtime/Object.h"

namespace velto {

class Note;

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

    DeviceManager() = default;
    ~DeviceManager() override = default;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Generic node access.
    int getDeviceValue(const char* path);
    bool setDeviceValue(const char* path, int value);
    bool fileExists(const char* path);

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

    int getDeviceState(int index) const;
    void setDeviceState(int index, int value);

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
    // The bridge is up when the codec already reads mode 2 and its playback node exists.
    bool isHostBridgeReady();

    int mDeviceState[DEVICE_STATE_COUNT] = {};
    int mVolume = 128;
    int mBalance = 0;
    int mDigitalFilter = 0;
    int mGain = 1;
    int mUsbConnectionMode = 1;
    int mCodecMode = 0;
    int mBacklightBrightness = 0;

    Note* mNote = nullptr;
    SleepFunction mSleep;
};

}  // namespace velto
