#pragma once
// A framed picture: a stock image or a caller-supplied pixel block.
#include "toolkit/View.h"

namespace velto {

// Caller-owned pixels; shown when both sizes are positive.
struct PixelBlock {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

class ImageView : public View {
  public:
    ImageView(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~ImageView() override;

    int onTouchUp(int x, int y, int gesture) override;
    int onRender() override;
    int onDraw() override;

    void setImageRes(int id);
    void setBitmap(const PixelBlock* block);
    void setBitmapPos(int x, int y) {
        mBitmapX = x;
        mBitmapY = y;
    }
    void setShowContent(bool show) { mShowContent = show; }
    int imageState() const { return mImageState; }

  private:
    uint32_t* mOwnedBuffer = nullptr;
    int mImageId = 0;
    int mImageState = 0;
    const PixelBlock* mBitmap = nullptr;
    int mBitmapX = 0;
    int mBitmapY = 0;
    bool mShowContent = true;
};

}  // namespace velto
