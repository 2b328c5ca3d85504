/*
 * Keeps messages in a circular doubly linked list whose head is a sentinel, guarded by one mutex,
 * with a semaphore to wake waiting readers. Posting links a heap-allocated message at the tail;
 * reading unlinks the front one, copies it to the caller and deletes it. The filtering calls
 * remove queued input that newer input has overtaken, and they delete it only after the mutex is
 * released.
 */
#include "runtime/MessageQueue.h"

#include "runtime/Desktop.h"
#include "runtime/Time.h"
#include "runtime/ViewBase.h"

namespace velto {
namespace {

bool isTouch(int32_t id) {
    return id == VM_TOUCHDOWN || id == VM_TOUCHUP || id == VM_TOUCHMOVE;
}

}  // namespace

// An empty queue is the head linked to itself, so linking and unlinking need no null checks.
MessageQueue::MessageQueue() : mPosted(0) {
    mHead.next = &mHead;
    mHead.prev = &mHead;
}

MessageQueue::~MessageQueue() {
    clear();
}

int MessageQueue::postMessage(ViewBase* target, int32_t id, intptr_t p1, intptr_t p2) {
    uint64_t serial = 0;
    // Asked of the stack, not of the view: the poster may hold the pointer
    // of a view deleted a moment ago.
    if (target) {
        ViewStackInterface* stack = gDesktop().viewStack();
        serial = stack ? stack->serialOf(target) : 0;
    }
    return postMessage(target, serial, id, p1, p2);
}

int MessageQueue::postMessage(ViewBase* target, uint64_t targetSerial, int32_t id, intptr_t p1, intptr_t p2) {
    // Allocation and time stamps come before the lock, which then covers only the link writes. Two
    // threads posting together may therefore queue their stamps slightly out of order.
    Message* m = new Message(target, id, p1, p2, getTimeMs());
    m->targetSerial = targetSerial;
    m->monotonicTime = monotonicMs();
    {
        MutexLock hold(mMutex);
        m->prev = mHead.prev;
        m->next = &mHead;
        mHead.prev->next = m;
        mHead.prev = m;
    }
    // Signalled after linking, so a woken reader finds the message unless another call has already
    // removed it.
    mPosted.post();
    return 0;
}

// The caller holds mMutex and m must be linked. Afterwards m belongs to the caller, who may reuse
// next for a private chain.
void MessageQueue::unlinkLocked(Message* m) {
    m->prev->next = m->next;
    m->next->prev = m->prev;
    m->next = m->prev = nullptr;
}

Message* MessageQueue::takeFrontLocked() {
    if (mHead.next == &mHead) return nullptr;
    Message* m = mHead.next;
    unlinkLocked(m);
    return m;
}

// The semaphore may count more posts than there are messages (the removal
// walks and peekMessage do not take counts), so an empty wake-up just waits again.
int MessageQueue::getMessage(Message& out) {
    Message* m = nullptr;
    while (!m) {
        mPosted.wait();
        MutexLock hold(mMutex);
        m = takeFrontLocked();
    }
    // Assignment does not copy the queue links, so out never points into the list.
    out = *m;
    delete m;
    return 1;
}

int MessageQueue::getMessageMs(Message& out, uint32_t ms) {
    uint32_t start = monotonicMs();
    Message* m = nullptr;
    while (!m) {
        // Empty wake-ups share one time budget: with ms at 100 and 30 already spent, the next wait
        // gets 70. Testing spent > ms first keeps the unsigned subtraction from wrapping.
        uint32_t spent = elapsed(monotonicMs(), start);
        if (spent > ms || !mPosted.waitMs(ms - spent)) return 0;
        MutexLock hold(mMutex);
        m = takeFrontLocked();
    }
    out = *m;
    delete m;
    return 1;
}

// Takes the front message out of the queue rather than only looking at it, and never waits.
int MessageQueue::peekMessage(Message& out) {
    Message* m;
    {
        MutexLock hold(mMutex);
        m = takeFrontLocked();
    }
    if (!m) return 0;
    out = *m;
    delete m;
    return 1;
}

// Only the oldest touch message counts: key, down, move loses the down, while move, down loses
// nothing.
void MessageQueue::dropStaleTouchDown() {
    Message* dropped = nullptr;
    {
        MutexLock hold(mMutex);
        for (Message* m = mHead.next; m != &mHead; m = m->next) {
            if (!isTouch(m->id)) continue;
            if (m->id == VM_TOUCHDOWN) {
                unlinkLocked(m);
                dropped = m;
            }
            break;
        }
    }
    delete dropped;
}

// Walks from the newest message back to the last touch down or up, so down, move a, move b becomes
// down, move b. Moves before that boundary stay, and other messages in between are passed over.
void MessageQueue::collapseTouchMoves() {
    Message* doomed = nullptr;  // singly chained through next, freed after unlock
    {
        MutexLock hold(mMutex);
        bool keptNewest = false;
        for (Message* m = mHead.prev; m != &mHead;) {
            Message* older = m->prev;
            if (m->id == VM_TOUCHDOWN || m->id == VM_TOUCHUP) break;
            if (m->id == VM_TOUCHMOVE) {
                if (!keptNewest) {
                    keptNewest = true;
                } else {
                    unlinkLocked(m);
                    m->next = doomed;
                    doomed = m;
                }
            }
            m = older;
        }
    }
    while (doomed) {
        Message* n = doomed->next;
        delete doomed;
        doomed = n;
    }
}

void MessageQueue::dropKeyRepeats(int keyCode) {
    Message* doomed = nullptr;
    {
        MutexLock hold(mMutex);
        for (Message* m = mHead.prev; m != &mHead;) {
            // Saved first, because unlinking clears m's links.
            Message* older = m->prev;
            if (m->id == VM_KEY && m->p1 == keyCode && (m->p2 & 1)) {
                unlinkLocked(m);
                m->next = doomed;
                doomed = m;
            }
            m = older;
        }
    }
    while (doomed) {
        Message* n = doomed->next;
        delete doomed;
        doomed = n;
    }
}

bool MessageQueue::hasPendingInput() {
    MutexLock hold(mMutex);
    for (Message* m = mHead.next; m != &mHead; m = m->next) {
        if (m->id == VM_KEYDOWN || m->id == VM_KEYUP || isTouch(m->id)) return true;
    }
    return false;
}

bool MessageQueue::hasMessage(ViewBase* target, int32_t id, intptr_t p1, intptr_t p2) {
    MutexLock hold(mMutex);
    for (Message* m = mHead.next; m != &mHead; m = m->next) {
        if (m->target == target && m->id == id && m->p1 == p1 && m->p2 == p2) return true;
    }
    return false;
}

size_t MessageQueue::size() {
    MutexLock hold(mMutex);
    size_t n = 0;
    for (Message* m = mHead.next; m != &mHead; m = m->next) ++n;
    return n;
}

void MessageQueue::clear() {
    Message* doomed = nullptr;
    {
        MutexLock hold(mMutex);
        while (Message* m = takeFrontLocked()) {
            m->next = doomed;
            doomed = m;
        }
    }
    while (doomed) {
        Message* n = doomed->next;
        delete doomed;
        doomed = n;
    }
}

MessageQueue& gMessageQueue() {
    static MessageQueue queue;
    return queue;
}

}  // namespace velto
