#pragma once
// A description of a 32-bit pixel buffer the toolkit paints into. It never
// owns the pixels; the surface engine's scratch bitmaps own theirs elsewhere.
#include <cstdint>

namespace platform {

class Bitmap {
  public:
    Bitmap() = default;
    Bitmap(int width, int height, int bitsPerPixel, void* pixels) {
        set(width, height, bitsPerPixel, pixels);
    }

    void set(int width, int height, int bitsPerPixel, void* pixels) {
        mWidth = width;
        mHeight = height;
        mBitsPerPixel = bitsPerPixel;
        mPixels = pixels;
    }
    void setBits(void* pixels) { mPixels = pixels; }

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int bitsPerPixel() const { return mBitsPerPixel; }
    // Rows are width pixels long.
    void* pixels() const { return mPixels; }
    uint32_t* pixels32() const { return static_cast<uint32_t*>(mPixels); }

  private:
    int mWidth = 0;
    int mHeight = 0;
    int mBitsPerPixel = 32;
    void* mPixels = nullptr;
};

}  // namespace platform
