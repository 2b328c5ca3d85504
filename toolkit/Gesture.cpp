/*
 * Turns raw touch points into gesture codes, and touch messages into drag steps and flings. Both
 * detectors are small state machines that a touch-down resets, so each must see the down before
 * the moves and the release of a touch. They share gestureSpeed, which scales the length of a
 * step. SimpleGestureDetector packs its result into one word, while GestureDetector keeps its last
 * two events and reports along the one axis its caller asks for.
 */
#include "toolkit/Gesture.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/Desktop.h"
#include "runtime/Party.h"

namespace velto {

int gestureSpeed(int from, int to, int range) {
    int d = to - from, m = std::abs(d);
    if (m <= SimpleGestureDetector::kThreshold) return 0;
    // Capping before scaling holds the result at 100. With range 90, a step of 77 pixels gives 45
    // * 100 / 90 = 50, and 122 pixels or more give 100.
    int s = std::min(m - SimpleGestureDetector::kThreshold, range) * 100 / range;
    return to <= from ? -s : s;
}

uint32_t SimpleGestureDetector::onTouch(int messageId, const Point& p) {
    if (messageId == VM_TOUCHDOWN) {
        mStart = mCurrent = mPrevious = p;
        mCode = 0;
        return 0;
    }
    if (messageId == VM_TOUCHMOVE) {
        mPrevious = mCurrent;
        mCurrent = p;
    } else if (messageId == VM_TOUCHUP) {
        // mPrevious stays as it was, so the release speed still covers the last move; a release at
        // that move's position would otherwise read as 0.
        mCurrent = p;
    } else {
        return mCode;
    }
    // The moved bit is carried over until the next touch-down, even if the finger returns to its
    // start; the speeds are worked out afresh.
    uint32_t code = mCode & GESTURE_MOVED;
    if (std::abs(mCurrent.x - mStart.x) > kThreshold || std::abs(mCurrent.y - mStart.y) > kThreshold)
        code |= GESTURE_MOVED;
    int hs = gestureSpeed(mPrevious.x, mCurrent.x, 90);
    // The narrowing casts keep a negative speed inside its own byte: -50 becomes 0xCE and does not
    // spill into the bits above.
    code |= uint32_t(uint8_t(int8_t(hs)));
    if (std::abs(mCurrent.y - mPrevious.y) <= kThreshold) {
        code |= GESTURE_NO_VERTICAL_SPEED;
    } else {
        int vs = gestureSpeed(mPrevious.y, mCurrent.y, 88);
        code |= uint32_t(uint8_t(int8_t(vs))) << 8;
        if (std::abs(vs) > std::abs(hs)) code |= GESTURE_VERTICAL;
    }
    mCode = code;
    return code;
}

bool GestureDetector::process(int* flingSpeed, int* dragDelta, bool horizontal) {
    Party* party = gDesktop().party();
    const Message* m = party ? party->currentMessage() : nullptr;
    if (!m) return false;
    return process(*m, flingSpeed, dragDelta, horizontal);
}

// The outputs are written only when this returns true, and messages other than touch leave the
// state alone.
bool GestureDetector::process(const Message& message, int* flingSpeed, int* dragDelta, bool horizontal) {
    TouchEvent ev;
    switch (message.id) {
        case VM_TOUCHDOWN:
            ev.type = TouchEvent::TYPE_DOWN;
            break;
        case VM_TOUCHMOVE:
            ev.type = TouchEvent::TYPE_MOVE;
            break;
        case VM_TOUCHUP:
            ev.type = TouchEvent::TYPE_UP;
            break;
        default:
            return false;
    }
    ev.count = 1;
    ev.points[0] = Point(pointX(message.p1), pointY(message.p1));
    ev.time = message.monotonicTime;
    bool reported = false;
    auto coord = [horizontal](const TouchEvent& e) { return horizontal ? e.points[0].x : e.points[0].y; };

    if (ev.type == TouchEvent::TYPE_DOWN) {
        mDown = ev;
        mFlags = 0;
    } else {
        if (ev.type == TouchEvent::TYPE_UP && ev.time - mLast.time < kFlingWindowMs &&
            mLast.time - mBeforeLast.time < kFlingWindowMs) {
            // A fling is measured between the two events before the release; the release's own
            // position is not used.
            int dx = mLast.points[0].x - mBeforeLast.points[0].x;
            int dy = mLast.points[0].y - mBeforeLast.points[0].y;
            int speed = 0;
            if (std::abs(dy) < std::abs(dx)) {
                if (horizontal && std::abs(dx) > 32) speed = gestureSpeed(0, dx, 90);
            } else if (!horizontal && std::abs(dy) > 32) {
                speed = gestureSpeed(0, dy, 88);
            }
            if (speed != 0) {
                // A fling counts as dragging even when no drag step came before it, and the flag
                // stays set until the next touch-down.
                mFlags |= FLAG_DRAGGING;
                if (flingSpeed) *flingSpeed = speed;
                if (dragDelta) *dragDelta = 0;
                reported = true;
            }
        }
        if (!reported) {
            if (mFlags & FLAG_DRAGGING) {
                int delta = coord(ev) - coord(mLast);
                if (delta != 0) {
                    if (flingSpeed) *flingSpeed = 0;
                    if (dragDelta) *dragDelta = delta;
                    reported = true;
                }
            } else {
                if (ev.type == TouchEvent::TYPE_UP && ev.time - mLast.time < kHoldMs) mFlags |= FLAG_HELD;
                // The first drag step counts from the touch-down, so the distance covered below
                // the threshold is not lost: down at 100, then 110 and 125 reports 25, and a move
                // to 130 then adds 5.
                int delta = coord(ev) - coord(mDown);
                if (std::abs(delta) > kDragStart) {
                    mFlags = (mFlags | FLAG_DRAGGING) & ~FLAG_HELD;
                    if (flingSpeed) *flingSpeed = 0;
                    if (dragDelta) *dragDelta = delta;
                    reported = true;
                }
            }
        }
    }
    mBeforeLast = mLast;
    mLast = ev;
    return reported;
}

}  // namespace velto
