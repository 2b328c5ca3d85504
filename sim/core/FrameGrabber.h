#pragma once
// Reads what the player last put on its screen from the shared frame file.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/SharedFrame.h"

namespace velto::sim {

struct FrameImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, rows of width pixels
};

struct PanelState {
    bool present = false;  // the player has made its frame file
    bool blanked = false;
    uint32_t sequence = 0;
};

class FrameGrabber {
  public:
    // hostPath: the frame file (the root's /dev/graphics/fb0).
    explicit FrameGrabber(std::string hostPath) : mPath(std::move(hostPath)) {}

    // Cheap: the header only. Re-maps the file when the player made a new one.
    PanelState state();

    // Copies a whole frame (not one the player is half-way through). False
    // when there is no frame file yet.
    bool grab(FrameImage* out);

  private:
    bool ensureOpen();
    std::string mPath;
    platform::SharedFrame mFrame;
    ino_t mInode = 0;
    off_t mSize = 0;
};

}  // namespace velto::sim
