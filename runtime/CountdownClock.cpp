/*
 * Reads the countdown speed-up factor from the environment, falling back to 1, and divides
 * countdown times by it.
 */
#include "runtime/CountdownClock.h"

#include <cmath>
#include <cstdlib>

#include "platform/os/DeviceRoot.h"

namespace velto {

double parseClockScale(const char* text) {
    if (!text || !*text) return 1;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(v) || v < 1 || v > kMaxClockScale) return 1;
    return v;
}

double countdownClockScale() {
    if (platform::isBoard()) return 1;
    return parseClockScale(std::getenv(kClockScaleVariable));
}

int countdownSpanMs(int ms, double scale) {
    if (ms < 0 || scale <= 1) return ms;
    // At scale 100, 600000 ms becomes 6000; at 1000, 5 ms rounds to 0 and is raised to 1.
    double span = std::round(ms / scale);
    return span < 1 ? 1 : static_cast<int>(span);
}

}  // namespace velto
