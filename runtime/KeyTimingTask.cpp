/*
 * Turns key words pushed through a byte ring into timed VM_KEY reports. Each process call handles
 * one new word or, failing that, checks whether the held key is due to repeat. The press time and
 * repeat interval carry over between calls, and a later press replaces the held key.
 */
#include "runtime/KeyTimingTask.h"

#include <cstring>

#include "runtime/Desktop.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"

namespace velto {

KeyTimingTask::KeyTimingTask() {
    mRing.init(kRingBytes);
}

void KeyTimingTask::push(uint32_t word) {
    mRing.write(&word, sizeof word);
}

void KeyTimingTask::setOutputs(MessageQueue* queue, ViewStackInterface* stack) {
    mQueue = queue;
    mStack = stack;
}

int KeyTimingTask::process(uint32_t now, uint32_t) {
    int key;
    uint32_t state;
    if (mRing.count() >= sizeof(uint32_t)) {
        uint32_t word = 0;
        if (mRing.read(&word, sizeof word) < sizeof word) VLOGE("RingBuffer Error");
        key = static_cast<int>(word & 0xFF);
        if (word & kPressBit) {
            mLastReport = now;
            mRepeatInterval = kFirstRepeatMs;
            mPressTime = now;
            state = 1;
            mHeldKey = key;
        } else {
            // Clearing bit 0 marks the release, so 251 ms held is reported as 250.
            state = elapsed(now, mPressTime) & ~1u;
            mHeldKey = 0;
        }
        if (key == 0) return 0;
    } else {
        // Nothing new (or a word only half written yet): repeat a held key.
        if (mHeldKey == 0) return 0;
        if (!isDue(now, mLastReport, mRepeatInterval)) return 0;
        mLastReport = now;
        mRepeatInterval = kRepeatMs;
        key = mHeldKey;
        // Setting bit 0 keeps the key down, so 300 ms goes out as 301.
        state = elapsed(now, mPressTime) | 1u;
    }
    report(key, state);
    return 0;
}

void KeyTimingTask::report(int key, uint32_t state) {
    ViewStackInterface* stack = mStack ? mStack : gDesktop().viewStack();
    ViewBase* focus = stack ? stack->getKeyFocus() : nullptr;
    if (!focus) return;
    MessageQueue& queue = mQueue ? *mQueue : gMessageQueue();
    // Undelivered down reports of this key give way to the newest one; queued releases stay.
    if (state & 1) queue.dropKeyRepeats(key);
    queue.postMessage(focus, VM_KEY, key, static_cast<int32_t>(state));
}

}  // namespace velto
