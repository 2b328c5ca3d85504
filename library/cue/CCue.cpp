/*
 * Turns the raw bytes of a CUE sheet into at most 128 track records. file_load reads the whole
 * file and hands it to loadBytes, which drops a byte order mark, picks an encoding, keeps a UTF-8
 * copy in mText and runs songs_parser over it. The parser walks the lines once, collecting one
 * open TRACK block at a time, then fills in album, performer and length in a second step, because
 * these depend on other lines. Callers fetch the records through getTrack.
 */
#include "library/cue/CCue.h"

#include <cstdio>
#include <vector>

#include "library/charset/Charset.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

namespace {

constexpr int kLanguageGb2312 = 1;
constexpr int kLanguageBig5 = 2;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A keyword counts only at the start of a line (after blanks) and when a
// blank or the line end follows it, so "TRACK " inside a title or "TITLES"
// are not keywords.
bool startsWithKeyword(std::string_view line, std::string_view keyword) {
    if (line.substr(0, keyword.size()) != keyword) return false;
    return line.size() == keyword.size() || isBlank(line[keyword.size()]);
}

std::string_view trimTrailingBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The value of a TITLE or PERFORMER line; rest is the line after the keyword.
std::string valueOf(std::string_view rest) {
    size_t start = 0;
    while (start < rest.size() && isBlank(rest[start])) ++start;
    size_t quote = rest.find('"');
    // A quote opens a value when it comes first or has at least two characters after it; a later
    // one is a stray closing quote. For a blank, Blue and a quote, the quote is at 5 of 6
    // characters, 6 - 5 = 1, so the plain path below strips it and gives Blue.
    bool quoted = quote != std::string_view::npos && (quote == start || rest.size() - quote > 2);
    if (quoted) {
        size_t close = rest.find('"', quote + 1);
        if (close != std::string_view::npos) return std::string(rest.substr(quote + 1, close - quote - 1));
        // An unclosed quote takes the rest of the line.
        return std::string(trimTrailingBlanks(rest.substr(quote + 1)));
    }
    std::string_view value = trimTrailingBlanks(rest.substr(start));
    if (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::string(value);
}

int twoDigits(std::string_view s, size_t at) {
    if (at + 2 > s.size() || !isDigit(s[at]) || !isDigit(s[at + 1])) return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// rest is the line after "INDEX 01": [m]m[m]:ss:ff, every read inside the line.
bool parseIndexTime(std::string_view rest, int32_t& startMs) {
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon + 1 >= rest.size()) return false;
    int minutes = 0;
    // Minutes are read backwards from the colon, at most three digits, which keeps the sum well
    // inside 32 bits; no digit at all counts as 0.
    size_t digits = 0;
    while (digits < 3 && digits < colon && isDigit(rest[colon - 1 - digits])) ++digits;
    for (size_t k = colon - digits; k < colon; ++k) minutes = minutes * 10 + (rest[k] - '0');
    int seconds = twoDigits(rest, colon + 1);
    if (seconds < 0 || colon + 3 >= rest.size() || rest[colon + 3] != ':') return false;
    int frames = twoDigits(rest, colon + 4);
    if (frames < 0) return false;
    // A second has 75 frames. For 03:25:40 this is 40 * 1000 / 75 = 533, plus 25000 and 180000, so
    // 205533 ms. startMs is written only here, after all checks have passed.
    startMs = frames * 1000 / 75 + seconds * 1000 + minutes * 60000;
    return true;
}

// Measures each unbroken run of bytes from 0x80 up; one odd run is enough to fail. Runs of 2 and 4
// pass, a run of 3 does not, and text without high bytes passes.
bool highBytesPairUp(std::string_view bytes) {
    size_t run = 0;
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            ++run;
        } else {
            if (run % 2) return false;
            run = 0;
        }
    }
    return run % 2 == 0;
}

// What the lines since the last TRACK have given. The has flags are kept apart from the values so
// that the first line of a kind wins even when its value is empty.
struct TrackBlock {
    bool open = false;
    bool hasTitle = false, hasPerformer = false, hasIndex = false, indexOk = false;
    CueTrack track;
};

}  // namespace

CCue::~CCue() {
    VLOGD("------~CCue-------");
}

const char* CCue::encodingName(Encoding e) {
    switch (e) {
        case ENCODING_UTF8:
            return "utf-8";
        case ENCODING_GB2312:
            return "gb2312";
        case ENCODING_BIG5:
            return "big5";
        case ENCODING_CODEPAGE:
            return "codepage";
    }
    return "codepage";
}

CCue::Encoding CCue::detectEncoding(std::string_view bytes) {
    if (Charset::isUtf8(bytes.data(), bytes.size())) return ENCODING_UTF8;
    // Every character of a GB2312 text is a pair, so its runs of high bytes
    // have even length; Cyrillic words in CP1251 pass the pair test above 80 %
    // but have runs of every length.
    if (Charset::is_GB2312(bytes.data(), bytes.size()) && highBytesPairUp(bytes)) {
        VLOGD("is_GB2312 is true");
        return ENCODING_GB2312;
    }
    if (Charset::isBig5(bytes.data(), bytes.size())) {
        VLOGD("isBig5 is true");
        return ENCODING_BIG5;
    }
    return ENCODING_CODEPAGE;
}

