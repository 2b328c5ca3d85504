#pragma once
// Binder-style objects: an IBinder is something a transaction can be sent
// to. A Binder is a local object that answers transactions in onTransact; a
// BinderProxy stands for an object in another process, reached over one
// connected SOCK_SEQPACKET channel.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ipc/Parcel.h"
#include "platform/ipc/SharedWindow.h"
#include "platform/ipc/Wire.h"

namespace platform {

namespace tx {
constexpr uint32_t kFirstCall = 0x00000001;
constexpr uint32_t kLastCall = 0x00ffffff;
constexpr uint32_t packCode(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}
constexpr uint32_t kPing = packCode('_', 'P', 'N', 'G');
constexpr uint32_t kDump = packCode('_', 'D', 'M', 'P');
constexpr uint32_t kInterface = packCode('_', 'N', 'T', 'F');
constexpr uint32_t kFlagOneWay = 0x01;
}  // namespace tx

class Binder;

class IBinder : public std::enable_shared_from_this<IBinder> {
  public:
    virtual ~IBinder() = default;
    // Sends one transaction and waits for its reply (unless one-way). The
    // result is the status the object answered with, or a transport error.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) = 0;
    virtual Binder* localBinder() { return nullptr; }
    // The descriptor of the object's interface ("" when it cannot be asked).
    std::string interfaceDescriptor();
};

class Binder : public IBinder {
  public:
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;
    Binder* localBinder() override { return this; }
    virtual const std::string& descriptor() const;
    // The dump entry: fd is where text goes, valid for the call only.
    virtual status_t dump(int fd, const std::vector<std::string>& args) { return OK; }

    // Answers the calls every object understands (interface, ping, dump)
    // and UNKNOWN_TRANSACTION for the rest. Subclasses pass codes they do
    // not handle here.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);

    // A channel this object was served on has closed (the peer went away
    // or was dropped); channel is what callingChannel() said on its calls.
    // Called on a serving thread with no lock of the IPC held.
    virtual void onChannelClosed(uint64_t channel) {}
};

class BinderProxy : public IBinder {
  public:
    // Takes ownership of a connected SOCK_SEQPACKET descriptor.
    explicit BinderProxy(int fd);
    ~BinderProxy() override;
    BinderProxy(const BinderProxy&) = delete;
    BinderProxy& operator=(const BinderProxy&) = delete;

    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;
    bool alive() const;
    // Bounds each later transaction, sending and reply together; one that
    // runs out returns TIMED_OUT and leaves the proxy dead, since a late
    // reply would answer the next call. Negative: wait for ever (default).
    void setCallTimeout(int timeoutMs);
    // Once a call or reply on the channel has been too large for one packet,
    // the proxy offers the peer a shared window and later large calls and
    // replies go through it (on by default). Off, every byte goes through
    // the socket.
    void setSharedWindowAllowed(bool allowed);
    bool hasSharedWindow();

  private:
    status_t receiveReply(wire::Message* msg, int64_t deadline);
    status_t offerWindow(int64_t deadline);

    std::mutex mMutex;  // one transaction at a time on the channel
    int mFd;
    std::atomic<bool> mDead{false};
    int mTimeoutMs = -1;
    wire::Receiver mReceiver;
    bool mWindowAllowed = true;
    bool mWindowWanted = false;
    std::unique_ptr<wire::SharedWindow> mWindow;
};

}  // namespace platform
