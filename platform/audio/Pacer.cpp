#include <time.h>

#include "platform/audio/Output.h"

namespace platform::audio {
namespace {
int64_t nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
}  // namespace

void Pacer::reset() {
    mStartUs = -1;
}

bool Pacer::wait(int64_t framesWritten, int rate, const std::atomic<bool>& abort) {
    if (rate <= 0) return true;
    int64_t now = nowUs();
    // After a pause (or at the start) the clock starts again from here.
    if (mStartUs < 0 || mStartUs + (framesWritten - mFramesAtStart) * 1000000 / rate < now - 100000) {
        mStartUs = now;
        mFramesAtStart = framesWritten;
    }
    // Up to 50 ms may be written ahead of the clock, like a small device buffer.
    for (;;) {
        int64_t due = mStartUs + (framesWritten - mFramesAtStart) * 1000000 / rate - 50000;
        now = nowUs();
        if (now >= due) return true;
        if (abort.load()) return false;
        int64_t sleepUs = due - now;
        if (sleepUs > 20000) sleepUs = 20000;
        timespec ts{0, static_cast<long>(sleepUs * 1000)};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace platform::audio
