/*
 * A one-shot latch over two atomics: arming clears the stored time, and the first block with a
 * nonzero byte disarms the probe and stores its time, so later blocks cost one relaxed load.
 */
#include "platform/audio/SoundProbe.h"

#include <atomic>
#include <chrono>

namespace platform::audio {

namespace {

std::atomic<bool> gArmed{false};
std::atomic<int64_t> gHeardUs{-1};

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void armSoundProbe() {
    // Cleared before arming, or a time stored in between would be wiped.
    gHeardUs.store(-1);
    gArmed.store(true);
}

int64_t soundProbeMicros() {
    return gHeardUs.load();
}

void noteBlockForSoundProbe(const uint8_t* bytes, size_t size) {
    if (!gArmed.load(std::memory_order_relaxed)) return;
    const int64_t at = nowUs();
    // Silence is all-zero bytes in every PCM layout the outputs take.
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            bool expected = true;
            // Of several threads finding sound at once, only the one that flips the flag stores
            // its time.
            if (gArmed.compare_exchange_strong(expected, false)) gHeardUs.store(at);
            return;
        }
    }
}

}  // namespace platform::audio
