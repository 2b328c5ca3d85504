/*
 * Composites textures in software onto one fixed-size back buffer and passes finished frames to a
 * presenter. A clear only records its colour; the next visible drawing or read writes it, either
 * over the whole buffer or around the rectangle about to be drawn. Drawing calls clip to the
 * screen before touching memory and do nothing until initialize has allocated the buffer. Scratch
 * bitmaps come from a separate ring for each thread and never touch the back buffer.
 */
#include "platform/surface/SurfaceEngine.h"

#include <algorithm>
#include <cstring>

#include "platform/os/DeviceRoot.h"
#include "platform/surface/Blend.h"

namespace platform {

SurfaceEngine gSurfaceEngine;

SurfaceEngine::~SurfaceEngine() = default;

int SurfaceEngine::initialize(PresenterKind kind) {
    // Allocated once: a later call replaces the presenter but keeps the picture.
    if (mBack.empty()) mBack.assign(size_t(kWidth) * kHeight, 0xff000000u);
    mPresenter.reset();
    // This pointer does not own anything; it refers to the presenter just destroyed, so it must be
    // reset with it.
    mOffscreen = nullptr;
    if (kind == PresenterKind::Automatic)
        kind = isBoard() ? PresenterKind::Fbdev : PresenterKind::SharedFrame;
    if (kind == PresenterKind::Fbdev) mPresenter = makeFbdevPresenter();
    if (kind == PresenterKind::SharedFrame) mPresenter = makeSharedFramePresenter(kWidth, kHeight);
    // Reached without a presenter both when Offscreen was asked for and when a factory returned
    // null.
    if (!mPresenter) {
        // Without a display the player still runs, and frames stay inspectable.
        auto off = std::make_unique<OffscreenPresenter>();
        mOffscreen = off.get();
        mPresenter = std::move(off);
    }
    return 1;
}

namespace {

// Slots are handed out in turn, so a bitmap survives the next three requests on its thread; the
// fourth after it reuses the same slot.
struct ScratchRing {
    static constexpr int kSlots = 4;
    std::vector<uint32_t> buffers[kSlots];
    Bitmap bitmaps[kSlots];
    int next = 0;
};

ScratchRing& scratchRing() {
    thread_local ScratchRing ring;
    return ring;
}

constexpr size_t kLargeScratchPixels = 256 * 1024;

}  // namespace

void SurfaceEngine::releaseLargeScratch() {
    ScratchRing& ring = scratchRing();
    for (int i = 0; i < ScratchRing::kSlots; ++i) {
        // Capacity is tested rather than size because it is what the vector really holds. 256 *
        // 1024 pixels of four bytes make 1 MiB.
        if (ring.buffers[i].capacity() <= kLargeScratchPixels) continue;
        // Swapping with an empty temporary frees the storage, whereas clear would keep the
        // capacity. The bitmap was set on that storage, so it is reset as well.
        std::vector<uint32_t>().swap(ring.buffers[i]);
        ring.bitmaps[i] = Bitmap();
    }
}

size_t SurfaceEngine::scratchBytesOfThisThread() {
    ScratchRing& ring = scratchRing();
    size_t bytes = 0;
    for (const auto& buffer : ring.buffers) bytes += buffer.capacity() * sizeof(uint32_t);
    return bytes;
}

Bitmap* SurfaceEngine::getDrawBitmap(int width, int height) {
    ScratchRing& ring = scratchRing();
    // The limit is four screens, 3932160 pixels. The product is taken in 64 bits so that large
    // arguments cannot wrap below it, and a refused request does not use up a slot.
    if (width <= 0 || height <= 0 || int64_t(width) * height > int64_t(kWidth) * kHeight * 4) return nullptr;
    int slot = ring.next;
    ring.next = (ring.next + 1) % ScratchRing::kSlots;
    auto& buffer = ring.buffers[slot];
    size_t need = size_t(width) * height;
    // The buffer only grows and is not wiped, so a reused slot still holds earlier pixels; the
    // caller has to paint every pixel it needs.
    if (buffer.size() < need) buffer.resize(need);
    ring.bitmaps[slot].set(width, height, 32, buffer.data());
    return &ring.bitmaps[slot];
}

void SurfaceEngine::clear() {
    mClearColour = 0xff000000u;
    mClearPending = !mBack.empty();
}

void SurfaceEngine::clear(float r, float g, float b, float a) {
    // Adding a half before truncation rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    mClearColour = byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
    mClearPending = !mBack.empty();
}

void SurfaceEngine::settle() const {
    if (!mClearPending) return;
    fillRow(mBack.data(), mClearColour, int(mBack.size()));
    mClearPending = false;
}

// Expects a non-empty rectangle already clipped to the screen. For 100, 200 to 300, 400 it fills
// 200 rows above, 880 below, and 100 words left and 468 right of each row between. The pending
// flag is dropped here, so after true the caller must write the whole rectangle, or pixels of the
// previous frame remain.
bool SurfaceEngine::settleAround(int x0, int y0, int x1, int y1) {
    if (!mClearPending) return false;
    mClearPending = false;
    uint32_t* back = mBack.data();
    fillRow(back, mClearColour, y0 * kWidth);
    fillRow(back + size_t(y1) * kWidth, mClearColour, (kHeight - y1) * kWidth);
    if (x0 > 0 || x1 < kWidth) {
        for (int row = y0; row < y1; ++row) {
            fillRow(back + size_t(row) * kWidth, mClearColour, x0);
            fillRow(back + size_t(row) * kWidth + x1, mClearColour, kWidth - x1);
        }
    }
    return true;
}

void SurfaceEngine::drawPixels(const uint32_t* pixels, int width, int height, int x, int y) {
    if (mBack.empty() || !pixels || width <= 0 || height <= 0) return;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, kWidth), y1 = std::min(y + height, kHeight);
    // Returning before settleAround leaves the clear pending when nothing is visible.
    if (x0 >= x1 || y0 >= y1) return;
    bool cleared = settleAround(x0, y0, x1, y1);
    for (int row = y0; row < y1; ++row) {
        uint32_t* out = &mBack[size_t(row) * kWidth + x0];
        // Filled just before it is drawn, the row is still in the first-level cache.
        if (cleared) fillRow(out, mClearColour, x1 - x0);
        // The differences skip the clipped part of the source: with x = -10, x0 is 0 and reading
        // starts at column 10.
        compositeRow(out, pixels + size_t(row - y) * width + (x0 - x), x1 - x0);
    }
}

