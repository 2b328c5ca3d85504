#pragma once
// The single system context: screen size, the installed view stack, the
// hot-plug listener, the timing tasks and key repeat, the reader and timer
// threads, the view timers and the touch state.
#include <atomic>
#include <cstdint>

#include "runtime/KernelListener.h"
#include "runtime/KeyTimingTask.h"
#include "runtime/Mutex.h"
#include "runtime/Thread.h"
#include "runtime/TimingTask.h"
#include "runtime/ViewStackInterface.h"

namespace velto {

class Party;
class MessageQueue;

// One view timer. Its address travels as p2 of VM_TIMER.
struct ViewTimer {
    ViewBase* view = nullptr;
    int id = 0;
    uint32_t interval = 0;   // ms
    uint32_t lastFired = 0;  // monotonicMs()
    ViewTimer* next = nullptr;
};

// What the touch reader keeps between reports; only that thread writes it.
struct TouchState {
    int x = 0;
    int y = 0;
    bool pressed = false;
    bool wasDown = false;
    ViewBase* target = nullptr;
};

class Desktop : public Object {
  public:
    static constexpr int kScreenWidth = 768;
    static constexpr int kScreenHeight = 1280;
    static constexpr int kBitsPerPixel = 32;
    static constexpr uint32_t kTimerPassMs = 10;
    static constexpr int kKeyTaskPeriodMs = 5;

    Desktop();
    ~Desktop() override;

    void bind(Party* party) { mParty = party; }
    Party* party() const { return mParty; }
    void setScreenSize(int width, int height, int bitsPerPixel);
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int bitsPerPixel() const { return mBitsPerPixel; }

    // The toolkit's view stack installs itself here (main thread, before initialize).
    void setViewStack(ViewStackInterface* stack) { mViewStack.store(stack, std::memory_order_release); }
    ViewStackInterface* viewStack() const { return mViewStack.load(std::memory_order_acquire); }

    // The toolkit's touch and key readers. start() runs each in its thread
    // with the argument given; unset readers are not started.
    void setInputRoutines(Thread::Routine touch, Thread::Routine key, void* argument);

    KernelListener& kernelListener() { return mKernelListener; }
    TimingTaskManger& timingTaskManger() { return mTasks; }
    KeyTimingTask& keyTimingTask() { return mKeyTask; }
    TouchState& touchState() { return mTouch; }

    // Registers key repeat and starts the readers, the timer thread and the
    // hot-plug listener. 0.
    int start();
    // Stops the timer thread and the hot-plug listener and waits for them
    // (tests and the demo; the player itself never stops them).
    void stop();

    // View timers. setTimer adds a record (it does not replace one of the
    // same view and id: callers kill first). killTimer removes the first
    // record of that view and id (1) or returns 0; with a null view, id is
    // taken as a record address.
    ViewTimer* setTimer(ViewBase* view, int id, uint32_t intervalMs);
    int killTimer(ViewBase* view, intptr_t id);
    // Removes every timer of a view (views call this when they go away).
    int killTimers(ViewBase* view);
    size_t timerCount();

    // Step 1 of a timer pass: posts VM_TIMER for every record that has
    // waited more than its interval, unless the same message still waits.
    void fireViewTimers(uint32_t now, MessageQueue& queue);
    // One whole pass of the timer thread (without its sleep).
    void timerPass(uint32_t now);

  private:
    static void* timerRoutine(void* self);

    Party* mParty = nullptr;
    int mWidth = kScreenWidth, mHeight = kScreenHeight, mBitsPerPixel = kBitsPerPixel;
    std::atomic<ViewStackInterface*> mViewStack{nullptr};
    KernelListener mKernelListener;
    TimingTaskManger mTasks;
    KeyTimingTask mKeyTask;
    Thread mTouchThread, mKeyThread, mTimerThread;
    Thread::Routine mTouchRoutine = nullptr, mKeyRoutine = nullptr;
    void* mInputArgument = nullptr;
    std::atomic<bool> mStopping{false};
    bool mStarted = false;
    Mutex mMutex;  // the timer list
    ViewTimer* mTimers = nullptr;
    TouchState mTouch;
};

Desktop& gDesktop();

}  // namespace velto
