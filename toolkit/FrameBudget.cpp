#include "toolkit/FrameBudget.h"

#include <chrono>

namespace velto {

namespace {

using Clock = std::chrono::steady_clock;
bool gInFrame = false;
Clock::time_point gFrameStart;

}  // namespace

void FrameBudget::begin(int64_t usedUs) {
    gInFrame = true;
    gFrameStart = Clock::now() - std::chrono::microseconds(usedUs);
}

void FrameBudget::end() {
    gInFrame = false;
}

bool FrameBudget::spent() {
    if (!gInFrame) return false;
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - gFrameStart).count() >=
           kDeferrableFrameUs;
}

}  // namespace velto
