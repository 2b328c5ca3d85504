#pragma once
// What the screen showed during a journey, read from the canvas's text
// record (VELTO_TEXT_RECORD: one line per text laid out, with its time).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/scenarios/JourneyAudio.h"

namespace journey {

struct DrawnText {
    int64_t micros = 0;                            // wall clock
    int left = 0, top = 0, right = 0, bottom = 0;  // in the view's own bitmap
    int size = 0;                                  // font size
    std::string text;
};

bool readTextRecord(const std::string& path, std::vector<DrawnText>* out, std::string* error);

// Every text appears, and each first appears after the one before it.
Verdict checkPaintedInOrder(const std::vector<DrawnText>& drawn, const std::vector<std::string>& texts);

// The scan's percentage ("N%" drawn at 48 px or more, unlike the status
// bar's battery level) rose through at
// least `minSteps` values between 1 and 99, never falling except when a new
// scan starts again near 0.
Verdict checkScanPercent(const std::vector<DrawnText>& drawn, int minSteps);

// The log's wall-clock stamp of a line ("MM-DD HH:MM:SS.mmm ...") as the
// record's microseconds in local time (this year); -1 when not a stamp.
int64_t logStampMicros(const std::string& line, int year);

}  // namespace journey
