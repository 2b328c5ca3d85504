#pragma once
// Turns the kernel's device events into VM_DEVICECHANGE messages for the
// application: memory cards, USB storage and USB audio on the OTG port, the
// headset switch, the battery and the USB gadget.
#include <atomic>
#include <cstdint>

#include "platform/os/UeventSource.h"
#include "runtime/Thread.h"

namespace velto {

enum DeviceChange : int {
    DBT_SDCARD_ARRIVAL = 1,
    DBT_SDCARD_REMOVE = 2,
    DBT_HEADSET_CHANGE = 5,
    DBT_OTG_STORAGE_ARRIVAL = 6,
    DBT_OTG_STORAGE_REMOVE = 7,
    DBT_BATTERY_CHANGE = 8,
    DBT_ANDROID_USB_CHANGE = 9,
    DBT_OTG_AUDIO_ARRIVAL = 10,
    DBT_OTG_AUDIO_REMOVE = 11,
    DBT_SPIF_ARRIVAL = 12,
    DBT_SPIF_REMOVE = 13,
};

// The detail word of the memory-card codes: bits 8..15 the MMC host (the
// slot), bits 0..7 the mmcblk number, bits 16..17 the kind of path matched.
inline int sdSlot(int detail) {
    return (detail >> 8) & 0xFF;
}
inline int sdDisk(int detail) {
    return detail & 0xFF;
}
inline int sdKind(int detail) {
    return (detail >> 16) & 0x3;
}

// Same length; every position equal or '?' in either text.
bool matchExact(const char* pattern, const char* text);
// '?' matches one character, '*' a run of zero or more decimal digits,
// everything else itself; the whole text must be used.
bool matchStar(const char* pattern, const char* text);

struct DeviceEvent {
    int code = 0;
    int detail = 0;
    int delayMs = 0;  // wait before posting, so the device node exists
};

// Classifies the first string of a uevent ("action@devpath"). False when
// no pattern matches.
bool classifyUevent(const char* text, DeviceEvent& out);

class KernelListener : public Object {
  public:
    static constexpr size_t kBufferSize = 4096;

    KernelListener() = default;
    ~KernelListener() override;

    // Opens the uevent source and starts the listener thread. 0; -1 when the
    // source cannot be set up (logged; the player runs without hot-plug).
    int start();
    // Ends the thread (tests and orderly shutdown) and waits for it.
    void stop();

    // Acts on one datagram's first string; 1 when a message was posted.
    int processInfo(const char* text);

    int sdAdditions() const { return mSdAdditions.load(); }

  private:
    static void* listenerRoutine(void* self);
    void listen();

    Thread mThread;
    platform::UeventSource mSource;
    std::atomic<bool> mStopping{false};
    std::atomic<int> mSdAdditions{0};
};

}  // namespace velto
