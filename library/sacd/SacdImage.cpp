/*
 * Reads a disc image's tables of contents into memory and answers questions about album and tracks
 * from those copies. open checks the identifier, loads the master TOC with the album texts and
 * character set, then follows its two area pointers; each area is checked, walked record by
 * record, and filed as two-channel or multichannel. The master TOC has to come first, because the
 * track texts are converted with the character set it declares. The getters turn a running track
 * number into an area and an index, then read at offsets the walk recorded. Texts are handed out
 * as pointers into the object, so they die with close or the next open.
 */
#include "library/sacd/SacdImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "library/charset/Charset.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

namespace {

constexpr int kSector = SacdImage::kSectorSize;

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t* p) {
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool hasId(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 8) == 0;
}

// A zero-terminated text at pos of a buffer of size bytes; false unless it
// starts and ends inside.
bool textAt(const uint8_t* base, size_t size, size_t pos, size_t& length) {
    // Position 2048 in a 2048-byte sector is already outside. The length found leaves out the
    // zero, so "Blue" at 606 gives 4 with its terminator at 610.
    if (pos >= size) return false;
    const void* end = std::memchr(base + pos, 0, size - pos);
    if (!end) return false;
    length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (base + pos));
    return true;
}

// Language ids whose code page holds the disc's double-byte set.
int languageForCharacterSet(int set) {
    switch (set) {
        case SacdImage::CHARSET_SHIFT_JIS:
            return 3;
        case SacdImage::CHARSET_KSC5601:
            return 4;
        case SacdImage::CHARSET_GB2312:
            return 1;
        case SacdImage::CHARSET_BIG5:
            return 2;
        default:
            return -1;
    }
}

std::string latin1ToUtf8(const uint8_t* bytes, size_t length) {
    // Latin-1 byte values equal the first 256 Unicode code points, so widening each byte is the
    // whole conversion.
    std::u32string wide(bytes, bytes + length);
    return Charset::encodeUtf8(wide);
}

// Indexed by the disc's genre number, so the order must not change.
const char* const kGenres[30] = {
    "Not used",
    "Not defined",
    "Adult Contemporary",
    "Alternative Rock",
    "Children's Music",
    "Classical",
    "Contemporary Christian",
    "Country",
    "Dance",
    "Easy Listening",
    "Erotic",
    "Folk",
    "Gospel",
    "Hip Hop",
    "Jazz",
    "Latin",
    "Musical",
    "New Age",
    "Opera",
    "Operetta",
    "Pop Music",
    "RAP",
    "Reggae",
    "Rock Music",
    "Rhythm & Blues",
    "Sound Effects",
    "Sound Track",
    "Spoken Word",
    "World Music",
    "Blues",
};

// Master TOC fields.
constexpr int kMasterAlbumSetSize = 16;
// Byte offsets in the first master TOC sector. The two area starts are 32-bit sector numbers, and
// the sizes are 16-bit sector counts.
constexpr int kMasterArea1Toc1 = 64;
constexpr int kMasterArea2Toc1 = 72;
constexpr int kMasterArea1Size = 84;
constexpr int kMasterArea2Size = 86;
constexpr int kMasterDiscYear = 120;
constexpr int kMasterFirstCharacterSet = 138;  // text channel 1: language code (2), set (1), reserved
// Offsets in the text sector, not in the master TOC's first sector; each holds a 16-bit position
// counted from the start of that text sector.
constexpr int kTextAlbumTitle = 16;
constexpr int kTextAlbumArtist = 18;

// Area TOC fields.
constexpr int kAreaSize = 10;
constexpr int kAreaChannelCount = 32;
constexpr int kAreaChannelConfig = 33;
constexpr int kAreaTrackCount = 69;

}  // namespace

