#include "platform/surface/SurfaceTexture.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {
// A texture never needs to be larger than a few screens; anything bigger is
// a caller's mistake and would only exhaust memory.
constexpr int64_t kMaxTexturePixels = 768 * 1280 * 4;
}  // namespace

SurfaceTexture::SurfaceTexture(const SurfaceTexture& other) {
    *this = other;
}

SurfaceTexture& SurfaceTexture::operator=(const SurfaceTexture& other) {
    if (this == &other) return *this;
    if (other.isEmpty()) {
        destory();
        return *this;
    }
    std::vector<uint32_t>& own = ownPixels(other.mPixels->size());
    std::memcpy(own.data(), other.mPixels->data(), own.size() * 4);
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    return *this;
}

SurfaceTexture::SurfaceTexture(SurfaceTexture&& other) noexcept {
    *this = std::move(other);
}

SurfaceTexture& SurfaceTexture::operator=(SurfaceTexture&& other) noexcept {
    if (this == &other) return *this;
    mPixels = std::move(other.mPixels);
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    other.mWidth = other.mHeight = 0;
    return *this;
}

std::vector<uint32_t>& SurfaceTexture::ownPixels(size_t count) {
    if (!mPixels || mPixels.use_count() > 1)
        mPixels = std::make_shared<std::vector<uint32_t>>(count);
    else
        mPixels->resize(count);
    return *mPixels;
}

uint32_t* SurfaceTexture::mutablePixels() {
    if (!mPixels) return nullptr;
    if (mPixels.use_count() > 1) mPixels = std::make_shared<std::vector<uint32_t>>(*mPixels);
    return mPixels->data();
}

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
    std::vector<uint32_t>& own = ownPixels(size_t(width) * height);
    std::memcpy(own.data(), pixels, own.size() * 4);
    mWidth = width;
    mHeight = height;
    return 1;
}

void SurfaceTexture::destory() {
    mPixels.reset();
    mWidth = mHeight = 0;
}

}  // namespace platform
