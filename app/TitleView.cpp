/*
 * Draws a title bar and turns a press and release near either edge into a report to the parent.
 * onTouchDown() picks the zone, onDraw() shows its pressed picture, and onTouchUp() clears the
 * zone and reports.
 */
#include "app/TitleView.h"

namespace velto {

TitleView::TitleView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style | kAlwaysTouchZones, showState) {}

int TitleView::onCreate() {
    invalidate();
    return 0;
}

int TitleView::onTouchDown(int x, int y, int gesture) {
    // At a width of 768, zone 1 covers x 0 to 119 and zone 2 starts at 649.
    mTouchZone = x < 120 ? 1 : (x >= width() - 119 ? 2 : 0);
    invalidate();
    return 0;
}

int TitleView::onTouchUp(int x, int y, int gesture) {
    // Kept aside because the zone is cleared for the redraw before the parent is told. The release
    // limits are 30 pixels wider than the press limits, so the finger may drift a little.
    int zone = mTouchZone;
    mTouchZone = 0;
    invalidate();
    if (!mParent) return 0;
    if (x < 150 && zone == 1)
        mParent->onNotify(this, NM_TITLE_BACK, 0);
    else if (x >= width() - 149 && zone == 2)
        mParent->onNotify(this, NM_TITLE_RIGHT, 0);
    return 0;
}

void TitleView::setTitleRes(int stringId) {
    mTitleId = stringId;
    invalidate();
}

void TitleView::setRightImages(int pressedImage, int image) {
    mRightPressedImage = pressedImage;
    mRightImage = image;
    invalidate();
}

int TitleView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(0xFFFFFF);
    mCanvas.setFontSize(72);
    if (mTitleId) mCanvas.drawTextResource(mTitleId, Rect(0, 0, width(), height()), 0x8005);
    mCanvas.drawImage(mTouchZone == 1 ? 2389 : 2388, 56, 53, 1);
    int right = mTouchZone == 2 ? mRightPressedImage : mRightImage;
    if (right) mCanvas.drawImage(right, width() - 96, 53, 1);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