// pread may deliver less than asked, so the loop continues until the buffer is full, the file ends
// or an error occurs. A short read returns false but still reports its bytes through got, which
// readAreaToc uses to keep a truncated area.
bool SacdImage::readAt(long offset, void* buffer, size_t size, size_t* got) const {
    size_t done = 0;
    while (done < size) {
        ssize_t n =
            pread(mFd, static_cast<uint8_t*>(buffer) + done, size - done, offset + static_cast<long>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (got) *got = done;
    return done == size;
}

int SacdImage::isSacdImage(const char* path) {
    if (!path) return 0;
    int fd = ::open(platform::devicePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char id[8];
    int result = 0;
    // A file too short for an offset yields fewer than 8 bytes and counts as no match. The offsets
    // are 510 * 2048 and 510 * 2064 + 12.
    if (pread(fd, id, 8, kMasterTocOffset) == 8 && std::memcmp(id, "SACDMTOC", 8) == 0)
        result = 1;
    else if (pread(fd, id, 8, kRawMasterTocOffset) == 8 && std::memcmp(id, "SACDMTOC", 8) == 0)
        result = 1;
    ::close(fd);
    return result;
}

const char* SacdImage::genreName(int table, int number) {
    // Number 0 is refused although the table has an entry for it, so "Not used" is not returned.
    if (table != 1 || number < 1 || number > 29) return nullptr;
    return kGenres[number];
}

int SacdImage::open(const char* path) {
    // Drops the previous image first, so an object can be reused and nothing old survives a failed
    // open.
    close();
    if (!path) return 0;
    VLOGD("filepath===%s", path);
    mFd = ::open(platform::devicePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (mFd < 0) return 0;
    char id[8];
    // Only 2048-byte sectors can be read; images with 2064-byte raw sectors
    // pass isSacdImage but are refused here.
    if (!readAt(kMasterTocOffset, id, 8) || std::memcmp(id, "SACDMTOC", 8) != 0) {
        close();
        return 0;
    }
    if (!readMasterToc()) {
        VLOGE("read_master_toc m_sector_size");
        close();
        return 0;
    }
    const uint8_t* m = mMasterToc.data();
    uint32_t area1 = be32(m + kMasterArea1Toc1), area2 = be32(m + kMasterArea2Toc1);
    // A bad area is logged and left out, not fatal: open still returns 1, and with both areas bad
    // the album texts are available while the track counts are 0.
    if (area1 != 0 && !readAreaToc(area1, be16(m + kMasterArea1Size), 0)) {
        VLOGW("area_1_toc_1_start m_sector_size");
    }
    if (area2 != 0 && !readAreaToc(area2, be16(m + kMasterArea2Size), 1)) {
        VLOGW("area_2_toc_1_start m_sector_size");
    }
    return 1;
}

void SacdImage::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mMasterToc.clear();
    mMasterToc.shrink_to_fit();
    mAlbumTitle.reset();
    mAlbumArtist.reset();
    mCharacterSet = CHARSET_UNKNOWN;
    for (auto& a : mAreas) a = Area{};
    mTwoChannelArea = mMultichannelArea = -1;
}

std::string SacdImage::discText(const uint8_t* bytes, size_t length) const {
    switch (mCharacterSet) {
        case CHARSET_ISO646:
        case CHARSET_ISO8859_1:
        case CHARSET_ISO8859_1_ESC:
            return latin1ToUtf8(bytes, length);
        case CHARSET_SHIFT_JIS:
        case CHARSET_KSC5601:
        case CHARSET_GB2312:
        case CHARSET_BIG5:
            return Charset::tempCodePageToUtf8(
                languageForCharacterSet(mCharacterSet),
                std::string_view(reinterpret_cast<const char*>(bytes), length));
        default:
            break;
    }
    // Undeclared: keep UTF-8 as it is, read anything else as Latin-1.
    std::string_view raw(reinterpret_cast<const char*>(bytes), length);
    // For example, the bytes 43 61 66 E9 are neither ASCII nor valid UTF-8, so E9 is read as
    // Latin-1 and becomes C3 A9.
    bool ascii = true;
    for (unsigned char c : raw) ascii = ascii && c < 0x80;
    if (ascii || Charset::isUtf8(raw.data(), raw.size())) return std::string(raw);
    return latin1ToUtf8(bytes, length);
}

bool SacdImage::readMasterToc() {
    mMasterToc.assign(static_cast<size_t>(kMasterTocSectors) * kSector, 0);
    if (!readAt(static_cast<long>(kMasterTocSector) * kSector, mMasterToc.data(), mMasterToc.size()))
        return false;
    uint8_t* m = mMasterToc.data();
    if (!hasId(m, "SACDMTOC") || m[8] >= 2 || m[9] > 20) return false;
    // The ten sectors must be the master record, eight text sectors and one SACD_Man, in that
    // order.
    for (int s = 1; s <= 8; ++s) {
        if (!hasId(m + s * kSector, "SACDText")) return false;
    }
    if (!hasId(m + 9 * kSector, "SACD_Man")) return false;

    // Multi-byte fields stay in the disc's big-endian order and are read
    // with be16/be32 where used.
    mCharacterSet = m[kMasterFirstCharacterSet];
    VLOGD("album set size %d, disc year %d, character set %d", be16(m + kMasterAlbumSetSize),
          be16(m + kMasterDiscYear), m[kMasterFirstCharacterSet]);

    const uint8_t* text = m + kSector;  // only the first text sector is used
    auto take = [&](int field, std::optional<std::string>& out) {
        uint16_t pos = be16(text + field);
        size_t length;
        // Position 0 means no text. That or a text running past the sector leaves the optional
        // unset, and the getter then returns null.
        if (pos == 0 || !textAt(text, kSector, pos, length)) return;
        out = discText(text + pos, length);
    };
    take(kTextAlbumTitle, mAlbumTitle);
    take(kTextAlbumArtist, mAlbumArtist);
    VLOGD("mAlbum_titleInfo1====%s,%d,length=%d", mAlbumTitle ? mAlbumTitle->c_str() : "",
          be16(text + kTextAlbumTitle), mAlbumTitle ? static_cast<int>(mAlbumTitle->size()) : 0);
    VLOGD("mAlbum_artistInfo1====%s,%d", mAlbumArtist ? mAlbumArtist->c_str() : "",
          be16(text + kTextAlbumArtist));
    return true;
}

bool SacdImage::readAreaToc(uint32_t start, uint16_t size, int which) {
    if (size == 0) return false;  // an area of no sectors has no TOC to read
    struct stat st;
    if (fstat(mFd, &st) != 0) return false;
    long long firstByte = static_cast<long long>(start) * kSector;
    if (firstByte >= st.st_size) return false;
    // The size field is capped by kMaxAreaTocSectors and by the whole sectors left in the file
    // before anything is allocated: an area at sector 590 claiming 40 sectors of a 600-sector
    // image gets 10.
    long long available = (st.st_size - firstByte) / kSector;
    int wanted = size;
    if (wanted > kMaxAreaTocSectors) wanted = kMaxAreaTocSectors;
    if (wanted > available) wanted = static_cast<int>(available);
    if (wanted <= 0) return false;

    Area area;
    area.toc.assign(static_cast<size_t>(wanted) * kSector, 0);
    size_t got = 0;
    readAt(static_cast<long>(firstByte), area.toc.data(), area.toc.size(), &got);
    int sectorsRead = static_cast<int>(got / kSector);
    if (sectorsRead == 0) return false;
    // Cuts off a partly read last sector, so the walk sees whole sectors only.
    area.toc.resize(static_cast<size_t>(sectorsRead) * kSector);

    const uint8_t* t = area.toc.data();
    if ((!hasId(t, "TWOCHTOC") && !hasId(t, "MULCHTOC")) || t[8] >= 2 || t[9] > 20) return false;
    int ownSize = be16(t + kAreaSize);
    area.sectors = sectorsRead;
    if (ownSize > 0 && ownSize < area.sectors) area.sectors = ownSize;
    area.twoChannel = t[kAreaChannelCount] == 2 && (t[kAreaChannelConfig] & 0x1F) == 0;
    area.trackCount = t[kAreaTrackCount];
    // Must be sized before walkArea, which fills titles by track index.
    area.titles.assign(static_cast<size_t>(area.trackCount), std::nullopt);
    walkArea(area);

    // Stored only after every check has passed, so a refused area keeps its empty state and its
    // kind index stays unset.
    mAreas[which] = std::move(area);
    // Two areas claiming the same kind: the later one is kept, as on a
    // player that reads them in order.
    if (mAreas[which].twoChannel)
        mTwoChannelArea = which;
    else
        mMultichannelArea = which;
    return true;
}

void SacdImage::walkArea(Area& area) {
    bool textSeen = false;
    // Sector 0 is the area's header, so records start at 1. Each known identifier moves on by its
    // record's length, and an unknown one ends the walk, since its length cannot be told; offsets
    // found before that are kept.
    int s = 1;
    while (s < area.sectors) {
        const uint8_t* p = area.toc.data() + static_cast<size_t>(s) * kSector;
        int offset = s * kSector;
        int length;
        if (hasId(p, "SACDTTxt")) {
            if (!textSeen) readTrackTexts(area, offset);
            textSeen = true;
            length = 1;
        } else if (hasId(p, "SACD_IGL")) {
            length = 2;
            // A genre record cut off by the end of the area must not be recorded:
            // get_track_genre_info reads up to byte 4091 of its two sectors without checking
            // again.
            if (s + length > area.sectors) break;
            area.genreOffset = offset;
        } else if (hasId(p, "SACD_ACC")) {
            length = 32;
            if (s + length > area.sectors) break;
        } else if (hasId(p, "SACDTRL1")) {
            length = 1;
            area.trackList1 = offset;
        } else if (hasId(p, "SACDTRL2")) {
            length = 1;
            area.trackList2 = offset;
        } else {
            break;
        }
        s += length;
    }
}

void SacdImage::readTrackTexts(Area& area, int sectorOffset) {
    const uint8_t* sector = area.toc.data() + sectorOffset;
    for (int t = 0; t < area.trackCount; ++t) {
        // Up to 255 two-byte positions follow the 8-byte identifier, the last ending at byte 517,
        // well inside the sector.
        size_t pos = be16(sector + 8 + 2 * t);
        if (pos == 0 || pos >= static_cast<size_t>(kSector)) continue;
        int items = sector[pos];
        // The item count is at pos and the items begin 4 bytes on, each a type byte, one unused
        // byte and a zero-terminated text. With pos 600 and "Blue" first, the item is at 604, its
        // text at 606, and the next search starts at 611, passing over zero padding.
        size_t p = pos + 4;
        for (int k = 0; k < items; ++k) {
            if (p + 2 > static_cast<size_t>(kSector)) break;
            uint8_t type = sector[p];
            size_t length;
            if (!textAt(sector, kSector, p + 2, length)) break;
            // The first type 1 text of a track wins; later ones are stepped over.
            if (type == 1 && !area.titles[static_cast<size_t>(t)]) {
                area.titles[static_cast<size_t>(t)] = discText(sector + p + 2, length);
            }
            p += 2 + length + 1;
            while (p < static_cast<size_t>(kSector) && sector[p] == 0) ++p;
        }
    }
}

int SacdImage::get_track_count(int kind) const {
    int index = kind == KIND_TWO_CHANNEL    ? mTwoChannelArea
                : kind == KIND_MULTICHANNEL ? mMultichannelArea
                                            : -1;
    return index < 0 ? 0 : mAreas[index].trackCount;
}

const SacdImage::Area* SacdImage::areaOfTrack(int track, int& index) const {
    if (track < 0) return nullptr;
    int two = get_track_count(KIND_TWO_CHANNEL);
    if (track < two) {
        index = track;
        return &mAreas[mTwoChannelArea];
    }
    int multi = get_track_count(KIND_MULTICHANNEL);
    // With 5 two-channel and 5 multichannel tracks, track 7 is index 2 of the multichannel area. A
    // missing area counts 0 tracks, so its index of -1 is never used on mAreas.
    if (track - two < multi) {
        index = track - two;
        return &mAreas[mMultichannelArea];
    }
    return nullptr;
}

const char* SacdImage::get_track_title_info(int track) const {
    int i;
    const Area* a = areaOfTrack(track, i);
    if (!a || !a->titles[static_cast<size_t>(i)]) return nullptr;
    return a->titles[static_cast<size_t>(i)]->c_str();
}

const char* SacdImage::get_track_genre_info(int track) const {
    int i;
    const Area* a = areaOfTrack(track, i);
    if (!a || a->genreOffset < 0) return nullptr;
    // Four bytes per track; the first selects the genre table and the last is the number in it.
    const uint8_t* g = a->toc.data() + a->genreOffset + 3072 + 4 * i;
    return genreName(g[0], g[3]);
}

int SacdImage::get_track_duration(int track) const {
    int i;
    const Area* a = areaOfTrack(track, i);
    int ms = 0;
    if (a && a->trackList2 >= 0) {
        // Minutes and seconds are the first two of four bytes, so 4 and 30 give 270000 ms. Index
        // 254 starts at byte 2044, and both bytes read still fall inside the record's one sector.
        const uint8_t* d = a->toc.data() + a->trackList2 + 1028 + 4 * i;
        ms = d[0] * 60000 + d[1] * 1000;
    }
    VLOGV("time ===%d", ms);
    return ms;
}

}  // namespace velto
