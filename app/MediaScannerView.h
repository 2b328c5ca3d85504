/*
 * Declares a View that owns its four child widgets and takes progress either through direct
 * setProgress calls or through onNotify.
 */
#pragma once
// The full-screen progress page of a folder scan or a playlist import. It
// swallows touches; its back arrow stops the scan.
#include "toolkit/View.h"

namespace velto {

class TextView;
class TitleView;
class Trackbar;

class MediaScannerView : public View {
  public:
    static constexpr int kMessageString = 83;
    // Code of a senderless onNotify call that sets the message text again.
    static constexpr int kNotifyMessage = 5;

    MediaScannerView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~MediaScannerView() override;

    int onCreate() override;
    int onDestroy() override;
    int onActivate() override;
    int onInactivate() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onDraw() override;
    int onKeyDown(int, int) override { return 0; }
    int onKeyUp(int, int) override { return 0; }
    int onTouchDown(int, int, int) override { return -1; }
    int onTouchMove(int, int, int) override { return -1; }
    int onTouchUp(int, int, int) override { return -1; }

    void reset();
    void setProgress(int percent);
    int progress() const;
    // Null until onCreate has run; the view keeps ownership, so callers must not delete it or hold
    // it past the view's life.
    TextView* percentage() const { return mPercent; }

  private:
    // All four are created in onCreate and deleted in the destructor.
    TitleView* mTitle = nullptr;
    TextView* mPercent = nullptr;
    TextView* mMessage = nullptr;
    Trackbar* mBar = nullptr;
};

}  // namespace velto
