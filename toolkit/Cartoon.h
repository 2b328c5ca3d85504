#pragma once
// Pacing of scroll and fling animations: fast at first, slower near the
// target, at most about 24 steps a second.
#include <cstdint>

#include "runtime/Object.h"

namespace velto {

class Cartoon : public Object {
  public:
    static constexpr uint32_t kStepMs = 41;

    void start(int distance, int total);
    bool isRunning() const { return mRemaining != 0; }
    void stop() { mRemaining = 0; }
    // The next increment (0 when idle); sleeps so steps are 41 ms apart.
    int step();
    static int stepSize(int remaining, int total);

    int remaining() const { return mRemaining; }

  private:
    int mRemaining = 0;
    int mTotal = 0;
    uint32_t mLastStep = 0;
};

}  // namespace velto
