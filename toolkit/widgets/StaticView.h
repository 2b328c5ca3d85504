#pragma once
// A one-line label whose text can be dragged sideways when it is too wide.
#include "toolkit/View.h"

namespace velto {

class StaticView : public View {
  public:
    static constexpr int kMaxBytesChars = 80;

    StaticView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int setText(const char32_t* text) override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchMove(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onRender() override;
    int onDraw() override;

    virtual int setTextBytes(const char* text);
    virtual int setTextRes(int stringId);
    virtual void setFontSize(int size) { mFontSize = size; }
    virtual void setTextColor(uint32_t colour) { mTextColor = colour; }

    int offset() const { return mOffset; }
    const Size& textExtent() const { return mTextExtent; }
    // Repaints the label at its offset and asks for a frame (used while it is dragged).
    void cartoonDisplay();

  private:
    void paint(Bitmap* bitmap);

    int mOffset = 0;
    Size mTextExtent;
    Point mLastTouch;
    uint32_t mTextColor = 0;
    int mFontSize = 0;
};

}  // namespace velto
