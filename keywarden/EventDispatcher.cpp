/*
 * A bounded queue with one consumer: post appends under mMutex and wakes run, which takes the
 * oldest event, releases the lock and calls the listener.
 */
#include "keywarden/EventDispatcher.h"

namespace velto {

EventDispatcher::EventDispatcher(std::function<void(const Listener&)> onUnreachable)
    : mOnUnreachable(std::move(onUnreachable)) {}

EventDispatcher::~EventDispatcher() {
    {
        // Set under the lock, or run could test the flag, miss the wake-up and sleep on while join
        // waits.
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        mQueue.clear();
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
}

bool EventDispatcher::post(Listener listener, DrmInfoEvent event) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mStopping || mQueue.size() >= kMaxQueued) return false;
    mQueue.emplace_back(std::move(listener), std::move(event));
    // Still under the lock, so two first posts cannot both start a thread.
    if (!mThread.joinable()) mThread = std::thread([this] { run(); });
    mWake.notify_one();
    return true;
}

void EventDispatcher::run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [&] { return mStopping || !mQueue.empty(); });
        if (mStopping) return;
        auto [listener, event] = std::move(mQueue.front());
        mQueue.pop_front();
        // Without this, post would wait for as long as the client takes to answer.
        lock.unlock();
        listener->notify(event);
        if (!listener->reachable()) {
            // Its later events would only wait for the same timeout again.
            mOnUnreachable(listener);
            lock.lock();
            // Erasing from a deque invalidates iterators, so the loop goes on from the one erase
            // returns.
            for (auto it = mQueue.begin(); it != mQueue.end();)
                it = it->first == listener ? mQueue.erase(it) : it + 1;
            lock.unlock();
        }
        listener.reset();  // a dropped listener's channel closes here, unlocked
        lock.lock();
    }
}

}  // namespace velto
