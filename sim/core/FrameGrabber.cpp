/*
 * Copies the player's frame out of a shared mapping without a lock. The header's sequence number
 * is odd while a frame is being written, so a copy counts as whole when the number was even before
 * it and unchanged after. state() and grab() both go through ensureOpen(), which follows the file
 * when it is replaced.
 */
#include "sim/core/FrameGrabber.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstring>

namespace velto::sim {

bool FrameGrabber::ensureOpen() {
    struct stat st {};
    if (stat(mPath.c_str(), &st) != 0) {
        mFrame.close();
        return false;
    }
    // A mapping stays tied to the old file, so a changed inode or size means mapping again.
    if (mFrame.isOpen() && st.st_ino == mInode && st.st_size == mSize) return true;
    mFrame.close();
    if (size_t(st.st_size) < platform::SharedFrameHeader::kHeaderBytes) return false;
    if (!mFrame.open(mPath, false)) return false;
    mInode = st.st_ino;
    mSize = st.st_size;
    return true;
}

PanelState FrameGrabber::state() {
    PanelState s;
    if (!ensureOpen()) return s;
    platform::SharedFrameHeader* h = mFrame.header();
    s.present = h->width > 0 && h->height > 0;
    s.blanked = h->blanked.load(std::memory_order_acquire) != 0;
    s.sequence = h->sequence.load(std::memory_order_acquire);
    return s;
}

bool FrameGrabber::grab(FrameImage* out) {
    if (!ensureOpen()) return false;
    platform::SharedFrameHeader* h = mFrame.header();
    int width = int(h->width), height = int(h->height);
    // The stride is in bytes and may exceed the visible row: 2048 bytes are 512 words, of which a
    // width of 480 copies 480.
    size_t rowWords = h->stride / 4;
    if (width <= 0 || height <= 0) return false;
    out->width = width;
    out->height = height;
    out->argb.resize(size_t(width) * height);
    // A writer stuck mid-frame (it died) leaves the sequence odd for good:
    // after a few tries take what is there.
    for (int attempt = 0; attempt < 50; ++attempt) {
        uint32_t before = h->sequence.load(std::memory_order_acquire);
        if (!(before & 1)) {
            for (int y = 0; y < height; ++y)
                std::memcpy(out->argb.data() + size_t(y) * width, mFrame.pixels() + size_t(y) * rowWords,
                            size_t(width) * 4);
            // Keeps the pixel reads from moving past the second sequence check.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (h->sequence.load(std::memory_order_acquire) == before) return true;
        }
        // Fifty pauses of 2 ms bound the wait to roughly 100 ms.
        timespec pause{0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(out->argb.data() + size_t(y) * width, mFrame.pixels() + size_t(y) * rowWords,
                    size_t(width) * 4);
    return true;
}

}  // namespace velto::sim
