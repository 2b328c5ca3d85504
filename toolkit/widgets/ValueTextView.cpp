/*
 * Draws one row of label and value into a bitmap that becomes the view's texture, and posts a
 * command to the parent on release. The label is read from a string resource at each draw, and its
 * measured width decides where the value, an owned copy, begins.
 */
#include "toolkit/widgets/ValueTextView.h"

#include <cstring>
#include <new>

#include "runtime/Message.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/widgets/StaticView.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

ValueTextView::ValueTextView(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                             int showState)
    : View(caption, parent, rect, style, showState) {
    mId = id;
}

ValueTextView::~ValueTextView() {
    delete[] mValue;
}

void ValueTextView::setValue(const char* value) {
    delete[] mValue;
    mValue = nullptr;
    if (!value || !*value) return;
    size_t n = std::strlen(value);
    mValue = new (std::nothrow) char[n + 1];
    if (!mValue) return;
    std::memcpy(mValue, value, n + 1);
    invalidate();
}

void ValueTextView::setLabelRes(int id) {
    if (id <= 0) return;
    mLabelId = id;
    mHasLabel = 1;
}

void ValueTextView::setColors(uint32_t label, uint32_t value) {
    mLabelColor = label;
    mValueColor = value;
    invalidate();
}

void ValueTextView::setFontSize(int size) {
    mFontSize = size;
    invalidate();
}

int ValueTextView::onTouchUp(int, int, int) {
    // Code 0 is CMD_CLICK; the view's own pointer travels along so the receiver can tell the
    // sender.
    postMessage(mParent, VM_COMMAND, packCommand(mId, 0), reinterpret_cast<intptr_t>(this));
    return 0;
}

int ValueTextView::onRender() {
    return View::onRender();
}

int ValueTextView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(mLabelColor);
    mCanvas.setFontSize(mFontSize);
    if (mLabelId > 0) {
        char32_t label[258];
        int n = gStockGraphic.readString(mLabelId, label, 258);
        if (n > 0) {
            // The buffer has room for 257 characters and a terminator, so a larger count is held
            // to the last index, 257.
            label[n < 257 ? n : 257] = 0;
            mLabelWidth = mCanvas.measureText(label, -1).width;
            mCanvas.drawTextAt(label, -1, 0, 0);
        } else {
            mLabelWidth = 0;
        }
    }
    mCanvas.setTextColor(mValueColor);
    if (mValue) {
        char32_t wide[StaticView::kMaxBytesChars + 1];
        int n = Canvas::narrowToWide(mValue, -1, wide, StaticView::kMaxBytesChars + 1);
        // A label 100 pixels wide starts the value at 103; without a label it starts at 3.
        Rect r(mLabelWidth + 3, 0, width(), height());
        if (n > 0) mCanvas.drawText(wide, n, r, DT_ELLIPSIS);
    }
    // Drawn after both texts, so a picture covers them where they overlap. Modes other than 0 and
    // 1 show none.
    if (mImageMode == 0 && mImage > 0)
        mCanvas.drawImage(mImage, 0, 0, 1);
    else if (mImageMode == 1 && mAltImage > 0)
        mCanvas.drawImage(mAltImage, 0, 0, 1);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
