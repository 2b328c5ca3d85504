#pragma once
// Where a finished frame goes: the board's framebuffer, the simulator's
// frame file, or memory (tests and tools).
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class Presenter {
  public:
    virtual ~Presenter() = default;
    // One composed frame of width x height words (rows of strideWords).
    virtual int present(const uint32_t* frame, int width, int height, int strideWords) = 0;
    virtual const char* name() const = 0;
};

// Keeps the last frame in memory.
class OffscreenPresenter : public Presenter {
  public:
    int present(const uint32_t* frame, int width, int height, int strideWords) override;
    const char* name() const override { return "offscreen"; }

    const std::vector<uint32_t>& lastFrame() const { return mFrame; }
    int frameWidth() const { return mWidth; }
    int frameHeight() const { return mHeight; }
    int framesPresented() const { return mCount; }

  private:
    std::vector<uint32_t> mFrame;
    int mWidth = 0, mHeight = 0, mCount = 0;
};

// The simulator's memory-mapped frame file under the device root.
std::unique_ptr<Presenter> makeSharedFramePresenter(int width, int height);
// The board's fbdev node, mapped; frames are scaled to its visible mode.
std::unique_ptr<Presenter> makeFbdevPresenter();

// Writes width x height words as an 8-bit RGBA PNG; 1 on success.
int writePng(const char* path, const uint32_t* pixels, int width, int height, int strideWords);

}  // namespace platform
