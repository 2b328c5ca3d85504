/*
 * Measures a render pass against a fixed share of time, using file-level state that begin resets
 * and spent reads.
 */
#include "toolkit/FrameBudget.h"

#include <chrono>

namespace velto {

namespace {

using Clock = std::chrono::steady_clock;
bool gInFrame = false;
Clock::time_point gFrameStart;
int64_t gIdleUs = 0;

}  // namespace

void FrameBudget::begin(int64_t usedUs) {
    gInFrame = true;
    // Back-dating the start charges time already gone: with usedUs 1500 and no idle time, spent
    // turns true 2500 us from now.
    gFrameStart = Clock::now() - std::chrono::microseconds(usedUs);
    gIdleUs = 0;
}

void FrameBudget::end() {
    gInFrame = false;
}

void FrameBudget::noteIdle(int64_t us) {
    if (gInFrame) gIdleUs += us;
}

int64_t FrameBudget::idleUs() {
    return gIdleUs;
}

bool FrameBudget::spent() {
    if (!gInFrame) return false;
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - gFrameStart).count() -
               gIdleUs >=
           kDeferrableFrameUs;
}

}  // namespace velto
