#pragma once
#include <string>
#include <vector>

#include "library/db/Cursor.h"
#include "library/db/MediaInfo.h"

namespace velto {

class mediaprovider;

// One track as the CUE reader gives it (milliseconds, UTF-8 texts).
struct CueTrackInfo {
    int start = 0;
    int length = 0;
    std::string title;
    std::string performer;
    std::string album;
};

// Reads the sheet (device path) with the CUE reader; false when it cannot
// be read or parsed.
bool readCueTracks(const std::string& sheetPath, std::vector<CueTrackInfo>& out);

// The row analyzeAudioID3 built, as a record (every column of the row).
MediaInfo mediaInfoFromRow(const CursorRow& row);

// One record per track, cut from the file's template.
std::vector<MediaInfo> cueTrackRecords(const MediaInfo& file, const std::vector<CueTrackInfo>& tracks);

// The file's CUE track records; false when it has no usable sheet.
bool cueRecordsFor(const CursorRow& row, std::vector<MediaInfo>& out);

// Finds the file's sheet, stores its tracks; 1 when they were stored, 0
// when the file has no usable sheet (it then becomes one row).
int loadCueFile(mediaprovider& provider, const CursorRow& row);

}  // namespace velto
