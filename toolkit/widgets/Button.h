/*
 * Declares a button whose look depends on a pressed flag, driven by touch or by setPressed, and a
 * checked flag that its owner writes.
 */
#pragma once
// An image and/or text button that reports press, release and click to its
// parent through the queue.
#include "toolkit/View.h"

namespace velto {

// Either bit removes the frame and fill; 0x10 also changes the colour of the text while down.
enum ButtonStyle : uint32_t {
    BUTTON_STYLE_NO_FRAME = 0x08,
    BUTTON_STYLE_NO_FRAME_BLUE_TEXT = 0x10,
};

class Button : public View {
  public:
    Button(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onTimer(int timerId) override;
    int onRender() override;
    int onDraw() override;

    void setImage(int id);
    // Only stores the id, as the alpha, position and focus setters do with their values: the
    // change shows at the next repaint.
    void setPressedImage(int id) { mPressedImage = id; }
    void setAlpha(uint8_t alpha) { mAlpha = alpha; }
    void setImagePos(int x, int y) {
        mImageX = x;
        mImageY = y;
    }
    void setTextRes(int id);
    void setPressed(bool pressed);
    void setFocusFrame(bool on) { mFocusFrame = on; }

    bool isPressed() const { return mPressed; }
    bool isLongPressed() const { return mLongPressed; }

    // Gives the down look without counting as a press: isPressed() ignores it and a touch-up does
    // not click because of it.
    bool mChecked = false;  // owners write it directly

  private:
    bool mPressed = false;
    bool mLongPressed = false;
    int mPressedImage = 0;
    int mImage = 0;
    int mTextId = 0;
    uint8_t mAlpha = 0;
    int mImageX = 0;
    int mImageY = 0;
    bool mFocusFrame = false;
};

}  // namespace velto
