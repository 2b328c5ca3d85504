#pragma once
// The CUE sheet beside an audio file, read as a small keyword scanner: it
// never follows FILE lines (every track belongs to the file the sheet was
// found for) and reads only TITLE, PERFORMER, TRACK and INDEX 01.
#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

struct CueTrack {
    int32_t start = 0;      // ms, from the track's INDEX 01
    int32_t length = 0;     // ms to the next start, less the 1000 ms gap; 0 for the last
    std::string title;      // empty: the track has none (the file's title stays)
    std::string performer;  // the track's, else the sheet's; empty when neither
    std::string album;      // the sheet's TITLE before the first TRACK
};

class CCue {
  public:
    static constexpr int kMaxTracks = 128;
    static constexpr long kMaxFileBytes = 9999;

    enum Encoding { ENCODING_UTF8, ENCODING_GB2312, ENCODING_BIG5, ENCODING_CODEPAGE };

    CCue() = default;
    virtual ~CCue();
    CCue(const CCue&) = delete;
    CCue& operator=(const CCue&) = delete;

    // Reads the sheet at a device path, converts it to UTF-8 and parses it:
    // 0 on success, -1 when it cannot be opened, is above 9999 bytes or
    // cannot be read whole.
    int file_load(const char* path);
    // The same from bytes already in memory (the sheet's raw file content).
    int loadBytes(std::string_view bytes);

    // Fills the track records from the stored text; returns the count.
    int songs_parser();

    int getTrackCount() const { return mTrackCount; }
    // Copies a track and remembers it as current; -1 outside 0..count-1.
    int getTrack(int index, CueTrack& out);
    int currentIndex() const { return mCurrent; }

    Encoding encoding() const { return mEncoding; }
    static const char* encodingName(Encoding e);
    const std::string& text() const { return mText; }

    // Which encoding a sheet's bytes are in. Valid UTF-8 always stays UTF-8:
    // accented Latin letters in UTF-8 pass the Big5 test too.
    static Encoding detectEncoding(std::string_view bytes);
    static std::string toUtf8(std::string_view bytes, Encoding encoding);

  private:
    void resetTracks();

    CueTrack mTracks[kMaxTracks];
    int mTrackCount = 0;
    int mCurrent = -1;
    Encoding mEncoding = ENCODING_UTF8;
    std::string mText;
};

}  // namespace velto
