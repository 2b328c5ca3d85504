/*
 * Plays out a signed distance as shrinking increments: start arms it, and step takes what stepSize
 * returns off the remainder and sleeps for the rest of the interval.
 */
#include "toolkit/Cartoon.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "runtime/Time.h"
#include "toolkit/FrameBudget.h"

namespace velto {

void Cartoon::start(int distance, int total) {
    mRemaining = distance;
    mTotal = total;
    mLastStep = monotonicMs();
}

int Cartoon::stepSize(int a, int total) {
    int m = std::abs(a);
    int s;
    if (m < (total / 5) * 5) {
        // With total 100 the first step is 100 / 5 = 20; with 80 left it is sqrt(8000) / 5 = 17.
        // The minimum of 10 keeps the tail from crawling.
        s = int(std::sqrt(double(total) * m) / 5.0);
        if (s < 10 && m != 0) s = std::min(m, 10);
    } else {
        s = std::min(m / 5, total / 5);
    }
    int d = std::min(m, s);
    return a < 0 ? -d : d;
}

int Cartoon::step() {
    if (!isRunning()) return 0;
    int d = stepSize(mRemaining, mTotal);
    mRemaining -= d;
    uint32_t elapsed = monotonicMs() - mLastStep;
    if (elapsed < kStepMs) {
        const auto before = std::chrono::steady_clock::now();
        sleepMs(kStepMs - elapsed);
        FrameBudget::noteIdle(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before)
                .count());
    }
    mLastStep = monotonicMs();
    return d;
}

}  // namespace velto
