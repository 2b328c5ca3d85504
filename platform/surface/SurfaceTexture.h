#pragma once
// A texture: a copy of a painting the compositor can draw. A value type;
// copies share nothing.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/surface/Bitmap.h"

namespace platform {

class SurfaceTexture {
  public:
    SurfaceTexture() = default;
    ~SurfaceTexture() = default;
    SurfaceTexture(const SurfaceTexture&) = default;
    SurfaceTexture& operator=(const SurfaceTexture&) = default;
    // A moved-from texture is empty, not a size without pixels.
    SurfaceTexture(SurfaceTexture&& other) noexcept { *this = std::move(other); }
    SurfaceTexture& operator=(SurfaceTexture&& other) noexcept {
        if (this == &other) return *this;
        mPixels = std::move(other.mPixels);
        other.mPixels.clear();
        mWidth = std::exchange(other.mWidth, 0);
        mHeight = std::exchange(other.mHeight, 0);
        return *this;
    }

    // Uploads the bitmap's pixels, replacing earlier content; 1 on success.
    int create(const Bitmap* bitmap);
    int create(int width, int height, const void* pixels);
    // Releases the pixels (the name is the one the firmware has always called).
    void destory();
    bool isEmpty() const { return mWidth <= 0 || mHeight <= 0; }

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    const uint32_t* pixels() const { return mPixels.data(); }
    uint32_t* mutablePixels() { return mPixels.data(); }

  private:
    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint32_t> mPixels;
};

}  // namespace platform
