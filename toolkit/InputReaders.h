#pragma once
// The key and touch readers: one thread each, reading Linux input records
// from /dev/input/event1 (keys) and /dev/input/event0 (touch).
#include <cstdint>

#include "platform/os/InputSource.h"
#include "toolkit/Geometry.h"
#include "toolkit/Gesture.h"

namespace velto {

class MessageQueue;
class KeyTimingTask;
class Party;
class ViewZAxis;

constexpr uint16_t kKeyBtnTouch = 330;
constexpr uint16_t kAbsMtTouchMajor = 48;
constexpr uint16_t kAbsMtPositionX = 53;
constexpr uint16_t kAbsMtPositionY = 54;

// Turns key records into press and release words for key repeat.
class KeyDecoder {
  public:
    KeyDecoder(KeyTimingTask& keys, Party* party) : mKeys(keys), mParty(party) {}
    void feed(const platform::InputEvent& e);
    int heldKey() const { return mHeld; }

  private:
    KeyTimingTask& mKeys;
    Party* mParty;
    int mHeld = 0;
};

// Routes touch reports to the view under the finger.
class TouchRouter {
  public:
    TouchRouter(ViewZAxis& stack, MessageQueue& queue) : mStack(stack), mQueue(queue) {}

    // One report: the touch routing step.
    void deliverTouch(const Point& p, bool pressed);
    // One record; a SYN_REPORT delivers the report gathered so far.
    void feed(const platform::InputEvent& e);

    bool wasDown() const { return mWasDown; }

  private:
    ViewZAxis& mStack;
    MessageQueue& mQueue;
    SimpleGestureDetector mDetector;
    int mX = 0, mY = 0;
    bool mPressed = false;
    bool mWasDown = false;
    bool mDropping = false;  // the target went away: the rest of this touch goes nowhere
};

// Thread bodies for Desktop::setInputRoutines; each ends after one log
// line when its device is missing or fails.
void* keyRoutine(void* unused);
void* touchRoutine(void* unused);
// Ends both readers (tests and the demo).
void stopInputReaders();

}  // namespace velto
