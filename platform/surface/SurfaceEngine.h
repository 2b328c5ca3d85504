#pragma once
// The display surface: a software compositor over one 768 x 1280 back
// buffer of 0xAARRGGBB words. Views hand it their textures each frame;
// swapBuffer hands the finished frame to the presenter chosen at start-up.
// Used from the main thread only, except getDrawBitmap, whose scratch
// bitmaps belong to the calling thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/surface/Bitmap.h"
#include "platform/surface/Presenter.h"
#include "platform/surface/SurfaceTexture.h"

namespace platform {

class SurfaceEngine {
  public:
    static constexpr int kWidth = 768;
    static constexpr int kHeight = 1280;
    static constexpr int kModeBlend = 1;
    static constexpr int kModeCopy = 512;

    enum class PresenterKind { Automatic, Offscreen, SharedFrame, Fbdev };

    SurfaceEngine() = default;  // static instance: nothing allocated before initialize
    ~SurfaceEngine();
    SurfaceEngine(const SurfaceEngine&) = delete;
    SurfaceEngine& operator=(const SurfaceEngine&) = delete;

    // Automatic: the fbdev presenter on the board, the frame file under the
    // device root elsewhere; offscreen when neither can be opened. Returns 1;
    // calling it again replaces the presenter.
    int initialize(PresenterKind kind = PresenterKind::Automatic);
    bool isInitialized() const { return !mBack.empty(); }
    const char* presenterName() const { return mPresenter ? mPresenter->name() : "none"; }

    // A scratch bitmap of at least width x height pixels (rows exactly width
    // long) that the caller paints into and then creates a texture from.
    // Each thread has a small ring of them, so a second request (a picture
    // loaded while a view paints) does not overwrite the first.
    Bitmap* getDrawBitmap(int width, int height);
    // Gives back the calling thread's scratch bitmaps larger than a list row
    // (over 1 MiB). Call it once a frame is finished: nothing drawn into
    // scratch outlives the texture made from it, and full-screen scratch kept
    // between frames is memory the device does not have.
    static void releaseLargeScratch();
    static size_t scratchBytesOfThisThread();

    // The colour is written by the next drawing pass in the same sweep as
    // its texture, so a frame is not written twice; reads see it as cleared.
    void clear();  // opaque black
    void clear(float r, float g, float b, float a);

    // Mode 1 composites with alpha, mode 512 copies (alpha included); clipped to the screen.
    void drawTexture(const SurfaceTexture& texture, int x, int y, int mode);
    // The source rectangle of the texture, scaled into the destination rectangle, composited.
    void drawTexture(const SurfaceTexture& texture, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                     int dh);
    // Composites caller-owned pixels straight onto the back buffer.
    void drawPixels(const uint32_t* pixels, int width, int height, int x, int y);

    void swapBuffer();
    void finish() {}  // drawing is synchronous: everything is complete on return
    // Copies the top `height` rows of the back buffer into the texture.
    void genSceneTexture(SurfaceTexture* texture, int height, bool flipped);
    int errorHandling() { return 0; }

    // For tests, tools and the demo. Each call writes out a pending clear, so
    // call it again after a clear() rather than keeping the pointer's view.
    const uint32_t* backBuffer() const {
        settle();
        return mBack.data();
    }
    uint32_t* mutableBackBuffer() {
        settle();
        return mBack.data();
    }
    OffscreenPresenter* offscreen() const { return mOffscreen; }
    int framesSwapped() const { return mSwaps; }
    // The back buffer as a PNG.
    int writeBackBufferPng(const char* path) const;

  private:
    // Writes a pending clear over the whole back buffer.
    void settle() const;
    // Writes a pending clear around the rectangle; true when the rectangle
    // itself still needs it (the caller fills each row just before drawing it).
    bool settleAround(int x0, int y0, int x1, int y1);

    // A pending clear is not a visible state (every read settles it first),
    // so const readers may write it out.
    mutable std::vector<uint32_t> mBack;
    mutable bool mClearPending = false;
    uint32_t mClearColour = 0xff000000u;
    std::unique_ptr<Presenter> mPresenter;
    OffscreenPresenter* mOffscreen = nullptr;
    int mSwaps = 0;
};

extern SurfaceEngine gSurfaceEngine;

}  // namespace platform
