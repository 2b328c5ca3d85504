#pragma once
// The clock of the idle countdowns (screen blanking, automatic power-off,
// sleep timer). On the board it is the monotonic clock. The simulator may
// run it fast so a scenario sees a ten-minute power-off within seconds: it
// puts a factor in VELTO_CLOCK_SCALE, honoured only away from the board's
// own root. Only the countdowns follow it; key repeat, touch gestures, view
// timers, animations and audio pacing stay on the real clock, so taps,
// holds and playback behave as they would on the board.
#include <cstdint>

namespace velto {

inline constexpr const char* kClockScaleVariable = "VELTO_CLOCK_SCALE";
inline constexpr double kMaxClockScale = 1000;

// A VELTO_CLOCK_SCALE value: a number from 1 to kMaxClockScale; anything
// else (none, garbage, slower than real time) is 1.
double parseClockScale(const char* text);

// The factor for this process: 1 on the board, else the environment's.
double countdownClockScale();

// How many real milliseconds `ms` of countdown time lasts at `scale`:
// at least 1, and -1 (never) stays -1.
int countdownSpanMs(int ms, double scale);

}  // namespace velto
