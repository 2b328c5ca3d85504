#pragma once
// Key repeat: the key reader pushes press and release words, the timer
// thread turns them into VM_KEY reports for the key-focus view. The state
// word of a report has bit 0 set while the key is down; the other bits are
// the milliseconds since the press. A press reports 1, repeats follow after
// 300 ms and then every 100 ms, and the release reports the held time with
// bit 0 clear.
#include <cstdint>

#include "runtime/RingBuffer.h"
#include "runtime/TimingTask.h"

namespace velto {

class MessageQueue;
class ViewStackInterface;

class KeyTimingTask : public TimingTask {
  public:
    static constexpr uint32_t kPressBit = 0x800;
    static constexpr uint32_t kRingBytes = 128;  // 32 words
    static constexpr uint32_t kFirstRepeatMs = 300;
    static constexpr uint32_t kRepeatMs = 100;

    KeyTimingTask();

    // Key reader thread: code | kPressBit for a press, code for a release.
    void push(uint32_t word);

    // Timer thread: consumes at most one word per call.
    int process(uint32_t now, uint32_t dueTime) override;

    // Where reports go (tests); null means the process queue and the Desktop's view stack.
    void setOutputs(MessageQueue* queue, ViewStackInterface* stack);

    int heldKey() const { return mHeldKey; }

  private:
    void report(int key, uint32_t state);

    RingBuffer mRing;
    int mHeldKey = 0;
    uint32_t mRepeatInterval = kFirstRepeatMs;
    uint32_t mLastReport = 0;
    uint32_t mPressTime = 0;
    MessageQueue* mQueue = nullptr;
    ViewStackInterface* mStack = nullptr;
};

}  // namespace velto
