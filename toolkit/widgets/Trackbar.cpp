/*
 * Maps a value range onto a bar in both directions and draws the result with stretched textures.
 * valueOffset and thumbPosition turn the value into pixels, and valueAt turns a touch back into a
 * value. A touch down starts tracking, moves change the value and notify the parent, and the
 * release ends tracking. Drawing works in the coordinates of mRect while touches are relative to
 * the view, hence the two bar rectangles.
 */
#include "toolkit/widgets/Trackbar.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/Log.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

Trackbar::Trackbar(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                   int showState)
    : View(caption, parent, rect, style, showState) {
    mId = id;
}

Rect Trackbar::screenBar() const {
    Rect r = mRect;
    r.deflate(mStyle.margins);
    return r;
}

Rect Trackbar::clientBar() const {
    Rect r(0, 0, width(), height());
    r.deflate(mStyle.margins);
    return r;
}

// The flags live in the base class's mStyle, which the TrackbarStyle member of the same name
// hides. A bar 220 wide with a thumb 20 wide leaves 200 pixels of travel, or all 220 with a
// centred thumb, which then sticks out by half its width at both ends.
int Trackbar::usableLength(const Rect& bar) const {
    if (View::mStyle & TRACKBAR_VERTICAL) return bar.height() - mStyle.thumbSize.height;
    if (View::mStyle & TRACKBAR_CENTRED_THUMB) return bar.width();
    return bar.width() - mStyle.thumbSize.width;
}

int Trackbar::valueOffset(int length) const {
    if (mCurrentValue <= mMin) return 0;
    // The value is stored as given; what is drawn never leaves the bar.
    if (mMax <= mMin || mCurrentValue >= mMax) return length;
    // 64 bits: a long range times a long bar does not fit in 32.
    return int(int64_t(length) * (int64_t(mCurrentValue) - mMin) / (int64_t(mMax) - mMin));
}

Point Trackbar::thumbPosition(const Rect& bar) const {
    const Size& t = mStyle.thumbSize;
    int offset = valueOffset(usableLength(bar));
    if (View::mStyle & TRACKBAR_VERTICAL) {
        int x = bar.left + (bar.width() - t.width) / 2;
        int y = (View::mStyle & TRACKBAR_MIN_AT_BOTTOM) ? bar.bottom - offset - t.height : bar.top + offset;
        return Point(x, y);
    }
    int x = bar.left + offset;
    if (View::mStyle & TRACKBAR_CENTRED_THUMB) x -= t.width / 2;
    return Point(x, (bar.top + bar.bottom - t.height) / 2);
}

// The inverse of thumbPosition: half the thumb's size is taken off so that the thumb's middle goes
// to the touch point. The lengths must match those of usableLength, or the thumb would drift away
// from the finger.
int Trackbar::valueAt(const Point& p) const {
    Rect r = clientBar();
    const Size& t = mStyle.thumbSize;
    int d, length;
    if (View::mStyle & TRACKBAR_VERTICAL) {
        d = ((View::mStyle & TRACKBAR_MIN_AT_BOTTOM) ? r.bottom - p.y : p.y - r.top) - t.height / 2;
        length = r.height() - t.height;
    } else if (View::mStyle & TRACKBAR_CENTRED_THUMB) {
        d = p.x - r.left;
        length = r.width();
    } else {
        d = p.x - r.left - t.width / 2;
        length = r.width() - t.width;
    }
    if (length <= 0 || mMin >= mMax) return mMin;
    // Adding length - 1 rounds up, to undo the rounding down in valueOffset. With a range of 0 to
    // 3 over 100 pixels, value 1 is drawn at 33, and (33 * 3 + 99) / 100 gives 1 again where plain
    // division gives 0. The result is clamped before it is narrowed to int.
    int64_t v = mMin + (int64_t(d) * (int64_t(mMax) - mMin) + length - 1) / length;
    if (v <= mMin) return mMin;
    return int(std::min<int64_t>(v, mMax));
}

int Trackbar::thumbLeftInView() const {
    return thumbPosition(screenBar()).x - mRect.left;
}

int Trackbar::onTouchDown(int x, int y, int) {
    mTouchDown = Point(x, y);
    if (!mEnabled) return 0;
    mThumbGrabbed = 0;
    if (mTracking) return 0;
    mTracking = true;
    mMoved = false;
    if (mJumpToTouch) {
        mCurrentValue = valueAt(Point(x, y));
        mLastPoint = Point(x, y);
        mMoved = true;
        if (mParent) mParent->onNotify(this, NM_TRACK_CHANGING, 0);
        invalidate();
    } else if (std::abs(x - thumbLeftInView()) < kGrabDistance) {
        if (mParent) mParent->onNotify(this, NM_TRACK_THUMB, 0);
    }
    return 0;
}

