/*
 * Shows the balance page and passes slider moves on to the device manager. onCreate builds the
 * title and the slider and sets the slider from the device manager's balance. Slider notifications
 * then go through moveTo, which updates slider and device and asks for a repaint. onDraw reads the
 * position back from the slider, so this class keeps no copy of its own.
 */
#include "app/BalanceView.h"

#include <cstdio>

#include "app/Player.h"
#include "app/SettingsTrackbars.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "runtime/Log.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

BalanceView::BalanceView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                         int showState)
    : View(caption, parent, rect, style, showState) {}

BalanceView::~BalanceView() {
    delete mSlider;
    delete mTitle;
}

int BalanceView::onCreate() {
    // mTitle doubles as the mark that the children exist, so a second call builds nothing twice.
    if (mTitle) return 0;
    Rect r(0, 0, width(), TitleView::kHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setTitleRes(128);
    mTitle->onCreate();
    Rect sr(61, 558, 61 + 646, 558 + 144);
    mSlider = new BalanceTrackbar(1, this, &sr);
    mSlider->setPosition(gPlayer().deviceManager().getBalance());
    setKeyFocus();
    invalidate();
    return 0;
}

// Both sides come out as zero or below: position -4 gives -4 in the left colour, position 7 gives
// -7 in the right one.
BalanceView::Label BalanceView::labelFor(int position) {
    if (position < 0) return {position, kLeftColour};
    if (position > 0) return {-position, kRightColour};
    return {0, 0xFFFFFF};
}

void BalanceView::moveTo(int position) {
    // Clamped before either use, so slider and device get the same value: 14 becomes 10.
    if (position < -10) position = -10;
    if (position > 10) position = 10;
    mSlider->setPosition(position);
    gPlayer().deviceManager().setBalance(position);
    VLOGI("balance %d", position);
    invalidate();
}

// Back is answered with a posted message, not a delete here, because the title is still inside
// this call and is deleted with the view.
int BalanceView::onNotify(ViewBase* sender, int code, intptr_t) {
    if (sender == mSlider && code == NM_TRACK_CHANGING)
        moveTo(mSlider->getPosition());
    else if (sender == mTitle && code == NM_TITLE_BACK)
        postMessage(this, VM_DESTROY, 0, 0);
    return 0;
}

int BalanceView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    drawWallpaperBackground(mCanvas, gPlayer().getWallpaperId());
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setFontSize(48);
    mCanvas.setTextColor(kLeftColour);
    mCanvas.drawTextAt(U"L", 1, 40, 538);
    mCanvas.drawTextAt(U"-10", 3, 40, 704);
    mCanvas.setTextColor(kRightColour);
    mCanvas.drawTextAt(U"R", 1, 646, 538);
    mCanvas.drawTextAt(U"-10", 3, 646, 704);
    mCanvas.setTextColor(0xFAFAFA);
    mCanvas.drawText("0", 1, Rect(0, 704, width(), 704 + 60), DT_CENTER);
    Label label = labelFor(mSlider ? mSlider->getPosition() : 0);
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", label.value);
    mCanvas.setFontSize(72);
    mCanvas.setTextColor(label.colour);
    mCanvas.drawText(text, n, Rect(0, 378, width(), 378 + 90), DT_CENTER);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
