#pragma once
// The key and touch input devices: /dev/input/event0 (touch) and event1
// (keys) under the device root. On the board they are evdev nodes; in the
// simulator and in tests they are FIFOs carrying the same records.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// One input record as the board's kernel lays it out (16 bytes). On a
// kernel with 64-bit time fields the reader converts to this form.
struct InputEvent {
    uint32_t seconds;
    uint32_t microseconds;
    uint16_t type;
    uint16_t code;
    int32_t value;
};
static_assert(sizeof(InputEvent) == 16, "input records are 16 bytes");

enum : uint16_t { EV_SYN_TYPE = 0, EV_KEY_TYPE = 1, EV_ABS_TYPE = 3 };

class InputSource {
  public:
    InputSource();
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // Opens a device path (mapped under the root) for reading. False on failure.
    bool open(const char* devicePathText);

    // Blocks until at least one whole record is there and copies up to
    // maxEvents records. Returns the number of bytes (a multiple of 16),
    // 0 after close() or when the device went away, -1 on error.
    ssize_t read(InputEvent* events, size_t maxEvents);

    // Ends a blocked read() from any thread.
    // The owner calls close(), joins the reading thread, then lets the
    // destructor (or the next open()) release the descriptors.
    void close();
    void release();

  private:
    int mFd = -1;
    int mWake = -1;      // eventfd that close() signals
    bool mWide = false;  // records with 64-bit time fields
    unsigned char mCarry[32] = {};
    size_t mCarried = 0;
};

// Simulator and tests: create the FIFO for a device path (0600).
int makeInputFifo(const char* devicePathText);
// Simulator and tests: open a FIFO for writing records into it (blocks until a
// reader has it open unless nonBlocking). Returns a descriptor or -1.
int openInputWriter(const char* devicePathText, bool nonBlocking = false);

}  // namespace platform
