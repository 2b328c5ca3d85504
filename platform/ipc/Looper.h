#pragma once
// The serving side of the IPC: a pool of threads (plus any thread that joins
// it), each watching its own epoll set. A new channel goes to the thread
// with the fewest channels and stays with it, so channels are served in
// parallel without the threads contending for one shared set; listening
// sockets are in every set and woken one thread at a time.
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

    size_t channelCount() const;
    size_t threadCount() const;

  private:
    struct Endpoint;
    struct Worker;
    Worker* newWorker();
    void serve(Worker* worker);
    void acceptAll(Endpoint* listener);
    bool serveOne(Endpoint* ep);
    status_t addChannel(std::unique_ptr<Endpoint> ep);
    void remove(Endpoint* ep);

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
