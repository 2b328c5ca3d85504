/*
 * Delivers composed frames to memory, to a shared frame object or to a mapped fbdev node, and
 * encodes pixels as PNG. The two factories open their presenter before returning it and give null
 * when that fails, so present can use the mapping without testing for it. The fbdev presenter
 * scales and converts each frame to the panel's depth, while the offscreen one keeps an unscaled
 * copy.
 */
#include <fcntl.h>
#include <linux/fb.h>
#include <png.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/DeviceRoot.h"
#include "platform/os/SharedFrame.h"
#include "platform/surface/Presenter.h"

namespace platform {

int OffscreenPresenter::present(const uint32_t* frame, int width, int height, int strideWords) {
    // The copy is packed: rows lie width words apart whatever the source stride, so a pixel is
    // found at y * width + x.
    mFrame.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(mFrame.data() + size_t(y) * width, frame + size_t(y) * strideWords, size_t(width) * 4);
    mWidth = width;
    mHeight = height;
    ++mCount;
    return 1;
}

namespace {

class SharedFramePresenter : public Presenter {
  public:
    int open(int width, int height) { return mFrame.open(devicePath(kSharedFramePath), true, width, height); }
    int present(const uint32_t* frame, int width, int height, int strideWords) override {
        mFrame.writeFrame(frame, width, height, strideWords);
        return 1;
    }
    const char* name() const override { return "shared-frame"; }

  private:
    SharedFrame mFrame;
};

class FbdevPresenter : public Presenter {
  public:
    // Also runs on a half-opened object, since the factory drops a presenter whose open failed;
    // null and -1 mark what was never acquired.
    ~FbdevPresenter() override {
        if (mMap) munmap(mMap, mMapBytes);
        if (mFd >= 0) ::close(mFd);
    }
    int open() {
        mFd = ::open(devicePath(kSharedFramePath).c_str(), O_RDWR | O_CLOEXEC);
        if (mFd < 0) return 0;
        fb_fix_screeninfo fix;
        if (ioctl(mFd, FBIOGET_FSCREENINFO, &fix) != 0 || ioctl(mFd, FBIOGET_VSCREENINFO, &mVar) != 0)
            return 0;
        if (mVar.bits_per_pixel != 32 && mVar.bits_per_pixel != 16) return 0;
        mLineBytes = fix.line_length;
        mMapBytes = fix.smem_len;
        void* map = mmap(nullptr, mMapBytes, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0);
        // MAP_FAILED is not a null pointer, so mMap is set only after this test; otherwise the
        // destructor would try to unmap it.
        if (map == MAP_FAILED) return 0;
        mMap = static_cast<uint8_t*>(map);
        return 1;
    }
    int present(const uint32_t* frame, int width, int height, int strideWords) override {
        // The panel mode may differ from the composed size: sample the frame
        // onto the visible area, row and column maps computed per frame
        // because the mode can be changed under us.
        int vw = int(mVar.xres), vh = int(mVar.yres);
        // The visible area starts yoffset lines into the mapping, so its last line has to end
        // within mMapBytes before a row is written.
        size_t need = size_t(mVar.yoffset + vh) * mLineBytes;
        if (vw <= 0 || vh <= 0 || need > mMapBytes) return 0;
        for (int y = 0; y < vh; ++y) {
            // Nearest-row sampling: with height 1280 and vh 640, y = 3 reads row 6. Since y < vh,
            // the result stays below height.
            const uint32_t* src = frame + size_t(y * height / vh) * strideWords;
            uint8_t* row = mMap + size_t(mVar.yoffset + y) * mLineBytes;
            if (mVar.bits_per_pixel == 32) {
                auto* out = reinterpret_cast<uint32_t*>(row);
                for (int x = 0; x < vw; ++x) out[x] = src[x * width / vw] | 0xff000000u;
            } else {
                auto* out = reinterpret_cast<uint16_t*>(row);
                for (int x = 0; x < vw; ++x) {
                    uint32_t p = src[x * width / vw];
                    // Packs to 5-6-5 by dropping low bits: 0xffff8040 becomes 0xf800 | 0x0400 |
                    // 0x0008 = 0xfc08.
                    out[x] = uint16_t(((p >> 8) & 0xf800) | ((p >> 5) & 0x07e0) | ((p >> 3) & 0x001f));
                }
            }
        }
        return 1;
    }
    const char* name() const override { return "fbdev"; }

  private:
    int mFd = -1;
    fb_var_screeninfo mVar{};
    uint8_t* mMap = nullptr;
    size_t mMapBytes = 0;
    size_t mLineBytes = 0;
};

}  // namespace

std::unique_ptr<Presenter> makeSharedFramePresenter(int width, int height) {
    auto p = std::make_unique<SharedFramePresenter>();
    if (!p->open(width, height)) return nullptr;
    return p;
}

std::unique_ptr<Presenter> makeFbdevPresenter() {
    auto p = std::make_unique<FbdevPresenter>();
    if (!p->open()) return nullptr;
    return p;
}

int writePng(const char* path, const uint32_t* pixels, int width, int height, int strideWords) {
    if (!path || !pixels || width <= 0 || height <= 0) return 0;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = uint32_t(width);
    img.height = uint32_t(height);
    // The format names byte order in memory: a 0xAARRGGBB word lies as B, G, R, A on a
    // little-endian processor.
    img.format = PNG_FORMAT_BGRA;
    // libpng counts the row stride in components, here single bytes, hence four per word.
    return png_image_write_to_file(&img, path, 0, pixels, strideWords * 4, nullptr) ? 1 : 0;
}

}  // namespace platform
