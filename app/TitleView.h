#pragma once
// The title bar of full screens: a centred title, a back arrow on the left
// and an optional picture button on the right, both reported to the parent.
#include "toolkit/View.h"

namespace velto {

enum TitleNotify { NM_TITLE_BACK = 1, NM_TITLE_RIGHT = 2 };

class TitleView : public View {
  public:
    static constexpr int kHeight = 160;
    static constexpr uint32_t kAlwaysTouchZones = 0x2;

    TitleView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onCreate() override;
    int onDestroy() override { return 0; }
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchMove(int x, int y, int gesture) override { return 0; }
    int onTouchUp(int x, int y, int gesture) override;
    int onDraw() override;

    virtual void setTitleRes(int stringId);
    void setRightImages(int pressedImage, int image);
    int titleId() const { return mTitleId; }
    int touchZone() const { return mTouchZone; }

  private:
    int mTitleId = 0;
    int mRightPressedImage = 0;
    int mRightImage = 0;
    int mTouchZone = 0;
};

}  // namespace velto
