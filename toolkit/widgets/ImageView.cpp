/*
 * Paints a double frame and, inside it, either a caller's pixel block or a stock image, then
 * stores the result as the view's texture. The setters record the source and ask for a repaint,
 * and a touch-up is reported straight to the parent.
 */
#include "toolkit/widgets/ImageView.h"

#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

ImageView::ImageView(int id, const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                     int showState)
    : View(caption, parent, rect, style, showState) {
    mId = id;
}

ImageView::~ImageView() {
    delete[] mOwnedBuffer;
}

void ImageView::setImageRes(int id) {
    if (id <= 0) {
        // The old id is kept, but state -1 stops onDraw() from using it.
        mImageState = -1;
        return;
    }
    mImageId = id;
    mImageState = 1;
    invalidate();
}

void ImageView::setBitmap(const PixelBlock* block) {
    // Only the pointer is kept, so the block and its pixels must outlive their use here.
    mBitmap = block;
    invalidate();
}

int ImageView::onTouchUp(int, int, int) {
    if (mParent) mParent->onNotify(this, NM_IMAGE_CLICK, 0);
    return 0;
}

int ImageView::onRender() {
    return View::onRender();
}

int ImageView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000);
    Brush frame(0xFF969696);
    Rect r(0, 0, width() - 1, height() - 1);
    mCanvas.frameRect(r, &frame);
    r.inflate(-1, -1);
    mCanvas.frameRect(r, &frame);
    // The previous picture stays up (a cover being replaced).
    if (!mShowContent) return 0;
    // A usable pixel block wins over the stock image.
    if (mBitmap && mBitmap->width > 0 && mBitmap->height > 0 && mBitmap->pixels)
        mCanvas.drawPixels(mBitmap->pixels, mBitmapX, mBitmapY, mBitmap->width, mBitmap->height);
    else if (mImageId > 0 && mImageState == 1)
        mCanvas.drawImage(mImageId, 0, 0, 1);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
