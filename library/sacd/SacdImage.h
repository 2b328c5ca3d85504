#pragma once
// A Super Audio CD disc image ("*.iso", 2048-byte sectors): the master TOC
// with the album texts, and per area (two-channel, multichannel) its track
// texts, genres and track lists. Every position and size read from the
// image is checked before use: a damaged image is refused or read partly,
// never read out of bounds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto {

class SacdImage {
  public:
    static constexpr int kSectorSize = 2048;
    static constexpr int kMasterTocSector = 510;
    static constexpr int kMasterTocSectors = 10;
    static constexpr int kMaxTracks = 255;
    static constexpr long kMasterTocOffset = 0xFF000;
    static constexpr long kRawMasterTocOffset = 1052652;  // 2064-byte sectors with a 12-byte header
    // No real area TOC comes near this; it bounds what a damaged size field
    // can make the reader allocate.
    static constexpr int kMaxAreaTocSectors = 4096;

    enum Kind { KIND_TWO_CHANNEL = 1, KIND_MULTICHANNEL = 2 };

    // Character sets a disc declares for its texts.
    enum CharacterSet {
        CHARSET_UNKNOWN = 0,
        CHARSET_ISO646 = 1,
        CHARSET_ISO8859_1 = 2,
        CHARSET_SHIFT_JIS = 3,
        CHARSET_KSC5601 = 4,
        CHARSET_GB2312 = 5,
        CHARSET_BIG5 = 6,
        CHARSET_ISO8859_1_ESC = 7,
    };

    SacdImage() = default;
    ~SacdImage() { close(); }
    SacdImage(const SacdImage&) = delete;
    SacdImage& operator=(const SacdImage&) = delete;

    // A device path. 1 when the master TOC was valid, else 0 (and closed).
    int open(const char* path);
    void close();

    // Tracks of the two-channel (1) or multichannel (2) area, 0 when absent.
    int get_track_count(int kind) const;
    // Track numbers run over the two-channel area first, then the
    // multichannel one. Texts are UTF-8, converted from the disc's set;
    // null when absent.
    const char* get_track_title_info(int track) const;
    const char* get_track_album_info() const { return mAlbumTitle ? mAlbumTitle->c_str() : nullptr; }
    const char* get_track_artist_info() const { return mAlbumArtist ? mAlbumArtist->c_str() : nullptr; }
    const char* get_track_genre_info(int track) const;
    // Minutes and seconds of the track's duration, in ms; 0 when unknown.
    int get_track_duration(int track) const;

    // As declared on the disc: a CharacterSet value, or anything a damaged
    // disc holds (then texts are taken as UTF-8 or Latin-1).
    int characterSet() const { return mCharacterSet; }
    bool isOpen() const { return mFd >= 0; }

    // 1 when the master TOC identifier is where 2048- or 2064-byte sectors
    // put it (only the first kind can be opened).
    static int isSacdImage(const char* path);

    // The general genre names by number (1..29), null otherwise.
    static const char* genreName(int table, int number);

  private:
    struct Area {
        std::vector<uint8_t> toc;  // the sectors read
        int sectors = 0;           // sectors walked: min(size fields, sectors read)
        bool twoChannel = false;
        int trackCount = 0;
        std::vector<std::optional<std::string>> titles;
        int genreOffset = -1;  // byte offset of the SACD_IGL record in toc
        int trackList1 = -1;   // byte offset of SACDTRL1
        int trackList2 = -1;   // byte offset of SACDTRL2
    };

    bool readAt(long offset, void* buffer, size_t size, size_t* got = nullptr) const;
    bool readMasterToc();
    bool readAreaToc(uint32_t start, uint16_t size, int which);
    void walkArea(Area& area);
    void readTrackTexts(Area& area, int sectorOffset);
    std::string discText(const uint8_t* bytes, size_t length) const;
    // The area and track index within it, or null.
    const Area* areaOfTrack(int track, int& index) const;

    int mFd = -1;
    std::vector<uint8_t> mMasterToc;
    std::optional<std::string> mAlbumTitle, mAlbumArtist;
    int mCharacterSet = CHARSET_UNKNOWN;
    Area mAreas[2];
    int mTwoChannelArea = -1;
    int mMultichannelArea = -1;
};

}  // namespace velto
