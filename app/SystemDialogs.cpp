/*
 * Builds, paints and answers the dialogs and the lock screen. Every onDraw() here follows one
 * path: take a bitmap from the surface engine, paint it through mCanvas and hand it to mTexture,
 * or give up quietly when there is no bitmap. MessageView ends by posting its answer with VM_QUIT,
 * whereas SDInsertView and LockView ask the Player to dismiss them. On the lock screen LockSlider
 * reports drags to LockView::onNotify(), which chooses between unlocking and springing back.
 */
#include "app/SystemDialogs.h"

#include "app/Player.h"
#include "app/Statusbar.h"
#include "library/db/mediaprovider.h"
#include "runtime/Log.h"
#include "runtime/Message.h"
#include "toolkit/widgets/Button.h"
#include "toolkit/widgets/Trackbar.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {
namespace {

// Two outlines, the second one pixel further in, and the inside filled.
void drawDialogFrame(Canvas& canvas, int width, int height, uint32_t line) {
    canvas.clear(0xC8000000u);
    Brush outline(line), fill(0xC8000000u);
    canvas.frameRect(Rect(0, 0, width, height), &outline);
    canvas.frameRect(Rect(1, 1, width - 1, height - 1), &outline);
    canvas.fillRect(Rect(2, 2, width - 2, height - 2), &fill);
}

// The split at 312 and the right edge at 627 are fixed, so only the height adapts to the dialog.
// The frames start one pixel above MessageView's buttons, which are created without frames.
void drawButtonAreas(Canvas& canvas, int height, uint32_t line) {
    Brush outline(line);
    canvas.frameRect(Rect(0, height - 126, 312, height - 1), &outline);
    canvas.frameRect(Rect(312, height - 126, 627, height - 1), &outline);
}

}  // namespace

MessageView::MessageView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                         int showState)
    : View(caption, parent, rect, style, showState) {}

MessageView::~MessageView() {
    delete mYes;
    delete mNo;
}

int MessageView::onCreate() {
    // Style bit 0x1 asks for the two buttons; onDraw() tests the same bit to leave room for them.
    if (mStyle & 0x1) {
        Rect yes(2, height() - 125, 2 + 310, height() - 125 + 123);
        Rect no(314, height() - 125, 314 + 310, height() - 125 + 123);
        mYes = new Button(kYes, U"yes", this, &yes, BUTTON_STYLE_NO_FRAME, VIEW_SHOWN);
        mYes->setTextRes(99);
        mNo = new Button(kNo, U"NO", this, &no, BUTTON_STYLE_NO_FRAME, VIEW_SHOWN);
        mNo->setTextRes(100);
    }
    invalidate();
    return 0;
}

// Each click closes the box, but only the two button ids change mResult. The destroy message is
// posted, not run here, because onDestroy() deletes the buttons and one of them may be the sender.
int MessageView::onCommand(int id, int code, ViewBase* sender) {
    if (code != CMD_CLICK) return 0;
    if (id == kYes || id == kNo) mResult = id;
    postMessage(this, VM_DESTROY, 0, 0);
    return 0;
}

int MessageView::onDestroy() {
    delete mYes;
    delete mNo;
    // Cleared so that the destructor, which deletes them too, does not free them twice.
    mYes = mNo = nullptr;
    View::onDestroy();
    if (!mQuitPosted) {
        mQuitPosted = true;
        postMessage(nullptr, VM_QUIT, mResult, 0);
    }
    return 0;
}

int MessageView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    drawDialogFrame(mCanvas, width(), height(), 0xFFFFFFFFu);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(0xFFFFFF);
    mCanvas.setFontSize(48);
    Rect text(2, 2, width() - 2, height() - 2);
    if (mStyle & 0x1) {
        text.bottom -= 96;
        // SDInsertView::setSlot() uses the same two ids. They get a picture here, so the text box
        // starts 134 pixels lower.
        if (mMessageId == 134 || mMessageId == 135) {
            mCanvas.drawImage(2462, width() / 2 - 74, height() / 2 - 94, 1);
            text.top += 134;
        }
    }
    mCanvas.drawTextResource(mMessageId, text, DT_CENTER | DT_VCENTER);
    if (mStyle & 0x1) drawButtonAreas(mCanvas, height(), 0xFFFFFFFFu);
    mTexture.create(b);
    return 0;
}

SDInsertView::SDInsertView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                           int showState)
    : View(caption, parent, rect, style, showState) {}

int SDInsertView::onCreate() {
    if (!mYes) {
        Rect yes(2, height() - 123, 312, height() - 2);
        Rect no(2 + width() / 2, height() - 123, 312 + width() / 2, height() - 2);
        mYes = new Button(kYes, U"yes", this, &yes, BUTTON_STYLE_NO_FRAME, VIEW_SHOWN);
        mYes->setTextRes(99);
        mNo = new Button(kNo, U"NO", this, &no, BUTTON_STYLE_NO_FRAME, VIEW_SHOWN);
        mNo->setTextRes(100);
    }
    invalidate();
    return 0;
}

