/*
 * Drives the screen through one of two backends chosen in open(): a descriptor and ioctls on the
 * board, a SharedFrame elsewhere. At most one is held at a time, so each call tries mFd first,
 * then mFrame, and returns 0 when neither is open.
 */
#include "platform/os/Framebuffer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/os/DeviceRoot.h"
#include "platform/os/SharedFrame.h"

namespace platform {

FramebufferDevice::FramebufferDevice() = default;
FramebufferDevice::~FramebufferDevice() {
    close();
}

bool FramebufferDevice::isOpen() const {
    return mFd >= 0 || (mFrame && mFrame->isOpen());
}

int FramebufferDevice::open() {
    close();
    std::string path = devicePath(kSharedFramePath);
    if (isBoard()) {
        mFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        return mFd >= 0 ? 1 : 0;
    }
    mFrame = std::make_unique<SharedFrame>();
    if (!mFrame->open(path, true)) {
        mFrame.reset();
        return 0;
    }
    return 1;
}

void FramebufferDevice::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mFrame.reset();
}

int FramebufferDevice::getVariableInfo(fb_var_screeninfo* info) {
    if (!info) return 0;
    if (mFd >= 0) return ioctl(mFd, FBIOGET_VSCREENINFO, info) == 0 ? 1 : 0;
    if (!mFrame) return 0;
    *info = mFrame->header()->mode;
    return 1;
}

int FramebufferDevice::putVariableInfo(const fb_var_screeninfo& info) {
    if (mFd >= 0) {
        // The ioctl takes a writable pointer and the driver may adjust the mode, so it gets a
        // copy.
        fb_var_screeninfo copy = info;
        return ioctl(mFd, FBIOPUT_VSCREENINFO, &copy) == 0 ? 1 : 0;
    }
    if (!mFrame) return 0;
    mFrame->header()->mode = info;
    // Raised after the mode is stored, with release order, so a reader that acquires the new count
    // also sees that mode.
    mFrame->header()->modeWrites.fetch_add(1, std::memory_order_release);
    return 1;
}

int FramebufferDevice::blank(int mode) {
    if (mFd >= 0) return ioctl(mFd, FBIOBLANK, mode) == 0 ? 1 : 0;
    if (!mFrame) return 0;
    if (mode != kBlankPowerdown && mode != kBlankUnblank) return 0;
    mFrame->header()->blanked.store(mode == kBlankPowerdown ? 1 : 0, std::memory_order_release);
    return 1;
}

}  // namespace platform