std::string CCue::toUtf8(std::string_view bytes, Encoding encoding) {
    switch (encoding) {
        case ENCODING_UTF8:
            return std::string(bytes);
        case ENCODING_GB2312:
            return Charset::tempCodePageToUtf8(kLanguageGb2312, bytes);
        case ENCODING_BIG5:
            return Charset::tempCodePageToUtf8(kLanguageBig5, bytes);
        case ENCODING_CODEPAGE:
            return Charset::codePageToUtf8(bytes);
    }
    return std::string(bytes);
}

void CCue::resetTracks() {
    for (auto& t : mTracks) t = CueTrack{};
    mTrackCount = 0;
    mCurrent = -1;
}

int CCue::file_load(const char* path) {
    if (!path) return -1;
    std::string host = platform::devicePath(path);
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) {
        VLOGW("cue sheet %s cannot be opened", path);
        return -1;
    }
    int result = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        // The size is checked before the buffer is allocated, and ftell's -1 on failure is refused
        // too. A size of 0 is accepted.
        if (size >= 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
            std::string bytes(static_cast<size_t>(size), '\0');
            // loadBytes runs only on a complete read, so a failure up to here leaves the tracks of
            // an earlier load in place.
            if (std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) result = loadBytes(bytes);
        } else if (size > kMaxFileBytes) {
            VLOGW("cue sheet %s is %ld bytes, above %ld", path, size, kMaxFileBytes);
        }
    }
    std::fclose(f);
    return result;
}

int CCue::loadBytes(std::string_view bytes) {
    resetTracks();
    // A byte order mark says UTF-8 outright and is no part of the first line.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    mEncoding = detectEncoding(bytes);
    mText = toUtf8(bytes, mEncoding);
    songs_parser();
    return 0;
}

int CCue::songs_parser() {
    resetTracks();
    std::string_view text(mText);
    std::string album, sheetPerformer;
    bool haveAlbum = false, haveSheetPerformer = false;
    std::vector<CueTrack> parsed;
    TrackBlock block;

    // Closes the open block. It is kept only with a valid INDEX 01 time, since a track without a
    // start cannot be placed, and only while fewer than 128 are held, which keeps the copy into
    // mTracks in bounds.
    auto finish = [&] {
        if (!block.open) return;
        if (block.indexOk && static_cast<int>(parsed.size()) < kMaxTracks) parsed.push_back(block.track);
        block = TrackBlock{};
    };

    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);

        if (startsWithKeyword(line, "TRACK")) {
            finish();
            block.open = true;
        } else if (startsWithKeyword(line, "TITLE")) {
            std::string value = valueOf(line.substr(5));
            if (block.open) {
                if (!block.hasTitle) block.track.title = value;
                block.hasTitle = true;
            } else if (!haveAlbum) {
                album = value;
                haveAlbum = true;
            }
        } else if (startsWithKeyword(line, "PERFORMER")) {
            std::string value = valueOf(line.substr(9));
            if (block.open) {
                if (!block.hasPerformer) block.track.performer = value;
                block.hasPerformer = true;
            } else if (!haveSheetPerformer) {
                sheetPerformer = value;
                haveSheetPerformer = true;
            }
        } else if (block.open && !block.hasIndex && startsWithKeyword(line, "INDEX 01")) {
            // Set before the time is parsed: only the first INDEX 01 of a track counts, and when
            // it is malformed the track is dropped.
            block.hasIndex = true;
            block.indexOk = parseIndexTime(line.substr(8), block.track.start);
        }
    }
    // No TRACK line follows the last block, so it is closed here.
    finish();

    for (auto& t : parsed) {
        t.album = album;
        if (t.performer.empty()) t.performer = sheetPerformer;
    }
    mTrackCount = static_cast<int>(parsed.size());
    for (int i = 0; i < mTrackCount; ++i) mTracks[i] = std::move(parsed[static_cast<size_t>(i)]);
    for (int i = 0; i + 1 < mTrackCount; ++i) {
        int64_t distance = static_cast<int64_t>(mTracks[i + 1].start) - mTracks[i].start;
        // Starts at 0 and 205533 give 204533; a distance of 1000 or less is kept whole, so a short
        // track does not fall to zero.
        if (distance > 1000) distance -= 1000;
        // Out-of-order starts would give a negative length; such a track has
        // no known extent.
        mTracks[i].length = distance > 0 ? static_cast<int32_t>(distance) : 0;
    }
    if (mTrackCount > 0) mTracks[mTrackCount - 1].length = 0;
    VLOGD("songs_parser m_total_song=%d", mTrackCount);
    return mTrackCount;
}

int CCue::getTrack(int index, CueTrack& out) {
    // A refused index leaves both out and the current index as they were.
    if (index < 0 || index >= mTrackCount) return -1;
    out = mTracks[index];
    mCurrent = index;
    return 0;
}

}  // namespace velto
