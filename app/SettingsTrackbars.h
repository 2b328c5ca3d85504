#pragma once
// The sliders of the equaliser and balance screens: stock sliders whose
// thumb picture shows the value it stands at.
#include "toolkit/widgets/Trackbar.h"

namespace velto {

class EqualizerTrackbar : public Trackbar {
  public:
    static constexpr int kThumbCount = 25;
    static const int kThumbImages[kThumbCount];

    EqualizerTrackbar(int id, View* parent, const Rect* rect);

    // The position is the negated band gain (the top is the most gain).
    void setPosition(int value) override;
    // A lift is reported too (code NM_TRACK_CHANGED), grabbed thumb or not,
    // so the screen knows the drag has ended.
    int onTouchUp(int x, int y, int gesture) override;
    int onTouchMove(int x, int y, int gesture) override;
    int thumbImage() const { return trackbarStyle().images[1]; }
};

class BalanceTrackbar : public Trackbar {
  public:
    static constexpr int kThumbCount = 21;
    static const int kThumbImages[kThumbCount];

    BalanceTrackbar(int id, View* parent, const Rect* rect);

    void setPosition(int value) override;
    int onTouchMove(int x, int y, int gesture) override;
    int onTouchDown(int x, int y, int gesture) override;
    int thumbImage() const { return trackbarStyle().images[1]; }
};

}  // namespace velto
