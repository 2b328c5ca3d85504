/*
 * Builds a title bar, a percentage, a message and a bar once in onCreate, then updates them as
 * notifications arrive. Progress comes in without a sender and ends in setProgress, while a back
 * press from the title stops the scanner, resets the page and has the player dismiss it. The child
 * pointers stay null until onCreate has run, so the methods that use them outside it check first.
 */
#include "app/MediaScannerView.h"

#include <algorithm>
#include <cstdio>

#include "app/Player.h"
#include "app/TitleView.h"
#include "library/db/mediaprovider.h"
#include "runtime/Message.h"
#include "toolkit/widgets/TextView.h"
#include "toolkit/widgets/Trackbar.h"

namespace velto {

MediaScannerView::MediaScannerView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                                   int showState)
    : View(caption, parent, rect, style, showState) {}

// Deleting null is harmless, so this also holds for a page whose onCreate never ran.
MediaScannerView::~MediaScannerView() {
    delete mBar;
    delete mMessage;
    delete mPercent;
    delete mTitle;
}

int MediaScannerView::onCreate() {
    // mTitle doubles as the created mark: a second call returns here instead of leaking the first
    // set of children.
    if (mTitle) return 0;
    Rect r(0, 0, width(), 160);
    mTitle = new TitleView(U"scanningTitle", this, &r, 0, VIEW_SHOWN);
    mTitle->onCreate();
    auto text = [&](int y, int show) {
        Rect tr;
        tr.setXYWH(0, y, 768, 150);
        auto* t = new TextView(0, U"mScannerButton", this, &tr, 0, show);
        t->setTextColor(0xFFFFFF);
        t->setFontSize(72);
        t->setAlign(1);  // centred
        t->onCreate();
        return t;
    };
    mPercent = text(425, VIEW_HIDDEN);
    mMessage = text(943, VIEW_SHOWN);
    mMessage->setTextRes(kMessageString);
    // The bar spans y 600 to 700, between the percentage (425 to 575) and the message (from 943);
    // 50 + 668 leaves 50 free at the right of 768.
    r.setXYWH(50, 600, 668, 100);
    mBar = new Trackbar(0, U"mScannerBar", this, &r, 0, VIEW_SHOWN);
    TrackbarStyle style;
    style.images[0] = 2432;
    style.images[2] = 2433;
    mBar->setStyle(style);
    mBar->setRange(0, 100);
    mBar->setEnabled(false);
    mBar->onCreate();
    reset();
    return 0;
}

int MediaScannerView::onDestroy() {
    return View::onDestroy();
}

int MediaScannerView::onActivate() {
    if (mMessage) mMessage->setTextRes(kMessageString);
    invalidate();
    return 0;
}

int MediaScannerView::onInactivate() {
    if (mMessage) {
        mMessage->setTextRes(kMessageString);
        mMessage->sendViewToBottom();
    }
    if (mBar) mBar->sendViewToBottom();
    return 0;
}

void MediaScannerView::reset() {
    // onCreate makes mBar last, so a bar that exists means mPercent exists too and one check
    // covers both.
    if (!mBar) return;
    mBar->setPosition(0);
    mBar->invalidate();
    mPercent->setText("0%");
    mPercent->show(VIEW_HIDDEN);
}

void MediaScannerView::setProgress(int percent) {
    if (!mBar) return;
    // Keeps the value inside the bar's range: 130 becomes 100 and -5 becomes 0, so the text is at
    // most "100%".
    percent = std::clamp(percent, 0, 100);
    mBar->setPosition(percent);
    mBar->invalidate();
    char text[16];
    snprintf(text, sizeof text, "%d%%", percent);
    mPercent->setText(text);
    mPercent->show(VIEW_SHOWN);
    mPercent->invalidate();
}

int MediaScannerView::progress() const {
    return mBar ? mBar->getPosition() : 0;
}

int MediaScannerView::onNotify(ViewBase* sender, int code, intptr_t param) {
    if (!sender) {
        if (code == kNotifyMessage && mMessage) mMessage->setTextRes(kMessageString);
        if (code == MEDIA_SCANNER_PROGRESS) setProgress(int(param));
        return 0;
    }
    if (sender == mTitle && code == NM_TITLE_BACK) {
        mediaprovider& db = gMediaProvider();
        db.stopMediaScanner();
        db.setM3uRunning(false);
        reset();
        gPlayer().dismissMediaScannerView();
    }
    return 0;
}

int MediaScannerView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    // Without a bitmap the texture keeps what it had.
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