// Slot 1 goes with text 135 and, in scanRoot(), the card mount point; any other index means text
// 134 and the internal storage. Keep both tests in step, or text and scanned storage no longer
// match.
void SDInsertView::setSlot(int index) {
    mSlot = index;
    mMessageId = index == 1 ? 135 : 134;
    invalidate();
}

const char* SDInsertView::scanRoot() const {
    return mSlot == 1 ? DeviceManager::kCardMountPoint : DeviceManager::kInternalStorage;
}

// Only yes starts a scan, but each click dismisses the prompt.
int SDInsertView::onCommand(int id, int code, ViewBase* sender) {
    if (code != CMD_CLICK) return 0;
    if (id == kYes) {
        VLOGI("library scan of %s from the card prompt", scanRoot());
        gMediaProvider().startVolumeScan(scanRoot());
    }
    gPlayer().dismissSDInsertView();
    return 0;
}

int SDInsertView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    drawDialogFrame(mCanvas, width(), height(), 0xC8525252u);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(0xFFFFFF);
    mCanvas.setFontSize(28);
    Rect text(2, 2, width() - 2, height() - 98);
    // Placed before text.top moves, because text.height() enters the sum: in a view 400 high the
    // text box is 300 high and the picture goes to y 56. After the move it would land 67 pixels
    // higher.
    mCanvas.drawImage(2462, width() / 2 - 74, text.height() / 2 - 94, 1);
    text.top += 134;
    mCanvas.drawTextResource(mMessageId, text, DT_CENTER | DT_VCENTER);
    drawButtonAreas(mCanvas, height(), 0xFF525252u);
    mTexture.create(b);
    return 0;
}

PowerOffView::PowerOffView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                           int showState)
    : View(caption, parent, rect, style, showState) {}

int PowerOffView::onCreate() {
    invalidate();
    return 0;
}

int PowerOffView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    mCanvas.drawImage(2646, 0, 0, 1);
    mTexture.create(b);
    return 0;
}

LockView::LockView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

int LockView::onCreate() {
    // The status bar pointer guards both children, so a repeated call creates neither of them
    // again.
    if (!mStatusbar) {
        Rect r(0, 0, 768, Statusbar::kHeight);
        mStatusbar = new Statusbar(this, &r);
        mStatusbar->onCreate();
        r = Rect(65, 891, 65 + 640, 891 + 162);
        mSlider = new LockSlider(this, &r);
        TrackbarStyle ts;
        ts.images[1] = 2352;
        ts.images[2] = 2348;
        ts.thumbSize = Size(162, 162);
        ts.margins = Rect(0, 0, 0, 0);
        mSlider->setStyle(ts);
        mSlider->setRange(0, 100);
        mSlider->setPosition(0);
    }
    invalidate();
    return 0;
}

int LockView::onActivate() {
    if (mSlider) {
        mSlider->setPosition(0);
        mSlider->invalidate();
    }
    if (mStatusbar) {
        mStatusbar->updateEqLabel();
        mStatusbar->updateVolume();
    }
    return 0;
}

LockSlider::LockSlider(View* parent, const Rect* rect)
    : Trackbar(LockView::kSliderId, U"LockViewTrackbar", parent, rect, 0, VIEW_SHOWN) {}

// The start is stored before the base handler runs, so a notification sent from inside it already
// finds this drag's downX().
int LockSlider::onTouchDown(int x, int y, int gesture) {
    mDownX = x;
    mDragging = true;
    return Trackbar::onTouchDown(x, y, gesture);
}

// The base goes first so that LockView::onNotify() sees the bar after the release; it acts on a
// release only when isTracking() is false. Without an earlier press nothing extra is reported.
int LockSlider::onTouchUp(int x, int y, int gesture) {
    Trackbar::onTouchUp(x, y, gesture);
    // The bar reports a release only after a thumb grab; the lock needs
    // every release of a drag to unlock or spring back.
    if (mDragging) {
        mDragging = false;
        if (mParent) mParent->onNotify(this, NM_TRACK_CHANGED, 0);
    }
    return 0;
}

// Unlocking takes a drag that began left of 185 and ended above 90: begun at 100 and released at
// position 95 it unlocks, while position 90 springs back, as does a drag begun at 300. During the
// move, a drag begun right of 165 is put back to 0 on each report, so the thumb does not follow
// it.
int LockView::onNotify(ViewBase* sender, int code, intptr_t param) {
    if (!mSlider || sender != mSlider) return 0;
    int downX = mSlider->downX();
    if (code == NM_TRACK_CHANGED && !mSlider->isTracking()) {
        if (downX < kThumbZoneRight && mSlider->getPosition() > kUnlockAbove) {
            gPlayer().dismissLockView();
        } else {
            mSlider->setPosition(0);
        }
        mSlider->invalidate();
    } else if (code == NM_TRACK_CHANGING && downX > kHoldZoneLeft) {
        mSlider->setPosition(0);
        mSlider->invalidate();
    }
    return 0;
}

int LockView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    mCanvas.drawImage(2338, 292, 400, 1);
    // Starts one pixel left of and above the slider at 65, 891; move both together.
    mCanvas.drawImage(2339, 64, 890, 1);
    mCanvas.drawImage(2340, 201, 954, 1);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
