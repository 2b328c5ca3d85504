/*
 * Turns touches into command messages for the parent and paints the button's look into its
 * texture. Touch-down sets the pressed flag and posts a press; touch-up clears it and posts the
 * release and the click. Painting reads that flag together with the owner-set checked flag, so
 * either one gives the down look.
 */
#include "toolkit/widgets/Button.h"

#include "runtime/Message.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

Button::Button(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {
    mId = id;
}

int Button::onTouchDown(int, int, int) {
    mPressed = true;
    setDirty(true);
    // The queue is searched for this exact id, code and sender, so a waiting press from another
    // button does not suppress this one.
    intptr_t p1 = packCommand(mId, CMD_PRESS);
    // A finger that bounces sends a second touch-down before the first press
    // was handled: one press is enough, and the button is left unpressed.
    if (hasMessage(mParent, VM_COMMAND, p1, reinterpret_cast<intptr_t>(this)))
        mPressed = false;
    else
        postMessage(mParent, VM_COMMAND, p1, reinterpret_cast<intptr_t>(this));
    invalidate();
    return 0;
}

int Button::onTouchUp(int, int, int) {
    // A release anywhere after a press is a click: the finger may slide off
    // the small buttons of the player while pressing.
    if (mPressed) {
        // Clearing the flag first means a second touch-up without a new press posts nothing. The
        // parent gets the release before the click.
        mPressed = false;
        postMessage(mParent, VM_COMMAND, packCommand(mId, CMD_RELEASE), reinterpret_cast<intptr_t>(this));
        postMessage(mParent, VM_COMMAND, packCommand(mId, CMD_CLICK), reinterpret_cast<intptr_t>(this));
    }
    setDirty(true);
    invalidate();
    return 0;
}

int Button::onTimer(int timerId) {
    if (timerId != kWidgetTimerId) return 0;
    // One shot: the timer is stopped on its first tick, and ticks with another id are ignored.
    killTimer(kWidgetTimerId);
    mLongPressed = true;
    return 0;
}

int Button::onRender() {
    return View::onRender();
}

int Button::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    const bool down = mPressed || mChecked;
    // The alpha fills the top byte: 0x80 clears to 0x80909090 when down and to 0x80000000 when up.
    mCanvas.clear(down ? (uint32_t(mAlpha) << 24 | 0x909090u) : uint32_t(mAlpha) << 24);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(0xFFFFFF);
    Rect r(0, 0, width(), height());
    // 0x18 covers both no-frame styles, so either bit skips the frame and the fill.
    if ((mStyle & 0x18) == 0) {
        if (down) {
            Brush outer(0xFF969696), inner(0x000F0F0F);
            mCanvas.frameRect(r, &outer);
            r.inflate(-1, -1);
            mCanvas.frameRect(r, &inner);
            mCanvas.fillRect(r, &outer);
        } else {
            Brush outer(0xFF525252), fill(0xFF0F0F0F);
            mCanvas.frameRect(r, &outer);
            mCanvas.fillRect(r, &fill);
            r.inflate(-1, -1);
        }
    }
    // Without a pressed image the normal one serves both states.
    int image = down && mPressedImage > 0 ? mPressedImage : mImage;
    if (image > 0) mCanvas.drawImage(image, mImageX, mImageY, 1);
    if (mTextId > 0) {
        mCanvas.setFontSize(40);
        uint32_t colour = 0xFFFFFF;
        if (down) colour = (mStyle & BUTTON_STYLE_NO_FRAME_BLUE_TEXT) ? 0x0000FF : 0x000000;
        mCanvas.setTextColor(colour);
        mCanvas.drawTextResource(mTextId, r, DT_CENTER | DT_VCENTER);
    }
    if (mFocusFrame) {
        r.inflate(-1, -1);
        Brush white(0xFFFFFFFF);
        mCanvas.frameRect(r, &white);
    }
    mTexture.create(b);
    return 0;
}

void Button::setImage(int id) {
    mImage = id;
    invalidate();
}

void Button::setTextRes(int id) {
    mTextId = id;
    invalidate();
}

void Button::setPressed(bool pressed) {
    mPressed = pressed;
    setDirty(true);
    invalidate();
}

}  // namespace velto
