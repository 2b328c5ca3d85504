#pragma once
// The screen shown while a computer uses the USB port: as a card reader
// (touches do nothing) or as a USB DAC, with a button back to the player.
#include "toolkit/View.h"

namespace velto {

class USBView : public View {
  public:
    static constexpr int kKeepAliveTimer = 12;
    static constexpr uint32_t kKeepAliveMs = 3000;
    static constexpr int kButtonTop = 1001;
    static constexpr int kButtonBottom = 1159;
    static constexpr int kUnmuteDelayMs = 100;

    USBView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onCreate() override;
    int onActivate() override;
    int onInactivate() override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onTimer(int timerId) override;
    int onDeviceChange(int code, int detail) override;
    int onDraw() override;

  private:
    Point mDown{-1, -1};
};

}  // namespace velto
