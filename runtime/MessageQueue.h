#pragma once
// The one process-wide message queue: any thread posts, the main thread takes.
// Strictly first in, first out; the coalescing walks only remove messages.
#include <cstddef>
#include <cstdint>

#include "runtime/Message.h"
#include "runtime/Mutex.h"
#include "runtime/Semaphore.h"

namespace velto {

class MessageQueue : public Object {
  public:
    MessageQueue();
    ~MessageQueue() override;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Appends a message stamped with the wall-clock time and with the
    // target's serial as the view stack knows it (so a view created later at
    // the same address never receives it); never fails, returns 0.
    int postMessage(ViewBase* target, int32_t id, intptr_t p1, intptr_t p2);
    // The same with the serial already known (the stack posts under its lock).
    int postMessage(ViewBase* target, uint64_t targetSerial, int32_t id, intptr_t p1, intptr_t p2);

    // Blocking take of the oldest message into out; returns 1.
    int getMessage(Message& out);
    // Like getMessage but gives up after ms milliseconds (returns 0).
    int getMessageMs(Message& out, uint32_t ms);

    // Non-blocking take: 1 with the oldest message in out, 0 when empty.
    int peekMessage(Message& out);

    // Before a new touch-down: if the oldest queued touch message is a
    // touch-down, it is dropped; otherwise nothing changes.
    void dropStaleTouchDown();
    // Before a new move: newest to oldest up to the first touch-down or
    // touch-up, keep the newest move and drop every older one.
    void collapseTouchMoves();
    // Before a new key-down report: drop every queued VM_KEY of this key
    // whose state word has bit 0 (key down) set.
    void dropKeyRepeats(int keyCode);

    // Any queued key or touch message?
    bool hasPendingInput();
    // Is a message with all four fields equal still queued?
    bool hasMessage(ViewBase* target, int32_t id, intptr_t p1, intptr_t p2);

    // Number of queued messages (tests and diagnostics).
    size_t size();
    // Drops every queued message (tests, shutdown).
    void clear();

    // The thread that takes messages (recorded by Party::initialize).
    void setOwnerThread(long tid) { mOwnerThread = tid; }
    long ownerThread() const { return mOwnerThread; }

  private:
    // Caller holds mMutex.
    void unlinkLocked(Message* m);
    Message* takeFrontLocked();

    Message mHead;  // circular sentinel: mHead.next is the oldest
    Mutex mMutex;
    Semaphore mPosted;
    long mOwnerThread = 0;
};

// The process-wide queue.
MessageQueue& gMessageQueue();

}  // namespace velto
