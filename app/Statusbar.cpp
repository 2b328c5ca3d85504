/*
 * Draws the equaliser preset, volume, clock and battery in one bar. The update methods and the
 * battery timer store what they read in members and ask for a repaint, and onDraw paints from
 * these, reading only the clock itself. Two battery figures are kept: mRealCapctity is the last
 * reading, while mCapactity can run ahead of it to animate the icon. The timer also switches the
 * player off when the battery is empty.
 */
#include "app/Statusbar.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/Player.h"
#include "device/settings/SettingProvider.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/KernelListener.h"
#include "runtime/Log.h"

namespace velto {

// Maps the raw volume to a level from 0 to 150 in bands whose steps get finer: four raw units per
// level, then three, two and one. The bands join without a jump: 104 gives 42 / 4 + 1 = 11, 113
// gives 9 / 3 + 11 = 14, 125 gives 12 / 2 + 14 = 20 and 126 gives 21.
int volumeLevel(int v) {
    if (v < 62) return 0;
    if (v <= 104) return (v - 62) / 4 + 1;
    if (v <= 113) return (v - 104) / 3 + 11;
    if (v <= 125) return (v - 113) / 2 + 14;
    if (v <= 254) return v - 105;
    return 150;
}

// One picture per ten percent, but the ids are not in order: 100 has 2630, while 20 to 29 starts
// at 2631 and 90 to 99 ends at 2638. A failed reading of -1 shows the same picture as 0 to 9.
int batteryImage(int c) {
    if (c < 0 || c > 100) return 2628;
    int step = c / 10;
    if (step == 0) return 2628;
    if (step == 1) return 2629;
    if (step == 10) return 2630;
    return 2631 + (step - 2);
}

int readBatteryCapacity() {
    int fd = ::open(platform::devicePath(DeviceManager::kBatteryCapacityNode).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[16] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // atoi turns text that is not a number into 0, which the timer would take for an empty
    // battery. The digit test makes such input -1 instead.
    if (n <= 0 || !std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
    return std::atoi(text);
}

Statusbar::Statusbar(View* parent, const Rect* rect) : View(U"Statusbar", parent, rect, 0, VIEW_SHOWN) {}

int Statusbar::onCreate() {
    invalidate();
    batteryStart();
    return 0;
}

// Also runs on a battery change, so the old timer is stopped before a new one is set. Both
// capacities start from the same reading, which restarts the animation.
void Statusbar::batteryStart() {
    DeviceManager& dm = gPlayer().deviceManager();
    mBatteryStatus = dm.getBatteryStatus();
    mCapactity = mRealCapctity = readBatteryCapacity();
    killTimer(kBatteryTimer);
    setTimer(kBatteryTimer, kBatteryPollMs);
    invalidate();
}

int Statusbar::onTimer(int timerId) {
    if (timerId != kBatteryTimer) return 0;
    Player& player = gPlayer();
    mBatteryStatus = player.deviceManager().getBatteryStatus();
    if (mBatteryStatus == 1) {
        mRealCapctity = readBatteryCapacity();
        // In status 1 the icon climbs by 10 per tick, stops at 100 and then falls back to the real
        // value. From 45 it goes 55, 65, 75, 85, 95, 100 and 45 again.
        if (mCapactity >= 100)
            mCapactity = mRealCapctity;
        else
            mCapactity = std::min(100, mCapactity + 10);
    } else if (mBatteryStatus == 3) {
        mRealCapctity = readBatteryCapacity();
        // Only a capacity really read as 0 means an empty battery.
        if (mRealCapctity == 0 && mPowerOffArmed) {
            // Disarmed before the power-off call, so later ticks do not ask for it again.
            mPowerOffArmed = false;
            VLOGW("battery empty while discharging: powering off");
            invalidate();
            player.powerOff();
            return 0;
        }
    }
    invalidate();
    return 0;
}

int Statusbar::onDeviceChange(int code, int detail) {
    if (code == DBT_BATTERY_CHANGE) batteryStart();
    return 0;
}

void Statusbar::updateEqLabel() {
    static const int kPresetStrings[] = {60, 63, 61, 64, 62, 65};
    int on = 0, preset = 0;
    SettingProvider& settings = gSettingProvider();
    settings.query(6, &on);
    settings.query(5, &preset);
    // The range check guards the table index. A label of 0 makes onDraw leave the text out. With
    // the equaliser on, preset 1 shows string 63.
    mEqLabel = (on && preset >= 0 && preset < 6) ? kPresetStrings[preset] : 0;
    invalidate();
}

void Statusbar::updateVolume() {
    Player& player = gPlayer();
    DeviceManager& dm = player.deviceManager();
    int v = dm.getVolume();
    // Writes the volume again only if the codec node holds another value, using the setter for the
    // output in use.
    if (dm.getDeviceValue(DeviceManager::kCodecVolNode) != v) {
        if (dm.isLineOut())
            dm.setLineOutVolume(v);
        else
            dm.setVolume(v);
    }
    mVolumeLevel = volumeLevel(v);
    invalidate();
}

int Statusbar::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xC8000000u);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(0xFFFFFF);
    mCanvas.setFontSize(36);
    if (mEqLabel) mCanvas.drawTextResource(mEqLabel, Rect(29, 0, 29 + 150, 66), DT_VCENTER | DT_SINGLELINE);
    mCanvas.drawImage(2647, 350, 15, 1);
    char text[32];
    std::snprintf(text, sizeof text, "%d", mVolumeLevel);
    mCanvas.drawText(text, -1, Rect(391, 0, 391 + 70, 66), DT_VCENTER | DT_SINGLELINE);
    // The clock has no timer of its own; it moves on only when something repaints the bar, such as
    // the battery timer.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    mCanvas.drawText(text, -1, Rect(470, 0, 470 + 120, 66), DT_VCENTER | DT_SINGLELINE);
    std::snprintf(text, sizeof text, "%d%%", mRealCapctity);
    mCanvas.drawText(text, -1, Rect(566, 0, 566 + 100, 66), DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    int icon;
    // Status 4 uses the picture for 100 whatever the reading, and status 1 the animated value. The
    // percentage text is taken from the real reading in all cases.
    if (mBatteryStatus == 4)
        icon = 2630;
    else if (mBatteryStatus == 1)
        icon = batteryImage(mCapactity);
    else
        icon = batteryImage(mRealCapctity);
    mCanvas.drawImage(icon, 676, 15, 1);
    if (mBatteryStatus == 4 || mBatteryStatus == 1) mCanvas.drawImage(2639, 705, 21, 1);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
