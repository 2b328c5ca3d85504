/*
 * Keeps tasks in a doubly linked list threaded through the tasks themselves and runs the due ones
 * on each tick. The manager does not own its tasks, so one must be removed before it is destroyed.
 * Its mutex guards the links, while state, period and last run are relaxed atomics that owners may
 * change during a pass.
 */
#include "runtime/TimingTask.h"

#include "runtime/Time.h"

namespace velto {
namespace {
std::atomic<uint32_t> gTickTime{0};
}

uint32_t lastTickTime() {
    return gTickTime.load(std::memory_order_relaxed);
}

int TimingTask::start(int state) {
    mState.store(state, std::memory_order_relaxed);
    mLastRun.store(monotonicMs(), std::memory_order_relaxed);
    return state;
}

void TimingTask::resetTime() {
    mLastRun.store(lastTickTime(), std::memory_order_relaxed);
}

TimingTaskManger::TimingTaskManger() {
    gTickTime.store(monotonicMs(), std::memory_order_relaxed);
}

void TimingTaskManger::addTask(TimingTask* task) {
    if (!task) return;
    MutexLock hold(mMutex);
    if (task->mLinked) return;
    task->mPrev = nullptr;
    task->mNext = mFirst;
    if (mFirst) mFirst->mPrev = task;
    mFirst = task;
    task->mLinked = true;
}

void TimingTaskManger::removeTask(TimingTask* task) {
    if (!task) return;
    MutexLock hold(mMutex);
    if (!task->mLinked) return;
    if (task->mPrev)
        task->mPrev->mNext = task->mNext;
    else
        mFirst = task->mNext;
    if (task->mNext) task->mNext->mPrev = task->mPrev;
    task->mNext = task->mPrev = nullptr;
    task->mLinked = false;
}

void TimingTaskManger::tick() {
    tickAt(monotonicMs());
}

void TimingTaskManger::tickAt(uint32_t now) {
    gTickTime.store(now, std::memory_order_relaxed);
    MutexLock hold(mMutex);
    for (TimingTask* t = mFirst; t; t = t->mNext) {
        int state = t->mState.load(std::memory_order_relaxed);
        int period = t->mPeriod.load(std::memory_order_relaxed);
        if (state == TimingTask::STOPPED || period == -1) continue;
        uint32_t last = t->mLastRun.load(std::memory_order_relaxed);
        // These states run on each tick whatever the period, except that -1 has already excluded
        // the task.
        bool everyTick = state >= TimingTask::EVERY_TICK_2 && state <= TimingTask::EVERY_TICK_4;
        // With last 1000 and period 500, a tick at 1499 skips the task and one at 1500 runs it.
        // The next period counts from now, so missed runs are not made up.
        if (everyTick || isDue(now, last, static_cast<uint32_t>(period))) {
            t->process(now, last + static_cast<uint32_t>(period));
            t->mLastRun.store(now, std::memory_order_relaxed);
        }
    }
}

}  // namespace velto
