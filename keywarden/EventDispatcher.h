#pragma once
// Engine events on their way to client listeners. An engine raises an
// event inside one of its calls, often under the manager's locks; calling
// a client from there would let a client that does not answer hold every
// caller. Events are queued instead and delivered one by one on a thread
// of their own, each listener call bounded by the listener's own timeout;
// a listener that fails or runs out of time is reported and dropped.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "keywarden/IDrmServiceListener.h"

namespace velto {

class EventDispatcher {
  public:
    using Listener = std::shared_ptr<IDrmServiceListener>;
    // Events wait here at most; beyond that new ones are dropped.
    static constexpr size_t kMaxQueued = 256;

    explicit EventDispatcher(std::function<void(const Listener&)> onUnreachable);
    ~EventDispatcher();  // delivers nothing more and waits for the thread
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Never waits for a listener. False when the queue is full.
    bool post(Listener listener, DrmInfoEvent event);

  private:
    void run();

    std::function<void(const Listener&)> mOnUnreachable;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::pair<Listener, DrmInfoEvent>> mQueue;
    bool mStopping = false;
    std::thread mThread;  // started with the first event
};

}  // namespace velto
