/*
 * Maps a frame file into memory and copies frames into it under a sequence counter, so that a
 * reader in another process can notice a half-written one. open() sizes and stamps the file when
 * creating, and otherwise takes the size it finds; the mapping is kept only if the magic matches
 * and the rows fit. writeFrame() does nothing without a mapping.
 */
#include "platform/os/SharedFrame.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

SharedFrame::~SharedFrame() {
    close();
}

void SharedFrame::close() {
    if (mHeader) munmap(mHeader, mMappedBytes);
    mHeader = nullptr;
    mPixels = nullptr;
    mMappedBytes = 0;
}

int SharedFrame::open(const std::string& hostPath, bool create, int width, int height) {
    close();
    int fd = ::open(hostPath.c_str(), create ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDWR | O_CLOEXEC), 0644);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return 0;
    }
    size_t bytes = 0;
    bool fresh = false;
    if (create) {
        bytes = SharedFrameHeader::kHeaderBytes + size_t(width) * height * 4;
        if (size_t(st.st_size) != bytes) {
            // A new file has 0 bytes and is grown here, because touching mapped pages beyond the
            // end of a file raises SIGBUS.
            if (ftruncate(fd, off_t(bytes)) != 0) {
                ::close(fd);
                return 0;
            }
            fresh = true;
        }
    } else {
        bytes = size_t(st.st_size);
        if (bytes < SharedFrameHeader::kHeaderBytes) {
            ::close(fd);
            return 0;
        }
    }
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return 0;
    mMappedBytes = bytes;
    mHeader = static_cast<SharedFrameHeader*>(map);
    // A file that already has the right size and magic keeps its header, so the sequence goes on
    // counting for readers that have it mapped.
    if (create && (fresh || mHeader->magic != SharedFrameHeader::kMagic)) {
        std::memset(map, 0, SharedFrameHeader::kHeaderBytes);
        new (mHeader) SharedFrameHeader{};
        mHeader->magic = SharedFrameHeader::kMagic;
        mHeader->version = SharedFrameHeader::kVersion;
        mHeader->headerBytes = SharedFrameHeader::kHeaderBytes;
    }
    if (create) {
        mHeader->width = uint32_t(width);
        mHeader->height = uint32_t(height);
        mHeader->stride = uint32_t(width) * 4;
    }
    if (mHeader->magic != SharedFrameHeader::kMagic ||
        SharedFrameHeader::kHeaderBytes + size_t(mHeader->stride) * mHeader->height > bytes) {
        close();
        return 0;
    }
    mPixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(map) + SharedFrameHeader::kHeaderBytes);
    return 1;
}

void SharedFrame::writeFrame(const uint32_t* frame, int width, int height, int strideWords) {
    if (!mHeader || !frame) return;
    int w = std::min<int>(width, int(mHeader->width));
    int h = std::min<int>(height, int(mHeader->height));
    uint32_t seq = mHeader->sequence.load(std::memory_order_relaxed);
    // For example, 7 is raised to 8, so the copy runs under 9 and ends at 10.
    if (seq & 1) ++seq;  // a writer that died mid-frame left it odd
    mHeader->sequence.store(seq + 1, std::memory_order_release);
    // The release store above orders only what precedes it; this fence keeps the pixel writes from
    // becoming visible before the odd number.
    std::atomic_thread_fence(std::memory_order_release);
    size_t rowWords = mHeader->stride / 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(mPixels + size_t(y) * rowWords, frame + size_t(y) * strideWords, size_t(w) * 4);
    std::atomic_thread_fence(std::memory_order_release);
    mHeader->sequence.store(seq + 2, std::memory_order_release);
}

}  // namespace platform
