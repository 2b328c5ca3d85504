/*
 * Runs the background threads of the toolkit and keeps the list of view timers. The timer thread
 * makes a pass about every 10 ms: it posts VM_TIMER messages for the view timers that are due,
 * then ticks the timing tasks, key repeat among them. Views are not called from here; they are
 * reached through the message queue. mMutex guards the timer list, which other threads may change
 * while a pass runs.
 */
#include "runtime/Desktop.h"

#include <vector>

#include "runtime/MessageQueue.h"
#include "runtime/Time.h"

namespace velto {

// The queue must outlive the timer thread, which posts into it until stop():
// constructing it first makes it the later of the two to be destroyed.
Desktop::Desktop() {
    gMessageQueue();
}

Desktop::~Desktop() {
    stop();
    MutexLock hold(mMutex);
    while (mTimers) {
        ViewTimer* next = mTimers->next;
        delete mTimers;
        mTimers = next;
    }
}

void Desktop::setScreenSize(int width, int height, int bitsPerPixel) {
    mWidth = width;
    mHeight = height;
    mBitsPerPixel = bitsPerPixel;
}

void Desktop::setInputRoutines(Thread::Routine touch, Thread::Routine key, void* argument) {
    mTouchRoutine = touch;
    mKeyRoutine = key;
    mInputArgument = argument;
}

int Desktop::start() {
    if (mStarted) return 0;
    mStarted = true;
    // Must be cleared before the timer thread starts, or after an earlier stop() its loop would
    // end at once.
    mStopping = false;
    mKeyTask.setPeriod(kKeyTaskPeriodMs);
    mKeyTask.start(TimingTask::PERIODIC);
    mTasks.addTask(&mKeyTask);
    if (mTouchRoutine) mTouchThread.start(mTouchRoutine, mInputArgument);
    if (mKeyRoutine) mKeyThread.start(mKeyRoutine, mInputArgument);
    mTimerThread.start(timerRoutine, this);
    mKernelListener.start();
    return 0;
}

void Desktop::stop() {
    if (!mStarted) return;
    mStopping = true;
    // The thread looks at mStopping once per pass, so the wait is about one pass and its sleep.
    // Once it has ended, no tick can reach mKeyTask while it is being removed.
    mTimerThread.join();
    mKernelListener.stop();
    mTasks.removeTask(&mKeyTask);
    // The readers block on their devices; their owners close them.
    mTouchThread.detach();
    mKeyThread.detach();
    mStarted = false;
}

void* Desktop::timerRoutine(void* self) {
    Thread::setCurrentName("timer");
    auto* desktop = static_cast<Desktop*>(self);
    while (!desktop->mStopping.load()) {
        desktop->timerPass(monotonicMs());
        sleepMs(kTimerPassMs);
    }
    return nullptr;
}

void Desktop::timerPass(uint32_t now) {
    fireViewTimers(now, gMessageQueue());
    mTasks.tickAt(now);
}

ViewTimer* Desktop::setTimer(ViewBase* view, int id, uint32_t intervalMs) {
    auto* t = new ViewTimer;
    t->view = view;
    t->id = id;
    t->interval = intervalMs;
    // Counting from now makes the first message wait a full interval.
    t->lastFired = monotonicMs();
    MutexLock hold(mMutex);
    t->next = mTimers;
    mTimers = t;
    return t;
}

int Desktop::killTimer(ViewBase* view, intptr_t id) {
    ViewTimer* removed = nullptr;
    {
        MutexLock hold(mMutex);
        // link is the pointer that leads to the current record, so the head is unlinked like any
        // other. New records go in at the head, so among duplicates the newest is removed.
        for (ViewTimer** link = &mTimers; *link; link = &(*link)->next) {
            ViewTimer* t = *link;
            // With a null view the id is only compared with record addresses, never followed as a
            // pointer.
            bool match = view ? (t->view == view && t->id == id) : reinterpret_cast<intptr_t>(t) == id;
            if (match) {
                *link = t->next;
                removed = t;
                break;
            }
        }
    }
    delete removed;
    return removed ? 1 : 0;
}

int Desktop::killTimers(ViewBase* view) {
    int n = 0;
    MutexLock hold(mMutex);
    for (ViewTimer** link = &mTimers; *link;) {
        ViewTimer* t = *link;
        // After a removal link stays put, because it already leads to the next record.
        if (t->view == view) {
            *link = t->next;
            delete t;
            ++n;
        } else {
            link = &t->next;
        }
    }
    return n;
}

size_t Desktop::timerCount() {
    MutexLock hold(mMutex);
    size_t n = 0;
    for (ViewTimer* t = mTimers; t; t = t->next) ++n;
    return n;
}

void Desktop::fireViewTimers(uint32_t now, MessageQueue& queue) {
    struct Due {
        ViewBase* view;
        int id;
        // Once the lock is released the record may be deleted by killTimer(), so it serves only as
        // a number from then on; view and id are copied for the same reason.
        ViewTimer* record;
    };
    std::vector<Due> due;
    {
        MutexLock hold(mMutex);
        for (ViewTimer* t = mTimers; t; t = t->next) {
            // Strictly more than the interval, as elapsed time, so neither a
            // clock wrap nor a step fires every timer at once.
            if (elapsed(now, t->lastFired) > t->interval) {
                due.push_back({t->view, t->id, t});
                // Restarts from the current pass, so missed periods are not made up. With interval
                // 100 and lastFired 1000, a pass at 1100 does nothing and one at 1110 fires and
                // counts on from 1110.
                t->lastFired = now;
            }
        }
    }
    // Posted outside the timer lock: the runtime never holds two of its locks.
    for (const Due& d : due) {
        intptr_t record = reinterpret_cast<intptr_t>(d.record);
        if (!queue.hasMessage(d.view, VM_TIMER, d.id, record))
            queue.postMessage(d.view, VM_TIMER, d.id, record);
    }
}

Desktop& gDesktop() {
    static Desktop desktop;
    return desktop;
}

}  // namespace velto
