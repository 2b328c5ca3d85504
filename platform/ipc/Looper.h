#pragma once
// The serving side of the IPC: a pool of threads (plus any thread that joins
// it), each watching its own epoll set. A new channel goes to the thread
// with the fewest channels and stays with it, so channels are served in
// parallel without the threads contending for one shared set; listening
// sockets are in every set and woken one thread at a time.
//
// Any local process may connect, so no peer can make a thread wait on it:
// packets are read as they come, a reply the peer does not take is kept
// and sent when the socket is writable (its channel is not read meanwhile),
// and a message or reply that takes too long closes its channel.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ipc/Binder.h"

namespace platform {

class Looper {
  public:
    struct Limits {
        // Channels accepted from one uid and from everyone at a time; the
        // channels this process offers for its own objects do not count.
        size_t connectionsPerUid = 32;
        size_t connections = 256;
        // From the first packet of a message to its last, and from a reply
        // being ready to its last packet taken by the peer.
        int messageDeadlineMs = 5000;
        int replyDeadlineMs = 5000;
        // A reply left in a channel's shared window is let go once the
        // channel has been quiet this long (the peer took it long before).
        int windowHoldMs = 10000;
    };

    Looper();
    ~Looper();  // stops the threads, then closes every channel
    Looper(const Looper&) = delete;
    Looper& operator=(const Looper&) = delete;

    // Listens on a Unix socket path (replacing a stale socket file) and
    // serves binder on every connection. The socket file is left open to
    // every local user: callers are checked by the service, by uid.
    // allowIsolated false refuses callers from the isolated uid range.
    status_t listen(const std::string& path, std::shared_ptr<Binder> binder, bool allowIsolated);

    // Creates a channel to binder and returns the peer end for the caller
    // to hand on (it owns *peerFd).
    status_t offerChannel(std::shared_ptr<Binder> binder, int* peerFd);

    // Brings the pool up to count threads (never shrinks it).
    void startThreadPool(size_t count);
    // Serves on the calling thread until stop().
    void joinThreadPool();
    void stop();
    // stop() and wait for the pool's threads to finish what they serve; a
    // program calls it before its static objects go away.
    void shutdown();

    // Set before serving starts.
    void setLimits(const Limits& limits) { mLimits = limits; }

    size_t channelCount() const;
    size_t threadCount() const;

  private:
    struct Endpoint;
    struct Worker;
    struct PendingReply;
    class LogLimiter;
    Worker* newWorker();
    void serve(Worker* worker);
    void acceptAll(Endpoint* listener);
    bool serveOne(Endpoint* ep, uint32_t events);
    status_t addChannel(std::unique_ptr<Endpoint> ep, bool counted);
    void remove(Endpoint* ep);
    void rearm(Endpoint* ep, uint32_t events);
    void sweep(Worker* worker, int64_t now);
    void pauseListener(Endpoint* listener, int64_t now);
    void resumeListeners(int64_t now);

    Limits mLimits;
    std::atomic<uint64_t> mNextChannel{1};
    size_t mCountedChannels = 0;                        // under mMutex
    std::unordered_map<uid_t, size_t> mChannelsPerUid;  // under mMutex
    std::unique_ptr<LogLimiter> mAcceptLog, mRefusedLog, mDroppedLog;

    int mWake = -1;
    std::vector<std::unique_ptr<Worker>> mWorkers;
    std::vector<Endpoint*> mListeners;
    std::atomic<bool> mStopping{false};
    std::mutex mStartMutex;  // one pool grows at a time
    mutable std::mutex mMutex;
    std::unordered_map<Endpoint*, std::unique_ptr<Endpoint>> mEndpoints;
    std::vector<std::thread> mThreads;
};

// The looper of this process: serves the services it publishes and the
// local objects it hands to other processes (started on first use).
Looper& processLooper();

}  // namespace platform
