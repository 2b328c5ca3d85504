#pragma once
// Time helpers.
//
// Two clocks on purpose: messages are stamped with the wall clock (the
// stamp is only informational), but every deadline - view timers, timing
// tasks, key repeat, the power countdowns - is measured on the monotonic
// clock with elapsed()/isDue(), so neither a clock step nor the 32-bit wrap
// every 49.7 days can make every timer fire at once.
#include <sys/types.h>

#include <cstdint>

namespace velto {

// Time of day in microseconds (seconds * 1000000 + microseconds).
uint64_t getTimeOfDayUs();

// Wall-clock milliseconds cut to 32 bits: the Message time stamp.
uint32_t getTimeMs();

// Monotonic milliseconds cut to 32 bits: the clock of every deadline.
uint32_t monotonicMs();

// Milliseconds from `since` to `now`, correct across the 32-bit wrap.
inline uint32_t elapsed(uint32_t now, uint32_t since) {
    return static_cast<uint32_t>(now - since);
}

// True once `period` ms have passed since `last`.
inline bool isDue(uint32_t now, uint32_t last, uint32_t period) {
    return elapsed(now, last) >= period;
}

void sleepMs(uint32_t ms);

// The kernel's id of the calling thread.
pid_t currentThreadId();

}  // namespace velto
