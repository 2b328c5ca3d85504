#pragma once
// Touch gestures. The simple detector runs on the touch reader thread and
// gives every touch message its gesture code word (p2); each list view and
// tile page keeps a GestureDetector that turns its touch messages into drag
// steps and flings.
//
// Gesture code word: bits 0-7 signed horizontal speed (-100..100) of the
// last step (0 for 32 pixels or less); bits 8-15 signed vertical speed, or
// 0xFF for 32 pixels or less; bit 28 the finger has been more than 32
// pixels from its touch-down point; bit 29 the last step was more vertical
// than horizontal.
#include <cstdint>

#include "runtime/Message.h"
#include "toolkit/Geometry.h"

namespace velto {

enum GestureBits : uint32_t {
    GESTURE_MOVED = 0x10000000u,
    GESTURE_VERTICAL = 0x20000000u,
    GESTURE_NO_VERTICAL_SPEED = 0xFF00u,
};

inline int gestureHorizontalSpeed(uint32_t code) {
    return int(int8_t(code & 0xFF));
}

class TouchEvent : public Object {
  public:
    enum Type { TYPE_MOVE = 1, TYPE_DOWN = 2, TYPE_UP = 4 };
    TouchEvent() = default;
    TouchEvent(const TouchEvent& o) : Object(), count(o.count), type(o.type), time(o.time), extra(o.extra) {
        for (int i = 0; i < 3; ++i) points[i] = o.points[i];
    }
    TouchEvent& operator=(const TouchEvent& o) {
        count = o.count;
        for (int i = 0; i < 3; ++i) points[i] = o.points[i];
        type = o.type;
        time = o.time;
        extra = o.extra;
        return *this;
    }
    int count = 0;
    Point points[3];  // only the first is used: the touch position
    int type = 0;
    uint32_t time = 0;  // monotonic milliseconds
    int extra = 0;
};

class GestureDetector : public Object {
  public:
    enum Flags { FLAG_DRAGGING = 0x1, FLAG_HELD = 0x4 };
    static constexpr uint32_t kFlingWindowMs = 60;
    static constexpr uint32_t kHoldMs = 500;
    static constexpr int kDragStart = 23;

    // Reads the message being dispatched on the main thread.
    bool process(int* flingSpeed, int* dragDelta, bool horizontal);
    // The same for a given message (tests, and views that keep their own).
    bool process(const Message& message, int* flingSpeed, int* dragDelta, bool horizontal);
    bool isDragging() const { return mFlags & FLAG_DRAGGING; }
    int flags() const { return mFlags; }

  private:
    int mFlags = 0;
    TouchEvent mLast;
    TouchEvent mBeforeLast;
    TouchEvent mDown;
};

class SimpleGestureDetector : public Object {
  public:
    static constexpr int kThreshold = 32;
    uint32_t onTouch(int messageId, const Point& p);
    uint32_t code() const { return mCode; }

  private:
    Point mStart;
    Point mCurrent;
    Point mPrevious;
    uint32_t mCode = 0;
};

// Speed of a step: 0 at 32 pixels or less, then linear up to 100 at
// 32 + range pixels; negative for steps towards smaller coordinates.
int gestureSpeed(int from, int to, int range);

}  // namespace velto
