#pragma once
// Kernel device events (uevents). On the board: the kernel-uevent netlink
// socket, accepting only datagrams the kernel itself sent (sender port 0,
// uid 0). In the simulator and in tests: a datagram socket at
// /dev/socket/uevent under the device root, private to its owner, that
// carries the same datagrams.
#include <sys/types.h>

#include <cstddef>

namespace platform {

inline constexpr const char* kUeventSocketPath = "/dev/socket/uevent";

class UeventSource {
  public:
    enum OpenResult { kOpened = 0, kSocketFailed = 1, kBindFailed = 2 };

    UeventSource() = default;
    ~UeventSource();
    UeventSource(const UeventSource&) = delete;
    UeventSource& operator=(const UeventSource&) = delete;

    // Returns an OpenResult; on failure error() holds the errno.
    int open();
    int error() const { return mError; }

    // Blocks until an accepted datagram arrives and copies at most size
    // bytes of it. Returns the length, 0 after close(), -1 on error.
    ssize_t receive(char* buffer, size_t size);

    // Ends a blocked receive() from any thread.
    // The owner calls close(), joins the reading thread, then lets the
    // destructor (or the next open()) release the descriptors.
    void close();
    void release();

  private:
    int mFd = -1;
    int mWake = -1;
    int mError = 0;
    bool mBoard = false;
};

// Simulator and tests: sends one datagram to the socket under the root.
// 0, or -1 when nobody listens.
int sendUevent(const void* data, size_t size);

}  // namespace platform
