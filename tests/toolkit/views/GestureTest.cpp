/*
 * Checks two touch interpreters by feeding them hand-made strokes and comparing what comes out.
 * SimpleGestureDetector takes an event id with a point and returns one packed word of speeds and
 * flag bits, while GestureDetector takes whole messages and writes a fling speed and a drag step
 * through pointers. Both keep state between calls, so a stroke has to be fed in order, starting
 * with its touch down.
 */
#include "toolkit/Gesture.h"

#include <gtest/gtest.h>

using namespace velto;

namespace {

TEST(SimpleGestureDetector, HorizontalSpeedTable) {
    struct Case {
        int step, speed;
    };
    // The expected speeds fit (|step| - 32) * 100 / 90 in whole numbers, capped at 100, with the
    // sign of the step: 77 gives 45 * 100 / 90 = 50, and 32 gives 0.
    const Case cases[] = {{32, 0},    {33, 1},    {77, 50},     {122, 100},
                          {500, 100}, {-77, -50}, {-122, -100}, {-32, 0}};
    for (const Case& c : cases) {
        SimpleGestureDetector d;
        d.onTouch(VM_TOUCHDOWN, Point(400, 600));
        uint32_t code = d.onTouch(VM_TOUCHMOVE, Point(400 + c.step, 600));
        EXPECT_EQ(gestureHorizontalSpeed(code), c.speed) << c.step;
        // With y unchanged the vertical byte is 0xFF, which reads as -1 when signed, so zero is
        // not the mark of a missing vertical step.
        EXPECT_EQ(code & 0xFF00, 0xFF00u) << "no vertical step";
        EXPECT_EQ(code & GESTURE_VERTICAL, 0u);
    }
}

TEST(SimpleGestureDetector, VerticalSpeedAndDirectionBit) {
    SimpleGestureDetector d;
    EXPECT_EQ(d.onTouch(VM_TOUCHDOWN, Point(100, 100)), 0u);
    // The vertical scale is shorter: (121 - 32) * 100 / 88 is 101, capped to 100, where a divisor
    // of 90 would give 98.
    uint32_t code = d.onTouch(VM_TOUCHMOVE, Point(140, 221));  // dx 40 -> 8, dy 121 -> 100
    EXPECT_EQ(int(int8_t((code >> 8) & 0xFF)), 100);
    EXPECT_EQ(gestureHorizontalSpeed(code), 8);
    EXPECT_NE(code & GESTURE_VERTICAL, 0u);
    // Measured from the previous move at (140, 221), not from the down.
    code = d.onTouch(VM_TOUCHMOVE, Point(260, 180));  // dx 120 -> 97, dy -41 -> -10
    EXPECT_EQ(int(int8_t((code >> 8) & 0xFF)), -10);
    EXPECT_EQ(code & GESTURE_VERTICAL, 0u);
}

TEST(SimpleGestureDetector, MovedBitIsStickyUntilNextDown) {
    SimpleGestureDetector d;
    d.onTouch(VM_TOUCHDOWN, Point(100, 100));
    // Movement is not judged by straight distance: (20, 30) is 36 pixels long and does not count,
    // yet 33 pixels along y alone do.
    EXPECT_EQ(d.onTouch(VM_TOUCHMOVE, Point(120, 130)) & GESTURE_MOVED, 0u);
    EXPECT_NE(d.onTouch(VM_TOUCHMOVE, Point(100, 133)) & GESTURE_MOVED, 0u);
    EXPECT_NE(d.onTouch(VM_TOUCHMOVE, Point(100, 100)) & GESTURE_MOVED, 0u) << "back home, still moved";
    EXPECT_NE(d.onTouch(VM_TOUCHUP, Point(100, 100)) & GESTURE_MOVED, 0u);
    d.onTouch(VM_TOUCHDOWN, Point(100, 100));
    EXPECT_EQ(d.onTouch(VM_TOUCHUP, Point(101, 101)) & GESTURE_MOVED, 0u);
}

TEST(SimpleGestureDetector, UpKeepsThePreviousPoint) {
    SimpleGestureDetector d;
    d.onTouch(VM_TOUCHDOWN, Point(0, 0));
    // This move must not become the base for the up: from 10 the step would be 77 and the speed
    // 50, not 61.
    d.onTouch(VM_TOUCHMOVE, Point(10, 0));
    // Up at 87: the step is measured from the last move's previous point (0), 87 -> 61.
    EXPECT_EQ(gestureHorizontalSpeed(d.onTouch(VM_TOUCHUP, Point(87, 0))), 61);
}

// time is the monotonic stamp; the wall-clock one may jump (a clock set
// between two moves) and must not change what the detector sees.
Message touch(int id, int x, int y, uint32_t time, uint32_t wallTime = 0) {
    // A wallTime of 0 means "same as time", so tests that do not care about the wall clock leave
    // it out.
    Message m(nullptr, id, packPoint(x, y), 0, wallTime ? wallTime : time);
    m.monotonicTime = time;
    return m;
}

TEST(GestureDetector, TimeWindowsIgnoreWallClockJumps) {
    GestureDetector g;
    int fling = 0, drag = 0;
    // The wall clock goes back an hour between the moves, then forward again.
    g.process(touch(VM_TOUCHDOWN, 0, 500, 1000, 5000000), &fling, &drag, false);
    g.process(touch(VM_TOUCHMOVE, 0, 440, 1020, 5000020), &fling, &drag, false);
    g.process(touch(VM_TOUCHMOVE, 0, 340, 1040, 1400040), &fling, &drag, false);
    // Cleared so that values left by the moves cannot satisfy the checks on the up.
    fling = drag = 0;
    // The up lies on the last move's point, yet the last step still counts: 340 - 440 = -100 gives
    // 68 * 100 / 88 = 77, negative for upwards.
    EXPECT_TRUE(g.process(touch(VM_TOUCHUP, 0, 340, 1050, 9000050), &fling, &drag, false));
    EXPECT_EQ(fling, -(68 * 100 / 88)) << "a quick stroke is a fling whatever the wall clock says";
}

TEST(GestureDetector, FlingNeedsTwoQuickSteps) {
    struct Case {
        uint32_t upDelay;
        bool fling;
    };
    // The limit is exclusive: an up 59 ms after the last move still makes a fling, one at 60 does
    // not.
    for (const Case& c : {Case{59, true}, Case{60, false}}) {
        GestureDetector g;
        int fling = 0, drag = 0;
        g.process(touch(VM_TOUCHDOWN, 0, 500, 1000), &fling, &drag, false);
        g.process(touch(VM_TOUCHMOVE, 0, 440, 1020), &fling, &drag, false);
        g.process(touch(VM_TOUCHMOVE, 0, 340, 1040), &fling, &drag, false);  // step -100
        // 777 is a marker that process() has to overwrite: in the fling case drag must come out as
        // 0.
        fling = drag = 777;
        bool got = g.process(touch(VM_TOUCHUP, 0, 340, 1040 + c.upDelay), &fling, &drag, false);
        if (c.fling) {
            EXPECT_TRUE(got);
            EXPECT_EQ(fling, -(68 * 100 / 88));
            EXPECT_EQ(drag, 0);
            EXPECT_TRUE(g.isDragging());
        } else {
            EXPECT_NE(fling, -(68 * 100 / 88)) << "late up is no fling";
        }
    }
}

TEST(GestureDetector, HorizontalDetectorIgnoresVerticalFlings) {
    GestureDetector g;
    int fling = 0, drag = 0;
    // The stroke is quick and long, but x stays at 300, so a detector set to horizontal must
    // report no fling.
    g.process(touch(VM_TOUCHDOWN, 300, 500, 0), &fling, &drag, true);
    g.process(touch(VM_TOUCHMOVE, 300, 400, 10), &fling, &drag, true);
    g.process(touch(VM_TOUCHMOVE, 300, 300, 20), &fling, &drag, true);
    fling = 0;
    g.process(touch(VM_TOUCHUP, 300, 300, 30), &fling, &drag, true);
    EXPECT_EQ(fling, 0);
}

TEST(GestureDetector, FirstDragStepIsTheWholeDistanceFromDown) {
    GestureDetector g;
    int fling = 0, drag = 0;
    EXPECT_FALSE(g.process(touch(VM_TOUCHDOWN, 50, 500, 0), &fling, &drag, false));
    EXPECT_FALSE(g.process(touch(VM_TOUCHMOVE, 50, 523, 100), &fling, &drag, false)) << "23 pixels: not yet";
    EXPECT_FALSE(g.isDragging());
    // Dragging starts at 24 pixels from the down, and this first step hands over all 24 rather
    // than the 1 pixel since the last message.
    ASSERT_TRUE(g.process(touch(VM_TOUCHMOVE, 50, 524, 200), &fling, &drag, false));
    EXPECT_EQ(drag, 24);
    EXPECT_TRUE(g.isDragging());
    ASSERT_TRUE(g.process(touch(VM_TOUCHMOVE, 50, 530, 300), &fling, &drag, false));
    EXPECT_EQ(drag, 6) << "later steps are relative to the last message";
    EXPECT_FALSE(g.process(touch(VM_TOUCHMOVE, 50, 530, 400), &fling, &drag, false)) << "no motion, no step";
    EXPECT_FALSE(g.process(Message(nullptr, VM_TIMER, 0, 0, 0), &fling, &drag, false));
}

TEST(GestureDetector, QuickUpWithoutMovingIsHeld) {
    GestureDetector g;
    int fling = 0, drag = 0;
    g.process(touch(VM_TOUCHDOWN, 50, 500, 0), &fling, &drag, false);
    g.process(touch(VM_TOUCHUP, 52, 502, 100), &fling, &drag, false);
    // Compared whole, not masked, so another flag set beside FLAG_HELD would fail too.
    EXPECT_EQ(g.flags(), GestureDetector::FLAG_HELD);
}

}  // namespace
