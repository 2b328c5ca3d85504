#pragma once
// The volume pop-up: opened by a volume key, it takes the volume keys while
// it is up and closes two seconds after the last one.
#include "toolkit/View.h"

namespace velto {

// The dial overlay for a level 0..150: the pictures are stored in the order
// of the levels' decimal texts sorted as strings.
int volumeLevelImage(int level);
// The next volume for a key report (first report: no change).
int volumeAfterDown(int volume, int step);
int volumeAfterUp(int volume, int step);

class VolumeView : public View {
  public:
    static constexpr int kCloseTimer = 1612;
    static constexpr uint32_t kCloseMs = 2000;
    static constexpr int kRepeatSlowMs = 300;

    VolumeView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onCreate() override;
    int onActivate() override;
    int onKey(int keyCode, int keyState) override;
    int onTimer(int timerId) override;
    int onDraw() override;

    int shownVolume() const { return mVolume; }

  private:
    void apply(int volume);
    void restartClose();

    int mVolume = 0;
    int mLastVolume = 0;
    int mDownRepeats = 0;
    int mUpRepeats = 0;
};

}  // namespace velto
