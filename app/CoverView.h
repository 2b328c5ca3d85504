#pragma once
// The cover picture of the now playing screen: shows the decoded cover (or
// a stock picture) and turns touches into a tap or a guarded swipe.
#include "toolkit/View.h"
#include "toolkit/widgets/ImageView.h"

namespace velto {

class CoverView : public View {
  public:
    static constexpr uint32_t kBackground = 0xC8000000u;
    static constexpr int kSwipeDistance = 153;
    static constexpr int kSwipeGuardTimer = 1600;
    static constexpr uint32_t kSwipeGuardMs = 1500;
    static constexpr int kCoverCommandId = 14;  // PLAYING_IDB_ALBUM_IMAGE
    static constexpr intptr_t kSwipeRightWord = 0x21000;
    static constexpr intptr_t kSwipeLeftWord = 0x11000;

    CoverView(View* parent, const Rect* rect);
    ~CoverView() override;

    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onTimer(int timerId) override;
    int onDraw() override;

    void setImageRes(int id);
    // The block stays owned by the caller and must outlive its use here.
    void setBitmap(const PixelBlock* block);
    bool swipeGuard() const { return mSwipeGuard; }
    int imageRes() const { return mImageValid ? mImageId : 0; }
    const PixelBlock* bitmap() const { return mBitmap; }

  private:
    uint32_t* mOwnedBuffer = nullptr;
    int mImageId = 0;
    bool mImageValid = false;
    const PixelBlock* mBitmap = nullptr;
    int mStartX = 0;
    int mStartY = 0;
    Point mDown{-1, -1};
    uint32_t mBackground = kBackground;
    bool mSwipeGuard = false;
};

}  // namespace velto
