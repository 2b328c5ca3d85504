#pragma once
#include <memory>
#include <string>

#include "library/db/Cursor.h"

namespace velto {

class mediaprovider;
struct AudioFileEntry;

// The CUE sheet beside an audio file (device path), or "" when none: the
// path with its extension replaced by "cue", then by "CUE", then the whole
// path with ".CUE", then with ".cue" appended.
std::string findCueSheet(const std::string& audioPath);

// ASCII letters lowered, then the pinyin transform.
std::string makeKey(const std::string& text);

// Apostrophes become backticks: the library's texts never hold a quote.
std::string replaceApostrophes(std::string text);

// Fills a cleared row for one scan entry, in insertCursorItem's order. The
// provider supplies the insertion counter.
void analyzeAudioID3(mediaprovider& provider, const AudioFileEntry& entry, CursorRow& row);

struct FolderPictureJob;
// The same without waiting for a folder picture another thread is writing:
// then pictureJob names that job, the row's picture columns are still to
// be filled (finishFolderPicture) and the row must not be stored before.
void analyzeAudioID3(mediaprovider& provider, const AudioFileEntry& entry, CursorRow& row,
                     std::shared_ptr<FolderPictureJob>& pictureJob);
// Fills the picture columns of a row whose folder picture job has ended.
void finishFolderPicture(CursorRow& row, FolderPictureJob& job);

}  // namespace velto
