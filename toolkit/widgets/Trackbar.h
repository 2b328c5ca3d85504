#pragma once
// A horizontal or vertical slider built from up to five stock images.
#include "toolkit/View.h"

namespace velto {

enum TrackbarStyleFlags : uint32_t {
    TRACKBAR_VERTICAL = 0x02,
    TRACKBAR_CENTRED_THUMB = 0x20,   // horizontal only
    TRACKBAR_MIN_AT_BOTTOM = 0x400,  // with TRACKBAR_VERTICAL
};

struct TrackbarStyle {
    // track, thumb, fill, pressed thumb, pressed fill; 0 = none
    int images[5] = {0, 0, 0, 0, 0};
    Size thumbSize;
    Rect margins;  // left, top, right, bottom insets of the bar
};

class Trackbar : public View {
  public:
    static constexpr int kGrabDistance = 50;

    Trackbar(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onTouchDown(int x, int y, int gesture) override;
    int onTouchMove(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onRender() override;
    int onDraw() override;

    virtual int getPosition() { return mCurrentValue; }
    int getMax() const { return mMax; }
    virtual void setPosition(int value) { mCurrentValue = value; }
    virtual void setRange(int min, int max) {
        mMin = min;
        mMax = max;
    }

    void setStyle(const TrackbarStyle& style) {
        mStyle = style;
        mReloadImages = true;
    }
    void setEnabled(int enabled) { mEnabled = enabled; }
    // 1: a touch anywhere moves the thumb there; 0: the thumb must be grabbed.
    void setJumpToTouch(int jump) { mJumpToTouch = jump; }

    bool isTracking() const { return mTracking; }
    bool isThumbGrabbed() const { return mThumbGrabbed != 0; }
    const TrackbarStyle& trackbarStyle() const { return mStyle; }

    // Geometry, exposed for the settings screens that draw around the bar.
    int usableLength(const Rect& bar) const;
    int valueOffset(int length) const;
    Point thumbPosition(const Rect& bar) const;  // top-left of the thumb
    int valueAt(const Point& p) const;           // p in view coordinates

  protected:
    Rect screenBar() const;
    Rect clientBar() const;
    int thumbLeftInView() const;

    bool mTracking = false;
    int mJumpToTouch = 1;
    int mThumbGrabbed = 0;
    Point mTouchDown;
    bool mMoved = false;
    Point mLastPoint;
    int mEnabled = 1;
    int mMin = 0;
    int mMax = 0;
    int mCurrentValue = 0;
    bool mReloadImages = true;
    SurfaceTexture mTrack, mThumb, mFill, mPressedThumb, mPressedFill;
    TrackbarStyle mStyle;
};

}  // namespace velto
