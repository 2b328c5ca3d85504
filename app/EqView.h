#pragma once
// The ten-band equaliser: six presets, on/off, reset and a slider per band.
// Slider moves reach the player at once; their writes to the settings store
// are coalesced while the finger moves (stored on lift, and at the latest
// 200 ms after a move), so a fast drag costs no stream of commits.
#include <cstdint>

#include "device/settings/SettingProvider.h"
#include "toolkit/View.h"

namespace velto {

class Button;
class CoverView;
class TextView;
class TitleView;
class EqualizerTrackbar;

class EqView : public View {
  public:
    static constexpr int kPresetCount = kEqPresetCount;
    static constexpr int kBands = kEqBandCount;
    static constexpr int kOnOffId = 7;
    static constexpr int kResetId = 8;
    static constexpr int kFlushTimer = 21;
    static constexpr uint32_t kFlushDelayMs = 200;

    EqView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~EqView() override;

    int onCreate() override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onTimer(int timerId) override;
    int onDraw() override;

    void choosePreset(int preset);
    void toggle();
    void reset();
    // Band j moved to slider position `position` (the negated gain).
    void bandMoved(int band, int position);
    // Stores band values still waiting for the settings store.
    void flush();

    int preset() const { return mPreset; }
    bool isOn() const { return mOn; }
    int band(int j) const { return mValues[j]; }
    bool hasPendingWrite() const { return mPending; }
    int storeWrites() const { return mStoreWrites; }
    EqualizerTrackbar* slider(int j) const { return mSliders[j]; }
    Button* presetButton(int i) const { return mPresets[i]; }
    Button* onOffButton() const { return mOnOff; }
    CoverView* cover() const { return mCover; }
    TextView* valueLabel(int j) const { return mValueLabels[j]; }
    TextView* nameLabel(int j) const { return mNameLabels[j]; }

  private:
    void refresh();
    void apply();
    void load();

    TitleView* mTitle = nullptr;
    Button* mPresets[kPresetCount] = {};
    Button* mOnOff = nullptr;
    Button* mReset = nullptr;
    TextView* mNameLabels[kBands] = {};
    TextView* mValueLabels[kBands] = {};
    EqualizerTrackbar* mSliders[kBands] = {};
    CoverView* mCover = nullptr;
    int mPreset = 0;
    bool mOn = false;
    int mValues[kBands] = {};
    bool mPending = false;
    int mStoreWrites = 0;
};

}  // namespace velto
