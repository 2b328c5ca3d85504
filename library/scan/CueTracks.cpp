/*
 * Splits an audio file that has a CUE sheet into one library record per track. cueRecordsFor finds
 * and reads the sheet, turns the file's own row into a template record and has cueTrackRecords
 * overwrite what the sheet knows; loadCueFile then stores the result in the "music" table. A
 * missing or unusable sheet stops the path before anything is inserted.
 */
#include "library/scan/CueTracks.h"

#include "library/cue/CCue.h"
#include "library/db/mediaprovider.h"
#include "library/tags/AnalyzeAudio.h"

namespace velto {

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

MediaText rowText(const CursorRow& row, const char* name) {
    const char* v = row.getText(name);
    // A column without text becomes an empty MediaText instead of passing null on.
    return v ? MediaText(v) : MediaText();
}

}  // namespace

bool readCueTracks(const std::string& sheetPath, std::vector<CueTrackInfo>& out) {
    out.clear();
    CCue cue;
    if (cue.file_load(sheetPath.c_str()) != 0) return false;
    int n = cue.getTrackCount();
    for (int i = 0; i < n; ++i) {
        CueTrack t;
        // An unreadable track is dropped and the rest kept, so later tracks move up in the
        // numbering cueTrackRecords gives them.
        if (cue.getTrack(i, t) != 0) continue;
        // The values must follow CueTrackInfo's declaration order; swapping start and length, or
        // two of the texts, would still compile.
        out.push_back(CueTrackInfo{t.start, t.length, t.title, t.performer, t.album});
    }
    return !out.empty();
}

MediaInfo mediaInfoFromRow(const CursorRow& row) {
    // The cue fields are not set here; cueTrackRecords fills them for each track.
    MediaInfo m;
    m.times = row.getInt("times");
    m.path = rowText(row, "path");
    m.md5 = rowText(row, "md5");
    m.name = rowText(row, "name");
    m.name_key = rowText(row, "name_key");
    m.inplay = row.getInt("inPlay");
    m.track = row.getInt("track");
    m.disc_num = row.getInt("disc_num");
    m.title = rowText(row, "title");
    m.title_key = rowText(row, "title_key");
    m.album = rowText(row, "album");
    m.album_key = rowText(row, "album_key");
    m.artist = rowText(row, "artist");
    m.artist_key = rowText(row, "artist_key");
    m.genre = rowText(row, "genre");
    m.genre_key = rowText(row, "genre_key");
    m.duration = row.getInt("duration");
    m.img_path = rowText(row, "img_path");
    m.coverimg_path = rowText(row, "coverimg_path");
    return m;
}

std::vector<MediaInfo> cueTrackRecords(const MediaInfo& file, const std::vector<CueTrackInfo>& tracks) {
    std::vector<MediaInfo> out;
    out.reserve(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CueTrackInfo& t = tracks[i];
        MediaInfo m = file;
        m.iscue = 1;
        m.cuestart = t.start;
        m.track = static_cast<int32_t>(i + 1);
        m.disc_num = 1000;
        m.duration = t.length;
        // The last track runs to the end of the file, whatever length the sheet reader gave:
        // starting at 240000 in a 300000 ms file it gets 60000. A start beyond the file's duration
        // gives 0, not a negative length.
        if (i + 1 == tracks.size()) m.duration = file.duration - t.start > 0 ? file.duration - t.start : 0;
        // A text the sheet lacks leaves the file's own value and key in place. name_key is merely
        // lowercased, while title_key goes through makeKey.
        if (!t.title.empty()) {
            m.name = t.title;
            m.title = t.title;
            m.name_key = lowerAscii(t.title);
            m.title_key = makeKey(t.title);
        }
        if (!t.album.empty()) {
            std::string album = replaceApostrophes(t.album);
            m.album = album;
            m.album_key = makeKey(album);
        }
        if (!t.performer.empty()) {
            std::string artist = replaceApostrophes(t.performer);
            m.artist = artist;
            m.artist_key = makeKey(artist);
        }
        out.push_back(std::move(m));
    }
    return out;
}

bool cueRecordsFor(const CursorRow& row, std::vector<MediaInfo>& out) {
    // Cleared first, so a false return leaves no records from an earlier call.
    out.clear();
    const char* path = row.getText("path");
    if (!path) return false;
    std::string sheet = findCueSheet(path);
    if (sheet.empty()) return false;
    std::vector<CueTrackInfo> tracks;
    if (!readCueTracks(sheet, tracks) || tracks.empty()) return false;
    out = cueTrackRecords(mediaInfoFromRow(row), tracks);
    return true;
}

int loadCueFile(mediaprovider& provider, const CursorRow& row) {
    std::vector<MediaInfo> records;
    if (!cueRecordsFor(row, records)) return 0;
    provider.insertAll("music", records);
    return 1;
}

}  // namespace velto
