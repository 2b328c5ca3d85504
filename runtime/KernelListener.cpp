#include "runtime/KernelListener.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"

namespace velto {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool matchStarFrom(const char* p, const char* t) {
    for (;; ++p, ++t) {
        if (*p == '*') {
            // Try every run of digits, shortest first.
            const char* run = t;
            for (;;) {
                if (matchStarFrom(p + 1, run)) return true;
                if (!isDigit(*run)) return false;
                ++run;
            }
        }
        if (*p == '\0') return *t == '\0';
        if (*t == '\0') return false;
        if (*p != '?' && *p != *t) return false;
    }
}

struct Pattern {
    const char* text;
    bool exact;
    int code;
    int kind;  // -1: not a memory-card pattern
    int delayMs;
};

// In the order they are tried. The card patterns are split after "???" so the
// compiler never sees "??/" (an old trigraph) inside one literal.
const Pattern kPatterns[] = {
    {"add@/devices/????????.rksdmmc/mmc_host/mmc?/mmc?:???"
     "?/block/mmcblk?/mmcblk?p1",
     true, DBT_SDCARD_ARRIVAL, 0, 0},
    {"remove@/devices/????????.rksdmmc/mmc_host/mmc?/mmc?:???"
     "?/block/mmcblk?/mmcblk?p1",
     true, DBT_SDCARD_REMOVE, 0, 0},
    {"add@/devices/????????.rksdmmc/mmc_host/mmc?/mmc?:???"
     "?/block/mmcblk?",
     true, DBT_SDCARD_ARRIVAL, 1, 0},
    {"remove@/devices/????????.rksdmmc/mmc_host/mmc?/mmc?:???"
     "?/block/mmcblk?",
     true, DBT_SDCARD_REMOVE, 1, 0},
    {"add@/devices/????????.rksdmmc/mmc_host/mmc?/mmc?:???"
     "?/block/mmcblk?/mmcblk?",
     true, DBT_SDCARD_ARRIVAL, 3, 0},
    {"remove@/devices/????????.rksdmmc/mmc_host/mmc?/mmc?:???"
     "?/block/mmcblk?/mmcblk?",
     true, DBT_SDCARD_REMOVE, 1, 0},
    {"change@/devices/virtual/switch/h2w", false, DBT_HEADSET_CHANGE, -1, 0},
    {"add@/devices/ff580000.usb/usb4/4-1/4-1:1.0/host*/target*:0:0/*:0:0:0/bsg/*:0:0:0", false,
     DBT_OTG_STORAGE_ARRIVAL, -1, 500},
    {"remove@/devices/ff580000.usb/usb4/4-1/4-1:1.0/host*/target*:0:0/*:0:0:0/bsg/*:0:0:0", false,
     DBT_OTG_STORAGE_REMOVE, -1, 0},
    {"change@/devices/*.i2c/i2c-?/?-*/power_supply/rk-bat", false, DBT_BATTERY_CHANGE, -1, 0},
    {"change@/devices/virtual/android_usb/android0", false, DBT_ANDROID_USB_CHANGE, -1, 0},
    {"add@/devices/ff580000.usb/usb4/4-1/4-1:1.0/sound/card3/pcmC3D0p", false, DBT_OTG_AUDIO_ARRIVAL, -1,
     500},
    {"remove@/devices/ff580000.usb/usb4/4-1/4-1:1.0/sound/card3/pcmC3D0p", false, DBT_OTG_AUDIO_REMOVE, -1,
     0},
};

// The host and disk numbers, read back as hexadecimal fields.
int sdDetail(const char* text, int kind) {
    unsigned controller = 0, host = 0, slot = 0, card = 0, disk = 0;
    const char* format = std::strncmp(text, "add@", 4) == 0
                             ? "add@/devices/%x.rksdmmc/mmc_host/mmc%x/mmc%x:%x/block/mmcblk%x"
                             : "remove@/devices/%x.rksdmmc/mmc_host/mmc%x/mmc%x:%x/block/mmcblk%x";
    std::sscanf(text, format, &controller, &host, &slot, &card, &disk);
    return static_cast<int>(((host & 0xFF) << 8) | (disk & 0xFF) | (static_cast<unsigned>(kind) << 16));
}

}  // namespace

bool matchExact(const char* pattern, const char* text) {
    if (!pattern || !text) return false;
    size_t n = std::strlen(pattern);
    if (std::strlen(text) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (pattern[i] != text[i] && pattern[i] != '?' && text[i] != '?') return false;
    }
    return true;
}

bool matchStar(const char* pattern, const char* text) {
    if (!pattern || !text) return false;
    return matchStarFrom(pattern, text);
}

bool classifyUevent(const char* text, DeviceEvent& out) {
    if (!text) return false;
    for (const Pattern& p : kPatterns) {
        if (!(p.exact ? matchExact(p.text, text) : matchStar(p.text, text))) continue;
        out.code = p.code;
        out.detail = p.kind >= 0 ? sdDetail(text, p.kind) : 0;
        out.delayMs = p.delayMs;
        return true;
    }
    return false;
}

KernelListener::~KernelListener() {
    stop();
}

// The socket is set up before the thread starts, so stop() can never race
// with the thread opening it.
int KernelListener::start() {
    if (mThread.isStarted()) return 0;
    int rc = mSource.open();
    if (rc == platform::UeventSource::kSocketFailed) {
        VLOGE("error getting socket: %s", std::strerror(mSource.error()));
        return -1;
    }
    if (rc == platform::UeventSource::kBindFailed) {
        VLOGE("bind failed: %s", std::strerror(mSource.error()));
        return -1;
    }
    mStopping = false;
    return mThread.start(listenerRoutine, this);
}

void KernelListener::stop() {
    if (!mThread.isStarted()) return;
    mStopping = true;
    mSource.close();
    mThread.join();
}

void* KernelListener::listenerRoutine(void* self) {
    Thread::setCurrentName("hotplug");
    static_cast<KernelListener*>(self)->listen();
    return nullptr;
}

void KernelListener::listen() {
    char buffer[kBufferSize];
    while (!mStopping) {
        std::memset(buffer, 0, sizeof buffer);
        // One byte short of the buffer, so a full datagram is still a terminated string.
        ssize_t got = mSource.receive(buffer, sizeof buffer - 1);
        if (got <= 0) {
            if (got < 0 && !mStopping) {
                VLOGE("uevent receive failed: %s", std::strerror(errno));
                sleepMs(100);
                continue;
            }
            break;
        }
        processInfo(buffer);
    }
}

int KernelListener::processInfo(const char* text) {
    DeviceEvent event;
    if (!classifyUevent(text, event)) return 0;
    if (event.code == DBT_SDCARD_ARRIVAL) {
        ++mSdAdditions;
        VLOGI("sd card added (%d): %s", mSdAdditions.load(), text);
    } else if (event.code == DBT_SDCARD_REMOVE) {
        mSdAdditions = 0;
        VLOGI("sd card removed: %s", text);
    }
    if (event.delayMs) sleepMs(static_cast<uint32_t>(event.delayMs));
    gMessageQueue().postMessage(nullptr, VM_DEVICECHANGE, event.code, event.detail);
    return 1;
}

}  // namespace velto
