#pragma once
// SACD images as library rows: one row per track of the two-channel area,
// every row pointing at the image; the engine picks the track by number.
#include <vector>

#include "library/db/Cursor.h"

namespace velto {

class mediaprovider;

// The rows analyzeSACDISOID3 stores, in insertCursorItem's pair order, with
// the given times value; empty when the image cannot be read or has no
// two-channel tracks.
std::vector<CursorRow> buildSacdRows(const char* path, int times);

// Stores the image's rows with the provider's current times value (not
// advanced); returns the number of rows stored.
int analyzeSACDISOID3(mediaprovider& provider, const char* path);
int analyzeSACDISOID3(const char* path);

}  // namespace velto
