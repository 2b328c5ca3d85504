#pragma once
// The strip along the top of the now playing and lock screens: equaliser
// preset, volume level, clock and battery.
#include "toolkit/View.h"

namespace velto {

// The level 0..150 shown for a codec volume 0..255.
int volumeLevel(int volume);
// The battery picture for a charge 0..100 (out of range: the empty one).
int batteryImage(int charge);
// The charge in percent, or -1 when the node is missing or holds no number
// (an unreadable capacity must never look like an empty battery).
int readBatteryCapacity();

class Statusbar : public View {
  public:
    static constexpr int kBatteryTimer = 16;
    static constexpr uint32_t kBatteryPollMs = 1000;
    static constexpr int kHeight = 66;

    Statusbar(View* parent, const Rect* rect);

    int onCreate() override;
    int onTimer(int timerId) override;
    int onDeviceChange(int code, int detail) override;
    int onDraw() override;

    void updateEqLabel();
    void updateVolume();

    int batteryStatus() const { return mBatteryStatus; }
    int shownCapacity() const { return mCapactity; }
    int realCapacity() const { return mRealCapctity; }
    int volumeLevelShown() const { return mVolumeLevel; }
    int eqLabel() const { return mEqLabel; }
    bool powerOffArmed() const { return mPowerOffArmed; }

  private:
    void batteryStart();

    int mBatteryStatus = 0;
    int mCapactity = 0;
    int mRealCapctity = 0;
    int mVolumeLevel = 0;
    int mEqLabel = 0;
    bool mPowerOffArmed = true;
};

}  // namespace velto
