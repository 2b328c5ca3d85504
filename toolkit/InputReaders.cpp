/*
 * Reads key and touch records from the input devices and passes them on to the rest of the
 * program. Each reader thread blocks in its source's read and feeds the records one by one to a
 * KeyDecoder or TouchRouter that lives on its stack. The router gathers records until a sync
 * record completes a report, then turns it into a down, move or up message for one view. The input
 * sources are shared with stopInputReaders, which closes them.
 */
#include "toolkit/InputReaders.h"

#include "runtime/Desktop.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Party.h"
#include "toolkit/View.h"
#include "toolkit/ViewZAxis.h"

namespace velto {

void KeyDecoder::feed(const platform::InputEvent& e) {
    if (e.type != platform::EV_KEY_TYPE) return;
    if (e.value == 1) {
        if (mHeld) return;  // one key at a time
        if (mParty) mParty->setKeyHeld(true);
        mKeys.push(uint32_t(e.code) | KeyTimingTask::kPressBit);
        mHeld = e.code;
        return;
    }
    // Kernel auto-repeat says the key is still down; key repeat makes its
    // own reports, so these are no releases.
    if (e.value == 2) return;
    if (mParty) mParty->setKeyHeld(false);
    // A release is the bare key code, without the press bit. Zero in mHeld means no key is down,
    // which lets the next press through.
    mKeys.push(uint32_t(e.code));
    mHeld = 0;
}

void TouchRouter::feed(const platform::InputEvent& e) {
    switch (e.type) {
        case platform::EV_KEY_TYPE:
            if (e.code == kKeyBtnTouch) mPressed = false;
            break;
        case platform::EV_ABS_TYPE:
            // X is scaled by 768/855, in 64 bits so the product cannot overflow: 855 becomes 768
            // and 427 becomes 383. Y is taken as it comes.
            if (e.code == kAbsMtPositionX)
                mX = int(int64_t(e.value) * 768 / 855);
            else if (e.code == kAbsMtPositionY)
                mY = e.value;
            else if (e.code == kAbsMtTouchMajor)
                mPressed = true;
            break;
        case platform::EV_SYN_TYPE:
            // Position and press state carry over between reports, so one that brings only a new X
            // is delivered with the last Y.
            if (e.code == 0) deliverTouch(Point(mX, mY), mPressed);
            break;
        default:
            VLOGI("touch event type %d ignored\n", e.type);
            break;
    }
}

void TouchRouter::deliverTouch(const Point& p, bool pressed) {
    if (!pressed && !mWasDown) return;
    bool previous = mWasDown;
    mWasDown = pressed;
    TouchState& state = gDesktop().touchState();
    state.x = p.x;
    state.y = p.y;
    state.pressed = pressed;
    state.wasDown = pressed;

    View* target = nullptr;
    int left = 0, top = 0;
    int id;
    // The first test leaves only pressed reports here when no touch was under way, so this is a
    // touch-down.
    if (!previous) {
        target = mStack.beginTouch(p.x, p.y, &left, &top);
        mDropping = false;
        id = VM_TOUCHDOWN;
    } else {
        id = pressed ? VM_TOUCHMOVE : VM_TOUCHUP;
        // The target's rectangle is read under the stack's lock; a target
        // removed since the touch began takes nothing more of this touch.
        if (mStack.touchTarget(&target, &left, &top) == ViewZAxis::TOUCH_TARGET_GONE) mDropping = true;
    }
    // The detector gets screen coordinates while the message gets view-relative ones, so a view
    // that moves under the finger does not distort the speeds. It is fed even when the touch is
    // being dropped.
    uint32_t code = mDetector.onTouch(id, p);
    // This comes after the target has been read and before the dropping test, so a dropped touch
    // is ended in the stack too.
    if (id == VM_TOUCHUP) mStack.endTouch();
    if (mDropping) return;
    intptr_t p1 = packPoint(p.x - left, p.y - top);
    if (id == VM_TOUCHDOWN)
        mQueue.dropStaleTouchDown();
    else if (id == VM_TOUCHMOVE)
        mQueue.collapseTouchMoves();
    mQueue.postMessage(target, id, p1, intptr_t(code));
}

namespace {

// A function-local static is built once, on first use, whichever thread gets here first.
platform::InputSource& keySource() {
    static platform::InputSource source;
    return source;
}
platform::InputSource& touchSource() {
    static platform::InputSource source;
    return source;
}

}  // namespace

void* keyRoutine(void*) {
    platform::InputSource& source = keySource();
    if (!source.open("/dev/input/event1")) {
        VLOGE("can't open /dev/input/event1 \n");
        return nullptr;
    }
    KeyDecoder decoder(gDesktop().keyTimingTask(), gDesktop().party());
    platform::InputEvent events[32];
    for (;;) {
        ssize_t n = source.read(events, 32);
        // n counts bytes. The signed cast matters: compared with an unsigned size, a negative
        // error result would look huge and pass as data.
        if (n < ssize_t(sizeof(platform::InputEvent))) {
            VLOGE("reading \n");
            return nullptr;
        }
        for (ssize_t i = 0; i < n / ssize_t(sizeof(platform::InputEvent)); ++i) decoder.feed(events[i]);
    }
}

void* touchRoutine(void*) {
    platform::InputSource& source = touchSource();
    if (!source.open("/dev/input/event0")) {
        VLOGE("can't open /dev/input/event0 \n");
        return nullptr;
    }
    TouchRouter router(gViewZAxis(), gMessageQueue());
    platform::InputEvent events[32];
    for (;;) {
        ssize_t n = source.read(events, 32);
        if (n < ssize_t(sizeof(platform::InputEvent))) {
            VLOGE("read bytes less sizeof (struct input_event) \n");
            return nullptr;
        }
        for (ssize_t i = 0; i < n / ssize_t(sizeof(platform::InputEvent)); ++i) router.feed(events[i]);
    }
}

// This does not wait for the threads; a reader returns once its read yields less than one record.
void stopInputReaders() {
    keySource().close();
    touchSource().close();
}

}  // namespace velto
