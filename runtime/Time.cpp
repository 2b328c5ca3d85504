/*
 * Reads the wall and monotonic clocks, cutting milliseconds to 32 bits only after 64-bit
 * arithmetic, and sleeps or fetches the thread id through system calls.
 */
#include "runtime/Time.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velto {

uint64_t getTimeOfDayUs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

uint32_t getTimeMs() {
    return static_cast<uint32_t>(getTimeOfDayUs() / 1000u);
}

uint32_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void sleepMs(uint32_t ms) {
    timespec rest{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early with the time left written to rest, so the loop sleeps only
    // the remainder.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

pid_t currentThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

}  // namespace velto
