#pragma once
// How much of the frame being composed is used up. Work that can wait a
// frame - painting the rows that came into a list's view - stops once the
// frame has used its share, so a frame never misses its slot because many
// rows arrived at once; what is left is done in the frames that follow.
//
// Main thread only: the frame is the stack's render pass.
#include <cstdint>

namespace velto {

// What deferrable work may use of a frame, counted from the frame's start
// (the rest is for blitting the views and presenting).
constexpr int64_t kDeferrableFrameUs = 4000;

class FrameBudget {
  public:
    // Around the stack's render pass; `usedUs` of the frame already gone
    // (a frame that starts late).
    static void begin(int64_t usedUs = 0);
    static void end();
    // Time the pass spent waiting on purpose (an animation pacing its
    // steps): not work, so it does not use up the share.
    static void noteIdle(int64_t us);
    // The waiting of the current, or else the last, pass.
    static int64_t idleUs();
    // Inside a render pass and past kDeferrableFrameUs of work. Outside a
    // pass (a view rendered on its own) there is no frame to protect: never
    // spent.
    static bool spent();
};

}  // namespace velto
