#pragma once
// The quick settings panel pulled down from the status strip: gapless, gain,
// digital filter and play mode at one touch.
#include "toolkit/View.h"

namespace velto {

struct DropDownItem {
    enum Style { TITLE, OPTION_RIGHT, IMAGE_TOGGLE, OPTION_LEFT, NUMBER_BOX, MODE_IMAGE };
    int id;
    Style style;
    int x, y, width, height;
    int image, selectedImage;
    int stringId;
    void (*onClick)();
    void (*secondOnClick)();
};

class DropDownView : public View {
  public:
    static constexpr int kItemCount = 18;
    static constexpr int kCloseRise = 128;

    DropDownView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onCreate() override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onDraw() override;

    static const DropDownItem* items();
    // The first item whose rectangle strictly contains the point, or -1.
    static int itemAt(int x, int y);
    void computeSelection();
    bool selected(int id) const { return id >= 0 && id < kItemCount && mSelected[id]; }
    int pressedItem() const { return mPressed; }

  private:
    int mPressed = -1;
    Point mDown{-1, -1};
    bool mSelected[kItemCount] = {};
};

}  // namespace velto
