/*
 * Shows one line of text and lets a finger drag it sideways when it is at least as wide as the
 * view. Setting a text measures it and resets the offset; touches move the offset within limits
 * taken from that measurement, and both repaint paths draw through paint() at the current offset.
 */
#include "toolkit/widgets/StaticView.h"

#include "toolkit/StockGraphic.h"
#include "toolkit/ViewZAxis.h"

namespace velto {

StaticView::StaticView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

int StaticView::setText(const char32_t* text) {
    {
        // Measuring changes the canvas's font and colour, so it is done under the same mutex that
        // drag painting holds.
        MutexLock hold(gStockGraphic.mutex());
        if (text) {
            mCanvas.setTextColor(mTextColor);
            mCanvas.setFontSize(mFontSize);
            mTextExtent = mCanvas.measureText(text, -1);
        } else {
            mTextExtent = Size(0, 0);
        }
    }
    mOffset = 0;
    invalidate();
    return View::setText(text);
}

int StaticView::setTextBytes(const char* text) {
    if (!text) return setText(nullptr);
    char32_t wide[kMaxBytesChars + 1];
    int n = Canvas::narrowToWide(text, -1, wide, kMaxBytesChars + 1);
    // A failed conversion becomes an empty string, and a long one is cut at kMaxBytesChars so the
    // terminator stays inside the buffer.
    wide[n < 0 ? 0 : (n > kMaxBytesChars ? kMaxBytesChars : n)] = 0;
    return setText(wide);
}

int StaticView::setTextRes(int stringId) {
    char32_t buffer[258];
    int n = gStockGraphic.readString(stringId, buffer, 258);
    // A string that cannot be read, or is empty, leaves the current text in place.
    if (n <= 0) return 0;
    buffer[n < 257 ? n : 257] = 0;
    return setText(buffer);
}

int StaticView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    // The same painting as a drag's, at the kept offset: any later repaint
    // leaves a dragged title where the finger put it.
    paint(b);
    mTexture.create(b);
    return 0;
}

int StaticView::onRender() {
    return View::onRender();
}

int StaticView::onTouchDown(int x, int y, int) {
    // Capture marks a drag in progress: onTouchMove() ignores moves without it, so shorter texts
    // never scroll.
    if (mTextExtent.width >= width()) {
        setCapture();
        mLastTouch = Point(x, y);
    }
    return 0;
}

int StaticView::onTouchMove(int x, int y, int) {
    if (getCapture() != this) return 0;
    int dx = x - mLastTouch.x;
    mLastTouch = Point(x, y);
    int next = mOffset + dx;
    // The offset runs from this negative limit up to 0. With a 200-pixel view and a 300-pixel text
    // the limit is -100, so a move of -30 from -90 gives -120 and is clamped to -100.
    int leftmost = width() - mTextExtent.width;
    if (dx < 0) {
        if (mOffset <= leftmost) return 0;
        if (next < leftmost) next = leftmost;
    } else if (dx > 0) {
        if (mOffset >= 0) return 0;
        if (next > 0) next = 0;
    } else {
        return 0;
    }
    if (next == mOffset) return 0;
    mOffset = next;
    cartoonDisplay();
    return 0;
}

int StaticView::onTouchUp(int, int, int) {
    if (getCapture() == this) releaseCapture();
    return 0;
}

void StaticView::paint(Bitmap* b) {
    mCanvas.setBitmap(b);
    mCanvas.clear(0);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(mTextColor);
    mCanvas.setFontSize(mFontSize);
    if (!mText) return;
    // The exact opposite of the test in onTouchDown(), so a text that can be dragged is drawn at
    // mOffset.
    if (mTextExtent.width < width())
        mCanvas.drawText(mText, -1, Rect(0, 0, width(), height()), DT_SINGLELINE | DT_NOLAYOUT_HINT);
    else
        mCanvas.drawTextAt(mText, -1, mOffset, (height() - mTextExtent.height) / 2);
}

void StaticView::cartoonDisplay() {
    {
        // Held from fetching the draw bitmap until the texture is made from it.
        MutexLock hold(gStockGraphic.mutex());
        Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
        if (!b) return;
        paint(b);
        mTexture.create(b);
    }
    // Blending into the back buffer alone never reaches the screen: ask for
    // the next frame, which composes this texture as it is (not marked
    // dirty, so it is not painted a second time).
    if (isShown()) gViewZAxis().recordUpdate(this, Rect(0, 0, width(), height()));
}

}  // namespace velto
