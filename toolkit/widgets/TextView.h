/*
 * Keeps two possible text sources, the current look and the last computed positions of a label
 * drawn through a bitmap. Callers set text, colours, pictures and icon, onDraw lays them out, and
 * shownText and the origin getters let a caller read back the result.
 */
#pragma once
// A label with background pictures, pressed and disabled looks, alignment
// and a trailing icon. Touch changes only its look.
#include <string>

#include "toolkit/View.h"

namespace velto {

class TextView : public View {
  public:
    // Counts the terminator, so a label's own text holds at most 1023 characters.
    static constexpr int kMaxChars = 1024;
    static constexpr uint32_t kDisabledTextColor = 0x787878;

    TextView(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~TextView() override;

    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onRender() override;
    int onDraw() override;

    // Declaring this overload hides the base class's setText; the using line below makes it
    // callable again.
    void setText(const char* text);
    using View::setText;
    void setTextRes(int id);
    void setTextColor(uint32_t colour);
    void setPressedTextColor(uint32_t colour) { mPressedTextColor = colour; }
    void setFontSize(int size);
    void setAlign(int align);
    void setAlpha(int alpha) { mAlpha = alpha; }
    // An id of 0 means no picture for the normal and pressed looks.
    void setBackgrounds(int normal, int pressed, int disabled) {
        mBackground = normal;
        mPressedBackground = pressed;
        mDisabledBackground = disabled;
        invalidate();
    }
    void setSelected(int selected) {
        mSelected = selected;
        invalidate();
    }
    void setEnabled(int enabled) {
        mEnabled = enabled;
        invalidate();
    }
    void setIcon(int id, bool show) {
        mIconId = id;
        mShowIcon = show;
        invalidate();
    }
    void setRedrawOnPress(bool on) { mRedrawOnPress = on; }
    void setDebug(int on) { mDebug = on; }

    bool isPressed() const { return mPressed != 0; }
    // What the label shows now: its own text, or the resource string in the current language.
    std::u32string shownText() const;
    Point textOrigin() const { return Point(mTextX, mTextY); }
    Point iconOrigin() const { return Point(mIconX, mIconY); }

  private:
    void layout();
    int currentText(const char32_t** text, char32_t* resBuffer, int capacity) const;

    // Owned; allocated by the first setText and freed by the destructor.
    char32_t* mTextBuffer = nullptr;
    int mTextLength = 0;
    int mTextId = 0;
    // 0 shows mTextBuffer, 1 shows the string resource mTextId.
    int mResType = 0;
    uint32_t mTextColor = 0xFF0000;
    // 0 leaves the text in mTextColor while pressed.
    uint32_t mPressedTextColor = 0xFFFFFFFF;
    int mBackground = 0;
    int mPressedBackground = 0;
    int mDisabledBackground = 0;
    int mSelected = 0;
    int mEnabled = 1;
    int mFontSize = 16;
    int mPressed = 0;
    int mTextX = 0;
    int mTextY = 0;
    int mAlign = 0;
    int mDebug = 0;
    int mIconId = 0;
    bool mShowIcon = false;
    int mIconX = 0;
    int mIconY = 0;
    // Only the low 8 bits are used, as the alpha the bitmap is cleared with before anything is
    // drawn.
    int mAlpha = 255;
    bool mRedrawOnPress = true;
};

}  // namespace velto
