/*
 * Draws a text label into a bitmap and turns that into the view's texture. The text is either a
 * private copy made by setText or a string resource read afresh at each use; mResType picks which,
 * and currentText hides the difference from layout, onDraw and shownText. Setters here store state
 * and call invalidate, while positions are worked out inside onDraw, so textOrigin and iconOrigin
 * reflect the last layout, not the latest setter.
 */
#include "toolkit/widgets/TextView.h"

#include <algorithm>
#include <new>

#include "runtime/Log.h"
#include "toolkit/StockGraphic.h"

namespace velto {

TextView::TextView(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                   int showState)
    : View(caption, parent, rect, style, showState) {
    mId = id;
}

TextView::~TextView() {
    delete[] mTextBuffer;
}

void TextView::setText(const char* text) {
    if (!mTextBuffer) {
        mTextBuffer = new (std::nothrow) char32_t[kMaxChars];
        if (!mTextBuffer) return;
    }
    // The clamps below keep the terminator inside the buffer whatever count comes back: the last
    // index is 1023, so at most 1023 characters are kept. A null text empties the label.
    mTextLength = text ? Canvas::narrowToWide(text, -1, mTextBuffer, kMaxChars) : 0;
    if (mTextLength < 0) mTextLength = 0;
    if (mTextLength > kMaxChars - 1) mTextLength = kMaxChars - 1;
    mTextBuffer[mTextLength] = 0;
    mResType = 0;
    invalidate();
}

// The buffer of setText stays allocated for a later setText. An id of 0 is accepted but shows
// nothing, since currentText wants a positive id.
void TextView::setTextRes(int id) {
    if (id < 0) return;
    mTextId = id;
    mResType = 1;
    invalidate();
}

void TextView::setTextColor(uint32_t colour) {
    mTextColor = colour;
    invalidate();
}

void TextView::setFontSize(int size) {
    mFontSize = size;
    invalidate();
}

void TextView::setAlign(int align) {
    if (align == mAlign) return;
    mAlign = align;
    invalidate();
}

int TextView::onTouchDown(int, int, int) {
    if (!mEnabled) return 0;
    mPressed = 1;
    if (mRedrawOnPress) invalidate();
    return 0;
}

int TextView::onTouchUp(int, int, int) {
    if (!mEnabled) return 0;
    mPressed = 0;
    if (mRedrawOnPress) invalidate();
    return 0;
}

int TextView::onRender() {
    return View::onRender();
}

// Points text at mTextBuffer or at resBuffer, so the result must not outlive the caller's buffer.
// With nothing to show it returns 0 and text stays null. Resource strings are cut to capacity - 1
// characters to leave room for the terminator.
int TextView::currentText(const char32_t** text, char32_t* resBuffer, int capacity) const {
    *text = nullptr;
    if (mResType == 1) {
        if (mTextId <= 0) return 0;
        int n = gStockGraphic.readString(mTextId, resBuffer, capacity);
        if (n <= 0) return 0;
        n = std::min(n, capacity - 1);
        resBuffer[n] = 0;
        *text = resBuffer;
        return n;
    }
    if (!mTextBuffer || mTextLength == 0) return 0;
    *text = mTextBuffer;
    return mTextLength;
}

std::u32string TextView::shownText() const {
    char32_t buffer[256];
    const char32_t* text = nullptr;
    int n = currentText(&text, buffer, 256);
    return n > 0 && text ? std::u32string(text, size_t(n)) : std::u32string();
}

// In a view 200 wide with text 60 and icon 20 wide, freeWidth is 120: alignment 0 puts the text at
// 0, 1 at 60 and 2 at 119. With 2 the icon starts at 119 + 60 + 1 = 180 and ends at the right
// edge.
void TextView::layout() {
    char32_t res[kMaxChars];
    const char32_t* text = nullptr;
    int n = currentText(&text, res, kMaxChars);
    mCanvas.setFontSize(mFontSize);
    Size extent = text ? mCanvas.measureText(text, n) : Size(0, 0);
    int freeWidth = std::max(0, width() - extent.width);
    int freeHeight = std::max(0, height() - extent.height);
    int iconW = 0, iconH = 0;
    if (mShowIcon) {
        // An icon that cannot be read keeps the last good layout.
        if (!gStockGraphic.resources().pictureSize(mIconId, &iconW, &iconH)) return;
        freeWidth = std::max(0, freeWidth - iconW);
    }
    mTextY = freeHeight / 2;
    switch (mAlign) {
        case 0:
            mTextX = 0;
            break;
        case 1:
            mTextX = freeWidth / 2;
            break;
        case 2:
            mTextX = freeWidth - 1;
            break;
        default:
            break;
    }
    if (mShowIcon) {
        mIconX = mTextX + extent.width + 1;
        mIconY = std::max(0, height() - iconH) / 2;
    }
}

int TextView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    layout();
    mCanvas.clear(uint32_t(mAlpha & 0xFF) << 24);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    uint32_t colour = mTextColor;
    if (!mPressed && mBackground > 0)
        mCanvas.drawImage(mBackground, 0, 0, 1);
    else if (mPressed && mPressedBackground > 0)
        mCanvas.drawImage(mPressedBackground, 0, 0, 1);
    // 0 means no pressed colour. Black therefore needs high bits set, as in 0xFF000000, which the
    // mask below drops again.
    if (mPressed && mPressedTextColor != 0) colour = mPressedTextColor;
    if (mSelected) mCanvas.drawImage(mEnabled ? mPressedBackground : mDisabledBackground, 0, 0, 1);
    if (!mEnabled) colour = kDisabledTextColor;
    mCanvas.setTextColor(colour & 0xFFFFFF);
    mCanvas.setFontSize(mFontSize);
    char32_t res[kMaxChars];
    const char32_t* text = nullptr;
    int n = currentText(&text, res, kMaxChars);
    if (text) {
        mCanvas.drawTextAt(text, n, mTextX, mTextY);
        if (mDebug) VLOGD("textview %d: %d characters at %d,%d", mId, n, mTextX, mTextY);
    }
    if (mShowIcon && mIconId > 0) mCanvas.drawImage(mIconId, mIconX, mIconY, 1);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
