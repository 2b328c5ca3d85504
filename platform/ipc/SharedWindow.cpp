/*
 * Builds and takes up the memory file that carries large messages between the two ends of a
 * channel. The offering end makes a sealed memfd, maps it and sends the descriptor; the adopting
 * end checks the file before mapping it. Both map the same bytes, but the offered flag swaps the
 * halves, so one end's outbound is the other's inbound.
 */
#include "platform/ipc/SharedWindow.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ipc/Parcel.h"

namespace platform::wire {
namespace {

constexpr int kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

uint8_t* mapWindow(int fd) {
    void* p = ::mmap(nullptr, kWindowBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

void writeToWindow(uint8_t* to, const void* from, size_t size) {
    const auto* src = static_cast<const uint8_t*>(from);
#if defined(__SSE2__)
    // Small copies stay in the cache, where the peer finds them quickest.
    if (size >= 4096) {
        // Streaming stores need a 16-byte aligned target, so up to 15 bytes are copied plainly
        // first: an address ending 5 past a boundary gives 11, an aligned one 0. The source may
        // stay unaligned.
        size_t head = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16;
        std::memcpy(to, src, head);
        to += head;
        src += head;
        size -= head;
        for (; size >= 64; size -= 64, to += 64, src += 64) {
            const auto* s = reinterpret_cast<const __m128i*>(src);
            auto* d = reinterpret_cast<__m128i*>(to);
            __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2),
                    e = _mm_loadu_si128(s + 3);
            _mm_stream_si128(d, a);
            _mm_stream_si128(d + 1, b);
            _mm_stream_si128(d + 2, c);
            _mm_stream_si128(d + 3, e);
        }
        // The peer is told of the message after this, so the stores must be
        // visible before that.
        _mm_sfence();
    }
#endif
    // Copies what the loop left, fewer than 64 bytes, or the whole of a small message. For 4096
    // bytes with a head of 11, 63 rounds take 4032 and 53 remain.
    std::memcpy(to, src, size);
}

SharedWindow::SharedWindow(uint8_t* base, bool offered)
    : mBase(base),
      mOutbound(offered ? base : base + kWindowHalfBytes),
      mInbound(offered ? base + kWindowHalfBytes : base) {}

SharedWindow::~SharedWindow() {
    ::munmap(mBase, kWindowBytes);
}

// The pages belong to the file, not to this mapping, so the peer sees zeros too. Call it only once
// the peer has copied the last message out.
void SharedWindow::releaseOutbound() {
    ::madvise(mOutbound, kWindowHalfBytes, MADV_REMOVE);
}

std::unique_ptr<SharedWindow> SharedWindow::create(int* fd) {
    int memfd = ::memfd_create("ipc-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memfd < 0) return nullptr;
    uint8_t* base = nullptr;
    // The size must be set before the seals, since F_SEAL_GROW would refuse the ftruncate.
    if (::ftruncate(memfd, static_cast<off_t>(kWindowBytes)) != 0 ||
        ::fcntl(memfd, F_ADD_SEALS, kRequiredSeals) != 0 || !(base = mapWindow(memfd))) {
        ::close(memfd);
        return nullptr;
    }
    *fd = memfd;
    return std::unique_ptr<SharedWindow>(new SharedWindow(base, true));
}

std::unique_ptr<SharedWindow> SharedWindow::adopt(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kWindowBytes))
        return nullptr;
    // Only a memfd answers for seals; with these the size checked above is
    // the size for as long as the mapping lives.
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0 || fs.f_type != TMPFS_MAGIC) return nullptr;  // no huge-page files
    int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals) return nullptr;
    uint8_t* base = mapWindow(fd);
    if (!base) return nullptr;
    return std::unique_ptr<SharedWindow>(new SharedWindow(base, false));
}

std::unique_ptr<SharedWindow> SharedWindow::adopt(Parcel& message) {
    if (message.objects().size() != 1 || message.objects()[0] != 0 || message.dataSize() != flat::kObjectSize)
        return nullptr;
    // The single object sits at offset 0, so reading starts there.
    message.setDataPosition(0);
    return adopt(message.readFileDescriptor());
}

}  // namespace platform::wire