void SurfaceEngine::drawTexture(const SurfaceTexture& t, int x, int y, int mode) {
    if (mBack.empty() || t.isEmpty()) return;
    // Every mode other than kModeCopy composites, not just kModeBlend.
    if (mode != kModeCopy) {
        drawPixels(t.pixels(), t.width(), t.height(), x, y);
        return;
    }
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + t.width(), kWidth), y1 = std::min(y + t.height(), kHeight);
    if (x0 >= x1 || y0 >= y1) return;
    settleAround(x0, y0, x1, y1);  // the copy covers the rectangle whatever it held
    for (int row = y0; row < y1; ++row)
        std::memcpy(&mBack[size_t(row) * kWidth + x0], t.pixels() + size_t(row - y) * t.width() + (x0 - x),
                    size_t(x1 - x0) * 4);
}

void SurfaceEngine::drawTexture(const SurfaceTexture& t, int sx, int sy, int sw, int sh, int dx, int dy,
                                int dw, int dh) {
    if (mBack.empty() || t.isEmpty() || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // The source rectangle must lie inside the texture; a request beyond it
    // is cut, and the destination shrinks in proportion so the scale holds.
    int cx0 = std::max(sx, 0), cy0 = std::max(sy, 0);
    int cx1 = std::min(sx + sw, t.width()), cy1 = std::min(sy + sh, t.height());
    if (cx0 >= cx1 || cy0 >= cy1) return;
    // A cut source can leave parts of the destination rectangle undrawn, so the clear is written
    // everywhere instead of around it.
    settle();
    if (sw == dw && sh == dh) {
        for (int row = cy0; row < cy1; ++row) {
            int ty = dy + (row - sy);
            if (ty < 0 || ty >= kHeight) continue;
            int tx0 = dx + (cx0 - sx), tx1 = dx + (cx1 - sx);
            // Columns lost at the left screen edge are skipped in the source too: tx0 = -5 starts
            // five pixels further in.
            int skip = std::max(0, -tx0);
            tx0 = std::max(tx0, 0);
            tx1 = std::min(tx1, kWidth);
            if (tx0 >= tx1) continue;
            compositeRow(&mBack[size_t(ty) * kWidth + tx0], t.pixels() + size_t(row) * t.width() + cx0 + skip,
                         tx1 - tx0);
        }
        return;
    }
    // Scaled: each destination pixel samples the source pixel under its centre.
    int y0 = std::max(dy, 0), y1 = std::min(dy + dh, kHeight);
    int x0 = std::max(dx, 0), x1 = std::min(dx + dw, kWidth);
    for (int ty = y0; ty < y1; ++ty) {
        // Doubling both sides keeps the half-pixel centre in integers: with sh = 2 and dh = 4,
        // rows 0 to 3 read 2/8, 6/8, 10/8 and 14/8, that is 0, 0, 1, 1.
        int64_t srcY = sy + (int64_t(ty - dy) * 2 + 1) * sh / (2 * int64_t(dh));
        // The scale comes from the uncut rectangle, so samples that fall in the cut part are
        // skipped and the destination stays as it was.
        if (srcY < cy0 || srcY >= cy1) continue;
        const uint32_t* srcRow = t.pixels() + size_t(srcY) * t.width();
        uint32_t* out = &mBack[size_t(ty) * kWidth];
        for (int tx = x0; tx < x1; ++tx) {
            int64_t srcX = sx + (int64_t(tx - dx) * 2 + 1) * sw / (2 * int64_t(dw));
            if (srcX < cx0 || srcX >= cx1) continue;
            out[tx] = compositePixel(out[tx], srcRow[srcX]);
        }
    }
}

void SurfaceEngine::swapBuffer() {
    if (mBack.empty()) return;
    settle();
    ++mSwaps;
    if (mPresenter) mPresenter->present(mBack.data(), kWidth, kHeight, kWidth);
}

void SurfaceEngine::genSceneTexture(SurfaceTexture* texture, int height, bool flipped) {
    if (!texture || mBack.empty()) return;
    settle();
    int h = std::clamp(height, 0, kHeight);
    if (h == 0) {
        texture->destory();
        return;
    }
    if (!flipped) {
        texture->create(kWidth, h, mBack.data());
        return;
    }
    std::vector<uint32_t> rows(size_t(kWidth) * h);
    // The reversal is within the top h rows, not the whole screen: with h = 100, texture row 0
    // comes from back-buffer row 99.
    for (int y = 0; y < h; ++y)
        std::memcpy(&rows[size_t(y) * kWidth], &mBack[size_t(h - 1 - y) * kWidth], size_t(kWidth) * 4);
    texture->create(kWidth, h, rows.data());
}

int SurfaceEngine::writeBackBufferPng(const char* path) const {
    if (mBack.empty()) return 0;
    settle();
    return writePng(path, mBack.data(), kWidth, kHeight, kWidth);
}

}  // namespace platform