int Trackbar::onTouchMove(int x, int y, int) {
    if (!mEnabled || !mTracking) return 0;
    if (!mJumpToTouch) {
        // With the thumb's left edge at 120, a finger at x from 71 to 169 grabs it. The grab then
        // holds for the rest of the drag, however far the finger gets from the thumb.
        if (std::abs(thumbLeftInView() - x) < kGrabDistance) mThumbGrabbed = 1;
        if (!mThumbGrabbed) return 0;
    }
    int v = valueAt(Point(x, y));
    if (v != mCurrentValue) {
        // Stored before the parent is told, so getPosition already returns the new value inside
        // onNotify.
        mCurrentValue = v;
        mMoved = true;
        mLastPoint = Point(x, y);
        if (mParent) mParent->onNotify(this, NM_TRACK_CHANGING, v);
        invalidate();
    }
    return 0;
}

int Trackbar::onTouchUp(int x, int y, int) {
    if (!mEnabled) return 0;
    if (!mTracking) {
        VLOGD("trackbar %d: release without a touch", mId);
        return 0;
    }
    mTracking = false;
    if (mThumbGrabbed) {
        int v = valueAt(Point(x, y));
        // mMoved makes the release report the end of a drag even when the last move already set
        // this value.
        if (v != mCurrentValue || mMoved) {
            mCurrentValue = v;
            if (mParent) mParent->onNotify(this, NM_TRACK_CHANGED, 0);
            invalidate();
        }
    }
    return 0;
}

int Trackbar::onRender() {
    setDirty(false);
    return onDraw();
}

int Trackbar::onDraw() {
    if (mReloadImages) {
        // Same order as TrackbarStyle::images. Loading waits for the first draw after setStyle,
        // and the flag keeps later draws from loading again.
        SurfaceTexture* slots[5] = {&mTrack, &mThumb, &mFill, &mPressedThumb, &mPressedFill};
        for (int i = 0; i < 5; ++i) {
            slots[i]->destory();
            if (mStyle.images[i] > 0) gStockGraphic.loadTexture(mStyle.images[i], slots[i]);
        }
        mReloadImages = false;
    }
    if (mTrack.isEmpty() && mFill.isEmpty()) return 0;
    const bool pressedThumb = mTracking && !mPressedThumb.isEmpty();
    const SurfaceTexture& thumb = pressedThumb ? mPressedThumb : mThumb;
    const SurfaceTexture& fill = mTracking && !mPressedFill.isEmpty() ? mPressedFill : mFill;
    const Rect r = screenBar();
    const Point t = thumbPosition(r);
    const Size& ts = mStyle.thumbSize;
    if (View::mStyle & TRACKBAR_VERTICAL) {
        if (!mTrack.isEmpty())
            mSurfaceEngine->drawTexture(mTrack, 0, 0, mTrack.width(), mTrack.height(),
                                        r.right - mTrack.width(), r.top, mTrack.width(), r.height());
        int fillTop = t.y + ts.height / 2;
        if (!fill.isEmpty() && r.bottom > fillTop)
            mSurfaceEngine->drawTexture(fill, 0, 0, fill.width(), fill.height(), r.right - fill.width(),
                                        fillTop, fill.width(), r.bottom - fillTop);
        if (!thumb.isEmpty()) mSurfaceEngine->drawTexture(thumb, t.x, t.y, SurfaceEngine::kModeBlend);
        return 0;
    }
    if (!mTrack.isEmpty())
        mSurfaceEngine->drawTexture(mTrack, 0, 0, mTrack.width(), mTrack.height(), r.left,
                                    r.bottom - mTrack.height(), r.width(), mTrack.height());
    // The fill ends under the thumb's middle: a bar starting at 10 with a 20 wide thumb at 60 gets
    // 60 pixels.
    int fillWidth = t.x + ts.width / 2 - r.left;
    if (!fill.isEmpty() && fillWidth > 0)
        mSurfaceEngine->drawTexture(fill, 0, 0, fill.width(), fill.height(), r.left, r.bottom - fill.height(),
                                    fillWidth, fill.height());
    if (!thumb.isEmpty()) {
        // A pressed picture 10 pixels larger than the thumb each way stays centred on it with this
        // shift of 5.
        int dx = pressedThumb ? t.x - 5 : t.x, dy = pressedThumb ? t.y - 5 : t.y;
        mSurfaceEngine->drawTexture(thumb, dx, dy, SurfaceEngine::kModeBlend);
    }
    return 0;
}

}  // namespace velto
