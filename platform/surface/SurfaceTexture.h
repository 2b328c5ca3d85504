#pragma once
// A texture: a copy of a painting the compositor can draw. A value type;
// copies share nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/surface/Bitmap.h"

namespace platform {

class SurfaceTexture {
  public:
    SurfaceTexture() = default;
    ~SurfaceTexture() = default;
    SurfaceTexture(const SurfaceTexture& other);
    SurfaceTexture& operator=(const SurfaceTexture& other);
    SurfaceTexture(SurfaceTexture&& other) noexcept;  // leaves other empty
    SurfaceTexture& operator=(SurfaceTexture&& other) noexcept;

    // Uploads the bitmap's pixels, replacing earlier content; 1 on success.
    int create(const Bitmap* bitmap);
    int create(int width, int height, const void* pixels);
    // Releases the pixels (the name is the one the firmware has always called).
    void destory();
    bool isEmpty() const { return mWidth <= 0 || mHeight <= 0; }

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    const uint32_t* pixels() const { return mPixels ? mPixels->data() : nullptr; }
    uint32_t* mutablePixels();

    // The pixels as they are now, kept alive and unchanged for as long as
    // the holder keeps the pointer: the compositor draws a texture some time
    // after drawTexture, by when the owner may have repainted or dropped it.
    std::shared_ptr<const std::vector<uint32_t>> sharedPixels() const { return mPixels; }

  private:
    // A holder of sharedPixels() keeps its version; the texture moves on to
    // a fresh buffer rather than writing into one that is still held.
    std::vector<uint32_t>& ownPixels(size_t count);

    int mWidth = 0;
    int mHeight = 0;
    std::shared_ptr<std::vector<uint32_t>> mPixels;
};

}  // namespace platform
