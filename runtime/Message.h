#pragma once
// One message for the main thread, and the framework's message ids.
#include <cstdint>

#include "runtime/Object.h"

namespace velto {

class ViewBase;

// The framework's ids. Screens use their own ids outside this set (31 for
// player events, for instance); those reach onMessage.
enum MessageId : int32_t {
    VM_CREATE = 1,
    VM_DESTROY = 2,
    VM_ACTIVATE = 3,
    VM_INACTIVATE = 4,
    VM_RESERVED12 = 12,  // never delivered; dispatch answers -1
    VM_QUIT = 14,        // ends the running messageAndRenderLoop with p1
    VM_TIMER = 19,
    VM_KEYDOWN = 20,
    VM_KEYUP = 21,
    VM_KEY = 22,
    VM_TOUCHDOWN = 23,
    VM_TOUCHUP = 24,
    VM_TOUCHMOVE = 25,
    VM_COMMAND = 26,
    VM_CHILDDESTROY = 27,
    VM_NOTIFY = 28,
    VM_DEVICECHANGE = 29,
    VM_VIEWDEVICECHANGE = 30,
    VM_PLAYER_EVENT = 31,
    VM_POWEROFF = 32,
    VM_BACKLIGHTOFF = 33,
};

// p1 and p2 are pointer-sized: several ids carry a view or record pointer
// in them (VM_CHILDDESTROY, VM_TIMER, VM_COMMAND), and the values that are
// plain numbers keep their 32-bit meaning (use the helpers below to unpack).
class Message : public Object {
  public:
    Message() = default;
    Message(ViewBase* target, int32_t id, intptr_t p1, intptr_t p2, uint32_t time)
        : target(target), id(id), p1(p1), p2(p2), time(time) {}
    Message(const Message& o)
        : Object(),
          target(o.target),
          targetSerial(o.targetSerial),
          id(o.id),
          p1(o.p1),
          p2(o.p2),
          time(o.time),
          monotonicTime(o.monotonicTime) {}
    Message& operator=(const Message& o) {
        target = o.target;
        targetSerial = o.targetSerial;
        id = o.id;
        p1 = o.p1;
        p2 = o.p2;
        time = o.time;
        monotonicTime = o.monotonicTime;
        return *this;
    }

    ViewBase* target = nullptr;  // null: for the application object
    // The target's serial when posted (ViewBase::serial); 0, a message built
    // by hand or posted with no view stack installed, is not checked.
    uint64_t targetSerial = 0;
    int32_t id = 0;
    intptr_t p1 = 0;
    intptr_t p2 = 0;
    uint32_t time = 0;  // wall-clock milliseconds of posting, cut to 32 bits
    // Monotonic milliseconds of posting: what time windows (gestures) measure
    // with, since the wall clock may be set between two messages.
    uint32_t monotonicTime = 0;

    // Queue links; only the queue touches them.
    Message* next = nullptr;
    Message* prev = nullptr;
};

// Touch coordinates travel as (x & 0xFFFF) | (y << 16), both signed halves.
inline intptr_t packPoint(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) << 16));
}
inline int pointX(intptr_t p1) {
    return static_cast<int16_t>(static_cast<uint32_t>(p1) & 0xFFFFu);
}
inline int pointY(intptr_t p1) {
    return static_cast<int32_t>(static_cast<uint32_t>(p1)) >> 16;
}

// VM_COMMAND carries id in the low half and a notification code in the high half.
inline intptr_t packCommand(int id, int code) {
    return static_cast<int32_t>((static_cast<uint32_t>(id) & 0xFFFFu) | (static_cast<uint32_t>(code) << 16));
}
inline int commandId(intptr_t p1) {
    return static_cast<int>(static_cast<uint32_t>(p1) & 0xFFFFu);
}
inline int commandCode(intptr_t p1) {
    return static_cast<int>(static_cast<uint32_t>(p1) >> 16);
}

}  // namespace velto
