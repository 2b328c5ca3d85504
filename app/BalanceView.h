#pragma once
// Left/right balance: one slider from -10 to +10; each side is shown as
// the negative number of steps it is turned down by.
#include "toolkit/View.h"

namespace velto {

class TitleView;
class BalanceTrackbar;

class BalanceView : public View {
  public:
    static constexpr uint32_t kLeftColour = 0xFFAA00;
    static constexpr uint32_t kRightColour = 0x0000FF;

    BalanceView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~BalanceView() override;

    int onCreate() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onDraw() override;

    void moveTo(int position);
    BalanceTrackbar* slider() const { return mSlider; }

    // The big number's text and colour for a position.
    struct Label {
        int value;
        uint32_t colour;
    };
    static Label labelFor(int position);

  private:
    TitleView* mTitle = nullptr;
    BalanceTrackbar* mSlider = nullptr;
};

}  // namespace velto
