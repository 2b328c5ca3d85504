/*
 * Reads input events from a device node or a FIFO and hands them on in one fixed layout. read()
 * sleeps in poll on both the source and an eventfd, so close() can wake it from another thread.
 * The descriptors are closed in release(), which must run only after the reader has left.
 */
#include "platform/os/InputSource.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/DeviceRoot.h"

namespace platform {

InputSource::InputSource() = default;

InputSource::~InputSource() {
    release();
}

bool InputSource::open(const char* devicePathText) {
    release();
    std::string host = devicePath(devicePathText ? devicePathText : "");
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return false;
    // A FIFO opened read-write never reports end-of-file when the simulator
    // closes and reopens its end, just as an input node would not.
    int flags = S_ISFIFO(st.st_mode) ? O_RDWR : O_RDONLY;
    mFd = ::open(host.c_str(), flags | O_CLOEXEC);
    if (mFd < 0) return false;
    // A character device delivers the kernel's input_event, whose time fields can be wider than
    // InputEvent's; read() then converts each record. Other files are taken to hold InputEvent
    // records already.
    mWide = S_ISCHR(st.st_mode) && sizeof(struct input_event) != sizeof(InputEvent);
    mWake = eventfd(0, EFD_CLOEXEC);
    mCarried = 0;
    return true;
}

ssize_t InputSource::read(InputEvent* events, size_t maxEvents) {
    if (mFd < 0 || maxEvents == 0) return mFd < 0 ? 0 : -1;
    const size_t recordSize = mWide ? sizeof(struct input_event) : sizeof(InputEvent);
    unsigned char raw[64 * sizeof(struct input_event)];
    size_t want = std::min(maxEvents, sizeof raw / recordSize) * recordSize;
    for (;;) {
        pollfd fds[2] = {{mFd, POLLIN, 0}, {mWake, POLLIN, 0}};
        int n = poll(fds, mWake >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // The eventfd is never read, so it stays signalled and later calls also return 0 until the
        // source is opened again.
        if (mWake >= 0 && (fds[1].revents & POLLIN)) return 0;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return -1;
        // Puts the incomplete record kept from the last read in front of the new bytes.
        std::memcpy(raw, mCarry, mCarried);
        ssize_t got = ::read(mFd, raw + mCarried, want - mCarried);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        if (got == 0) return 0;
        size_t total = mCarried + static_cast<size_t>(got);
        size_t whole = total / recordSize;
        // With 24-byte records, 40 bytes give one whole event and 16 bytes to carry over.
        mCarried = total - whole * recordSize;
        std::memcpy(mCarry, raw + whole * recordSize, mCarried);
        if (whole == 0) continue;
        for (size_t i = 0; i < whole; ++i) {
            if (mWide) {
                struct input_event e;
                std::memcpy(&e, raw + i * recordSize, sizeof e);
                events[i] = {static_cast<uint32_t>(e.time.tv_sec), static_cast<uint32_t>(e.time.tv_usec),
                             e.type, e.code, e.value};
            } else {
                std::memcpy(&events[i], raw + i * recordSize, sizeof(InputEvent));
            }
        }
        // Counts bytes of InputEvent as delivered, not the bytes taken from the descriptor.
        return static_cast<ssize_t>(whole * sizeof(InputEvent));
    }
}

void InputSource::close() {
    // Only signal here: the thread blocked in the read still uses the
    // descriptors, so they are released by release() once it has left.
    if (mWake >= 0) {
        uint64_t one = 1;
        ssize_t ignored = ::write(mWake, &one, sizeof one);
        (void)ignored;
    }
}

void InputSource::release() {
    if (mFd >= 0) ::close(mFd);
    if (mWake >= 0) ::close(mWake);
    mFd = mWake = -1;
}

int makeInputFifo(const char* devicePathText) {
    std::string host = devicePath(devicePathText);
    if (mkfifo(host.c_str(), 0600) == 0) return 0;
    struct stat st {};
    // An existing FIFO counts as success, any other kind of file as failure. errno is tested first
    // because stat() may change it.
    return errno == EEXIST && stat(host.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) ? 0 : -1;
}

int openInputWriter(const char* devicePathText, bool nonBlocking) {
    // With no reader on the FIFO, a non-blocking open fails at once, while a blocking one waits
    // for a reader.
    return ::open(devicePath(devicePathText).c_str(), O_WRONLY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
}

}  // namespace platform
