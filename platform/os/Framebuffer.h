#pragma once
// Framebuffer mode set-up and blanking. On the board this is the fbdev node
// /dev/graphics/fb0 and its ioctls; in the simulator world the same calls
// record the mode and the blank state in the frame file's header
// (SharedFrame.h), where the front end reads them.
#include <linux/fb.h>

#include <memory>

namespace platform {

class SharedFrame;

class FramebufferDevice {
  public:
    static constexpr int kBlankPowerdown = FB_BLANK_POWERDOWN;  // 4
    static constexpr int kBlankUnblank = FB_BLANK_UNBLANK;      // 0

    FramebufferDevice();
    ~FramebufferDevice();
    FramebufferDevice(const FramebufferDevice&) = delete;
    FramebufferDevice& operator=(const FramebufferDevice&) = delete;

    // Opens /dev/graphics/fb0 read-write (under the device root); 1 on success.
    int open();
    void close();
    bool isOpen() const;

    // FBIOGET_VSCREENINFO / FBIOPUT_VSCREENINFO; 1 on success.
    int getVariableInfo(fb_var_screeninfo* info);
    int putVariableInfo(const fb_var_screeninfo& info);
    // FBIOBLANK with kBlankPowerdown or kBlankUnblank; 1 on success.
    int blank(int mode);

  private:
    int mFd = -1;
    std::unique_ptr<SharedFrame> mFrame;
};

}  // namespace platform
