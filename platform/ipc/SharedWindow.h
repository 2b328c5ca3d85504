#pragma once
// A memory window shared by the two ends of one channel, so a large message
// is copied once into it and once out of it instead of going through the
// socket packet by packet. One end offers it (a sealed memfd sent once per
// channel), the other takes it up; each end writes only its own half and
// reads only the other's.
//
// Neither end trusts the other with it: the file must be sealed against
// shrinking and growing (so a mapping can never fault past its end), its
// size is fixed, and a receiver copies a message out of the window before
// reading a single field of it, so the peer scribbling on its half while it
// is read can only spoil its own message. A window belongs to one channel
// and carries only that channel's messages.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {
class Parcel;
}

namespace platform::wire {

// Each direction's half: room for the largest decrypt or read a call may
// ask for with its framing; larger messages still go through the socket.
constexpr size_t kWindowHalfBytes = 2 * 1024 * 1024;
constexpr size_t kWindowBytes = 2 * kWindowHalfBytes;

// Copies into this end's half. The peer's core has the lines of the half
// cached from reading the last message; stores that go around the cache
// spare taking each line back from it first, which is most of the cost of
// a plain copy there.
void writeToWindow(uint8_t* to, const void* from, size_t size);

class SharedWindow {
  public:
    // A new window, mapped for the end that offers it; *fd is the
    // descriptor to send to the peer (the caller closes it).
    static std::unique_ptr<SharedWindow> create(int* fd);
    // Takes up a window a peer offers, or null when fd is not a memfd of
    // exactly kWindowBytes sealed against shrinking, growing and new seals.
    // fd stays the caller's.
    static std::unique_ptr<SharedWindow> adopt(int fd);
    // The same for a window message: its parcel must carry exactly one
    // descriptor object and nothing else.
    static std::unique_ptr<SharedWindow> adopt(Parcel& message);

    ~SharedWindow();
    SharedWindow(const SharedWindow&) = delete;
    SharedWindow& operator=(const SharedWindow&) = delete;

    // Where this end writes its messages, and where the peer's arrive; each
    // kWindowHalfBytes long.
    uint8_t* outbound() const { return mOutbound; }
    const uint8_t* inbound() const { return mInbound; }
    // Gives this end's half back to the system (it reads as zeros after),
    // so a channel gone quiet keeps no memory its last message took.
    void releaseOutbound();

  private:
    SharedWindow(uint8_t* base, bool offered);

    uint8_t* mBase;
    uint8_t* mOutbound;
    const uint8_t* mInbound;
};

}  // namespace platform::wire
