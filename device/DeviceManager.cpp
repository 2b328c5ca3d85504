/*
 * Drives the audio codec and reads the jack switches by exchanging short decimal numbers with
 * device nodes. Volume and balance setters check the range, keep the value in a member, write the
 * node and store a note; a failed write does not undo the member or the note. Jack states are not
 * cached but read from the node on each call. Switching the codec to the USB host bridge is the
 * slow path: it changes the mode, then polls for the playback device and retries.
 */
#include "device/DeviceManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/Note.h"
#include "runtime/Time.h"

namespace velto {

namespace {

// Enough for any 32-bit number with its sign and a newline; longer content is cut off.
constexpr int kMaxReadBytes = 20;
constexpr int kXmosAttempts = 3;
constexpr int kXmosChecks = 6;

// Folds both directions into one non-negative number: -3 becomes 300, 3 stays 3, 0 stays 0. Within
// the range of -10 to 10 the two sides cannot collide.
int balanceCode(int balance) {
    return balance < 0 ? -balance * 100 : balance;
}

}  // namespace

DeviceManager::DeviceManager() : mStateTask(*this) {}

DeviceManager::~DeviceManager() {
    // The timer thread must not reach the poll of a manager that is gone.
    if (mTaskAdded) taskManager().removeTask(&mStateTask);
}

// Returns -1 when the node cannot be opened or read, and 0 when it is empty or does not start with
// a number. A node that really holds -1 looks the same as a failure.
int DeviceManager::getDeviceValue(const char* path) {
    std::string host = platform::devicePath(path);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buffer[kMaxReadBytes + 1] = {};
    ssize_t n = ::read(fd, buffer, kMaxReadBytes);
    ::close(fd);
    if (n < 0) return -1;
    if (n == 0) return 0;
    buffer[n] = '\0';
    return std::atoi(buffer);
}

bool DeviceManager::setDeviceValue(const char* path, int value) {
    std::string host = platform::devicePath(path);
    // Never created: a node the kernel does not offer must show up as a
    // failure here, on the board and on a virtual one alike.
    int fd = ::open(host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        VLOGE("can't open %s", path);
        return false;
    }
    VLOGV("%s <- %d", path, value);
    char text[16];
    int length = std::snprintf(text, sizeof text, "%d", value);
    // The codec driver expects the terminating NUL as part of the write.
    ssize_t written = ::write(fd, text, static_cast<size_t>(length) + 1);
    ::close(fd);
    // True only for a complete write: 128 must report 4 bytes, three digits and the NUL.
    return written == length + 1;
}

bool DeviceManager::fileExists(const char* path) {
    struct stat st;
    return ::stat(platform::devicePath(path).c_str(), &st) == 0;
}

void DeviceManager::wait(int ms) {
    if (mSleep)
        mSleep(ms);
    else
        sleepMs(static_cast<uint32_t>(ms));
}

// A value outside 0 to 255 is dropped whole: member, node and note all keep their old state.
void DeviceManager::setVolume(int volume) {
    if (volume < 0 || volume > 255) return;
    mVolume = volume;
    _setVolume();
    storeNote("system_volume", volume);
}

// Shares mVolume with setVolume, so getVolume returns whichever was set last, while the notes keep
// the two levels apart.
void DeviceManager::setLineOutVolume(int volume) {
    if (volume < 0 || volume > 255) return;
    mVolume = volume;
    // Line-out has no balance: the external amplifier gets both channels alike.
    setDeviceValue(kCodecVolNode, volume);
    storeNote("system_volume_lineout", volume);
}

// Sends the balance before the volume, both from the members, so a call also restores them after a
// mode change.
void DeviceManager::_setVolume() {
    if (mBalance >= -10 && mBalance <= 10) setDeviceValue(kCodecDiffNode, balanceCode(mBalance));
    int volume = mVolume < 0 ? 0 : (mVolume > 255 ? 255 : mVolume);
    setDeviceValue(kCodecVolNode, volume);
}

void DeviceManager::setBalance(int balance) {
    if (balance < -10 || balance > 10) return;
    mBalance = balance;
    // With line-out plugged the balance is only remembered and stored; the next _setVolume sends
    // it to the codec.
    if (!isLineOut()) _setVolume();
    storeNote("system_lr_balance", balance);
}

// Anything but 0 or 1 leaves that output untouched, which is how setCodecMode mutes the codec
// alone by passing -1.
void DeviceManager::setMute(int lineMute, int codecMute) {
    if (codecMute == 0 || codecMute == 1) setDeviceValue(kCodecMuteNode, codecMute);
    if (lineMute == 0 || lineMute == 1) setDeviceValue(kLineMuteNode, lineMute);
}

// Returns 1 on success and 0 otherwise. The mode is recorded before the hardware is touched, so
// getCodecMode gives the last valid request even when the switch failed.
int DeviceManager::setCodecMode(int mode) {
    if (mode < CODEC_MODE_SOC || mode > CODEC_MODE_USB_DAC) return 0;
    mCodecMode = mode;
    switch (mode) {
        case CODEC_MODE_USB_DAC: {
            // The codec is muted and given 100 ms before its mode changes. Nothing in this branch
            // writes the mute back to 0.
            setMute(-1, 1);
            wait(100);
            bool ok = setDeviceValue(kCodecModeNode, CODEC_MODE_USB_DAC);
            _setVolume();
            return ok ? 1 : 0;
        }
        case CODEC_MODE_USB_HOST_BRIDGE:
            // Every track of a DSD or high-rate album asks for this mode; when the
            // bridge is already up there is nothing to settle.
            if (isHostBridgeReady()) return 1;
            wait(100);
            return setUSBJackMuxHostXMOS() ? 1 : 0;
        default:
            wait(100);
            return setDeviceValue(kCodecModeNode, CODEC_MODE_SOC) ? 1 : 0;
    }
}

// Both tests are needed: after the mode is written, the playback device can take a while to
// appear.
bool DeviceManager::isHostBridgeReady() {
    return getDeviceValue(kCodecModeNode) == CODEC_MODE_USB_HOST_BRIDGE && fileExists(kBridgePlaybackDevice);
}

// A failed attempt waits 1500 + 6 * 500 + 500 = 5000 ms, so the call can block for about 15
// seconds before it returns false.
bool DeviceManager::setUSBJackMuxHostXMOS() {
    if (isHostBridgeReady()) return true;
    for (int attempt = 0; attempt < kXmosAttempts; ++attempt) {
        setDeviceValue(kCodecModeNode, CODEC_MODE_USB_HOST_BRIDGE);
        wait(1500);
        for (int check = 0; check < kXmosChecks; ++check) {
            if (fileExists(kBridgePlaybackDevice)) {
                wait(100);
                return true;
            }
            wait(500);
        }
        VLOGW("usb audio bridge did not appear, attempt %d", attempt + 1);
        // Going back to the SoC mode makes the next attempt a real mode change. After the last
        // attempt the codec is left in that mode.
        setDeviceValue(kCodecModeNode, CODEC_MODE_SOC);
        wait(500);
    }
    return false;
}

int DeviceManager::getHeadsetState() {
    return getDeviceValue(kHeadsetNode);
}

int DeviceManager::getSpdifState() {
    return getDeviceValue(kSpdifNode);
}

// A failed read gives -1 and so counts as not plugged.
bool DeviceManager::isLineOut() {
    int state = getHeadsetState();
    return state == 2 || state == 3;
}

int DeviceManager::getDeviceState(int index) const {
    return index >= 0 && index < DEVICE_STATE_COUNT ? mDeviceState[index] : 0;
}

void DeviceManager::setDeviceState(int index, int value) {
    if (index >= 0 && index < DEVICE_STATE_COUNT) mDeviceState[index] = value;
}

void DeviceManager::setDigitalFilter(int value) {
    mDigitalFilter = value;
    storeNote(kNoteDigitalFilter, value);
    setDeviceValue(kCodecFiltNode, value);
}

void DeviceManager::setGain(int value) {
    mGain = value;
    setDeviceValue(kCodecGainNode, value);
    storeNote(kNoteGain, value);
}

void DeviceManager::setCodecPower(int value) {
    setDeviceValue(kCodecPowerNode, value);
}

void DeviceManager::storeNote(const char* key, int value) {
    if (mNote) mNote->setInt(key, value);
}

// The fallback is placed in value first, so it is what comes back when no note is attached.
int DeviceManager::loadNote(const char* key, int fallback) {
    int value = fallback;
    if (mNote) mNote->getInt(key, &value);
    return value;
}

}  // namespace velto
