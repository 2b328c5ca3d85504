/*
 * Paints the cover and turns a press and its release into commands for the parent view.
 * onTouchDown records the start, and onTouchUp judges distance and speed to post a swipe or a
 * click. After a swipe, mSwipeGuard drops further swipes until onTimer clears it; clicks are not
 * held back.
 */
#include "app/CoverView.h"

#include "runtime/Message.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

CoverView::CoverView(View* parent, const Rect* rect) : View(U"CoverView", parent, rect, 0, VIEW_SHOWN) {}

CoverView::~CoverView() {
    delete[] mOwnedBuffer;
}

int CoverView::onTouchDown(int x, int y, int gesture) {
    mDown = Point(x, y);
    return 0;
}

int CoverView::onTouchUp(int x, int y, int gesture) {
    // A negative x means no press is under way, so a release without one posts nothing.
    if (mDown.x <= 0) {
        mDown = Point(-1, -1);
        return 0;
    }
    // Bit 29 marks a vertical gesture: its speed byte says nothing sideways.
    int speed = (gesture & (1 << 29)) ? 0 : static_cast<int8_t>(gesture & 0xFF);
    int dx = x - mDown.x;
    View* parent = getParent();
    auto swipe = [&](intptr_t word) {
        if (mSwipeGuard) return;
        mSwipeGuard = true;
        killTimer(kSwipeGuardTimer);
        setTimer(kSwipeGuardTimer, kSwipeGuardMs);
        if (parent) postMessage(parent, VM_COMMAND, word, reinterpret_cast<intptr_t>(this));
    };
    // Distance or speed alone is enough. A low byte of 0xF0 reads as -16 and swipes left even if
    // the finger moved 20 pixels; with no speed, exactly 153 pixels is still a click.
    if (dx > kSwipeDistance || speed > 0)
        swipe(kSwipeRightWord);
    else if (dx < -kSwipeDistance || speed < 0)
        swipe(kSwipeLeftWord);
    else if (parent)
        postMessage(parent, VM_COMMAND, packCommand(kCoverCommandId, CMD_CLICK),
                    reinterpret_cast<intptr_t>(this));
    mDown = Point(-1, -1);
    return 0;
}

int CoverView::onTimer(int timerId) {
    if (timerId == kSwipeGuardTimer) {
        // Stopped here so that one swipe gives one guard period of 1500 ms.
        killTimer(kSwipeGuardTimer);
        mSwipeGuard = false;
    }
    return 0;
}

void CoverView::setImageRes(int id) {
    mImageId = id;
    mImageValid = id > 0;
    invalidate();
}

void CoverView::setBitmap(const PixelBlock* block) {
    mBitmap = block;
    invalidate();
}

int CoverView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(mBackground);
    // A missing or empty block falls back to the stock picture, and without a valid id only the
    // background is left.
    if (mBitmap && mBitmap->width > 0 && mBitmap->height > 0 && mBitmap->pixels)
        mCanvas.drawPixels(mBitmap->pixels, mStartX, mStartY, mBitmap->width, mBitmap->height);
    else if (mImageValid)
        mCanvas.drawImage(mImageId, 0, 0, 0);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
