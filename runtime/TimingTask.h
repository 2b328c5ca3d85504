#pragma once
// Periodic background work run by the timer thread, and its manager.
//
// All times here are monotonicMs() values, and a task is due once
// (uint32_t)(now - last run) >= period: a wrap of the 32-bit clock or a
// change of the wall clock never makes every task run at once.
#include <atomic>
#include <cstdint>

#include "runtime/Mutex.h"

namespace velto {

class TimingTaskManger;

class TimingTask : public Object {
  public:
    enum State { STOPPED = 0, PERIODIC = 1, EVERY_TICK_2 = 2, EVERY_TICK_3 = 3, EVERY_TICK_4 = 4 };

    TimingTask() = default;
    ~TimingTask() override = default;
    TimingTask(const TimingTask&) = delete;
    TimingTask& operator=(const TimingTask&) = delete;

    // The task's work, on the timer thread with the manager's lock held: it
    // must return quickly and must not add or remove tasks. dueTime is
    // last run + period. The result is ignored.
    virtual int process(uint32_t now, uint32_t dueTime) { return 0; }
    virtual int getState() { return mState.load(std::memory_order_relaxed); }
    // Sets the state and restarts the period from now. Returns the state.
    virtual int start(int state);
    // -1 means never run.
    virtual void setPeriod(int ms) { mPeriod.store(ms, std::memory_order_relaxed); }
    // Restarts the period from the manager's latest tick (countdowns restart).
    virtual void resetTime();

    int period() const { return mPeriod.load(std::memory_order_relaxed); }
    uint32_t lastRun() const { return mLastRun.load(std::memory_order_relaxed); }

  protected:
    // For subclasses' own data.
    Mutex mMutex;

  private:
    friend class TimingTaskManger;
    TimingTask* mNext = nullptr;
    TimingTask* mPrev = nullptr;
    bool mLinked = false;
    // Written by owners on other threads while the timer thread reads them.
    std::atomic<int> mState{STOPPED};
    std::atomic<int> mPeriod{-1};
    std::atomic<uint32_t> mLastRun{0};
};

class TimingTaskManger : public Object {
  public:
    TimingTaskManger();
    ~TimingTaskManger() override = default;
    TimingTaskManger(const TimingTaskManger&) = delete;
    TimingTaskManger& operator=(const TimingTaskManger&) = delete;

    // Links the task at the front (it runs first). Adding a linked task does nothing.
    void addTask(TimingTask* task);
    void removeTask(TimingTask* task);

    // One pass over the tasks; called by the timer thread only.
    void tick();
    // The same pass at a given time (tests drive the clock with it).
    void tickAt(uint32_t now);

  private:
    Mutex mMutex;
    TimingTask* mFirst = nullptr;
};

// monotonicMs() of the most recent tick (set at manager construction too).
uint32_t lastTickTime();

}  // namespace velto
