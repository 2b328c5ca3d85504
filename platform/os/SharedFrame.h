#pragma once
// The frame file of the simulator world: a memory-mapped file under the
// device root (/dev/graphics/fb0 of the root) that the firmware writes
// composed frames into and the simulator front end maps and shows. The
// framebuffer mode the firmware sets and its blank state are recorded in
// the same header, so the front end needs to watch only this one file.
//
// Layout: a 4096-byte header, then height rows of stride bytes, each pixel a
// little-endian 0xAARRGGBB word. `sequence` is even when a frame is
// complete and odd while one is being written (a reader that sees the same
// even value before and after copying has a whole frame).
#include <linux/fb.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

struct SharedFrameHeader {
    static constexpr uint32_t kMagic = 0x4d524656;  // "VFRM"
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kHeaderBytes = 4096;

    uint32_t magic;
    uint32_t version;
    uint32_t headerBytes;
    uint32_t width;  // composed frame size in pixels
    uint32_t height;
    uint32_t stride;  // bytes per row
    std::atomic<uint32_t> sequence;
    std::atomic<uint32_t> blanked;     // 1 while the screen is powered down (FBIOBLANK 4)
    std::atomic<uint32_t> modeWrites;  // count of mode changes, so a reader sees a new one
    uint32_t reserved[7];
    fb_var_screeninfo mode;  // the mode last written with FBIOPUT_VSCREENINFO
};
static_assert(sizeof(SharedFrameHeader) <= SharedFrameHeader::kHeaderBytes);

// The device path of the frame file.
constexpr const char* kSharedFramePath = "/dev/graphics/fb0";

// A mapping of the frame file. The firmware creates it; readers open it.
class SharedFrame {
  public:
    SharedFrame() = default;
    ~SharedFrame();
    SharedFrame(const SharedFrame&) = delete;
    SharedFrame& operator=(const SharedFrame&) = delete;

    // Maps the file at hostPath, creating or resizing it to width x height
    // when create is set; 1 on success.
    int open(const std::string& hostPath, bool create, int width = 768, int height = 1280);
    void close();
    bool isOpen() const { return mHeader != nullptr; }

    SharedFrameHeader* header() { return mHeader; }
    uint32_t* pixels() { return mPixels; }

    // Copies one frame in under the sequence protocol.
    void writeFrame(const uint32_t* frame, int width, int height, int strideWords);

  private:
    SharedFrameHeader* mHeader = nullptr;
    uint32_t* mPixels = nullptr;
    size_t mMappedBytes = 0;
};

}  // namespace platform
