#include "platform/surface/SurfaceTexture.h"

#include <cstring>

namespace platform {

namespace {
// A texture never needs to be larger than a few screens; anything bigger is
// a caller's mistake and would only exhaust memory.
constexpr int64_t kMaxTexturePixels = 768 * 1280 * 4;
}  // namespace

int SurfaceTexture::create(const Bitmap* bitmap) {
    if (!bitmap || bitmap->bitsPerPixel() != 32) return 0;
    return create(bitmap->width(), bitmap->height(), bitmap->pixels());
}

int SurfaceTexture::create(int width, int height, const void* pixels) {
    if (width <= 0 || height <= 0 || !pixels || int64_t(width) * height > kMaxTexturePixels) {
        destory();
        return 0;
    }
    // Reuses the storage when the size is unchanged, which is the common case
    // of a view repainting itself.
    mPixels.resize(size_t(width) * height);
    std::memcpy(mPixels.data(), pixels, mPixels.size() * 4);
    mWidth = width;
    mHeight = height;
    return 1;
}

void SurfaceTexture::destory() {
    mPixels.clear();
    mPixels.shrink_to_fit();
    mWidth = mHeight = 0;
}

}  // namespace platform
