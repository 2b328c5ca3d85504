#pragma once
// Messages on a SOCK_SEQPACKET channel. A message is split into packets of
// at most kFragmentBytes, each led by {uint32 total size, uint32 offset}, so
// transfers far above the socket buffer still go through. The first packet
// carries the descriptors of the message (SCM_RIGHTS).
//
// Message body: uint32 magic, kind, code, flags; int32 status; uint32 data
// size, object count, descriptor count; then the data and the object offsets.
//
// A channel may carry a shared window (SharedWindow.h), offered once by a
// kWindow message whose one descriptor is the window. After that a call or
// reply too large for one packet may travel as its body header alone, with
// kInWindow set in its kind: its data and offsets are then at the start of
// the sender's half of the window, and its descriptors still in the packet.
#include <cstdint>
#include <vector>

#include "platform/ipc/Parcel.h"

namespace platform::wire {

enum Kind : uint32_t { kTransaction = 1, kReply = 2, kWindow = 3 };
constexpr uint32_t kInWindow = 0x100;

constexpr uint32_t kMagic = 0x4b574d31;  // "KWM1"
constexpr size_t kBodyHeaderBytes = 32;
constexpr size_t kFrameHeaderBytes = 8;
constexpr size_t kFragmentBytes = 64 * 1024;
// A bound on what one peer can make the other hold in memory.
constexpr size_t kMaxMessageBytes = 8 * 1024 * 1024;
constexpr size_t kMaxFds = 64;

// Whether a message of this many data and offset bytes goes in one packet.
inline bool fitsOnePacket(size_t payloadBytes) {
    return kBodyHeaderBytes + payloadBytes <= kFragmentBytes;
}

struct Message {
    uint32_t kind = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    int32_t status = 0;
    Parcel parcel;
};

// Gives a channel room for a whole large message in flight, so a sender
// does not wait on its peer packet by packet (the kernel caps the size).
void widenSendBuffer(int fd);

// One message on its way out, sent packet by packet as the socket takes
// them. The parcel is borrowed and must outlive the sending. With window
// (this end's half of the channel's window) a message too large for one
// packet is copied there at once and only its header is sent; the caller
// must not let another message into the window before the peer has
// answered this one.
class Outgoing {
  public:
    Outgoing(uint32_t kind, uint32_t code, uint32_t flags, int32_t status, const Parcel& parcel,
             uint8_t* window = nullptr);
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;

    // Sends what the socket takes now without waiting: OK once the whole
    // message is out, WOULD_BLOCK when the socket is full, else an error.
    status_t sendSome(int fd);
    // Whether the data went into the window.
    bool inWindow() const { return mInWindow; }

  private:
    status_t mValid;
    const Parcel& mParcel;
    uint8_t mHeader[kBodyHeaderBytes];
    std::vector<uint8_t> mOffsets;
    std::vector<int> mFds;
    size_t mTotal = 0;
    size_t mSent = 0;
    bool mInWindow = false;
};

// Sends a whole message. timeoutMs < 0 blocks; otherwise the whole message
// must be out within that time (the server must not be held by a slow reader).
status_t sendMessage(int fd, uint32_t kind, uint32_t code, uint32_t flags, int32_t status,
                     const Parcel& parcel, int timeoutMs = -1, uint8_t* window = nullptr);

// Reassembles messages from packets. One per channel. The buffer grows as
// fragments arrive, never ahead of them to the size a message claims.
class Receiver {
  public:
    enum Result { kMessage, kAgain, kClosed, kError };
    Receiver() = default;
    ~Receiver() { reset(); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Reads packets until a message is complete. With wait false it returns
    // kAgain when the socket has nothing more for now.
    Result receive(int fd, bool wait, Message* out);
    // The peer's half of the channel's window (kWindowHalfBytes), once there
    // is one; until then a message that claims to be in it is an error.
    void setWindow(const uint8_t* inbound) { mWindow = inbound; }
    // Whether a message has begun and not ended, and since when (a
    // monotonic millisecond count).
    bool inProgress() const { return mTotal != 0; }
    int64_t startedMs() const { return mStartedMs; }

  private:
    void reset();
    Result finish(Message* out);

    uint8_t mHeader[kBodyHeaderBytes] = {};
    Bytes mPayload;  // data and object offsets
    size_t mTotal = 0;
    size_t mGot = 0;
    int64_t mStartedMs = 0;
    std::vector<int> mFds;
    const uint8_t* mWindow = nullptr;
};

// The monotonic clock the deadlines of the IPC are kept on.
int64_t monotonicMs();

}  // namespace platform::wire
