#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace velto {

// A text column of the library. Absent (no value at all) differs from the
// stored marker "(null)": rows read back from the table never hold an absent
// text, but records built in memory (CUE tracks, half-filled copies) may.
using MediaText = std::optional<std::string>;

// The marker the library stores wherever a text value is unknown.
inline constexpr const char kNullText[] = "(null)";

// One row of the music table, in the table's column order. A record owns its
// texts, so copying one copies every text.
struct MediaInfo {
    int32_t id = 0;
    MediaText path;
    MediaText name;
    MediaText name_key;
    MediaText title;
    MediaText title_key;
    MediaText artist;
    MediaText artist_key;
    MediaText album;
    MediaText album_key;
    MediaText genre;
    MediaText genre_key;
    int32_t track = 0;
    MediaText img_path;
    MediaText coverimg_path;
    int32_t add_time = 0;
    int32_t duration = 0;
    int32_t inplay = 0;
    int32_t played = 0;  // in memory only: played in the current shuffle round
    int32_t times = 0;
    int32_t iscue = 0;
    int32_t cuestart = 0;
    MediaText md5;
    int32_t disc_num = 0;

    void clear() { *this = MediaInfo{}; }
};

// The C-string view of a text, or nullptr when it is absent.
inline const char* textOrNull(const MediaText& t) {
    return t ? t->c_str() : nullptr;
}

// The text, or the missing-value marker when it is absent.
inline const char* textOrMarker(const MediaText& t) {
    return t ? t->c_str() : kNullText;
}

}  // namespace velto
