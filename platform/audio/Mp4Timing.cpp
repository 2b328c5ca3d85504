/*
 * Works out the exact length of one MP4 track from the file's own boxes, and reads the same kind
 * of figures from an iTunSMPB tag. readMp4Timing() hops over the top-level boxes to the movie box,
 * loads it and passes it to parseMp4Timing(), which picks the track by its id and collects time
 * scales, durations and the first real edit. mp4ExactFrames() then turns these into a frame count.
 * The parsers work on plain memory and check sizes before they read, and the results are filled in
 * only on success.
 */
#include "platform/audio/Mp4Timing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::audio {
namespace {

// A movie box is small (sample tables of a long album stay well under
// this); anything larger is not read into memory.
constexpr uint64_t kMaxMovieBox = 64u << 20;

// Built byte by byte, so p needs no alignment; the caller must have checked that four bytes are
// there.
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t be64(const uint8_t* p) {
    return (uint64_t{be32(p)} << 32) | be32(p + 4);
}

// A view into the caller's buffer that owns nothing, so it must not outlive that buffer. size
// counts the body without the header.
struct Box {
    uint32_t type = 0;
    const uint8_t* body = nullptr;
    size_t size = 0;
};

// The array reference accepts exactly four characters plus the terminator. "moov" gives
// 0x6D6F6F76, which compares directly with what be32() reads.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Walks the boxes of one level; every size is checked against what is left.
class BoxWalk {
  public:
    BoxWalk(const uint8_t* data, size_t size) : mData(data), mLeft(size) {}
    // Returns false both at the end of the level and at a malformed box, since nothing after a
    // wrong size can be located.
    bool next(Box* box) {
        if (mLeft < 8) return false;
        uint64_t size = be32(mData);
        size_t header = 8;
        // Size 1 means the real size follows as 64 bits, making the header 16 bytes; size 0 means
        // the box takes all that is left.
        if (size == 1) {
            if (mLeft < 16) return false;
            size = be64(mData + 8);
            header = 16;
        } else if (size == 0) {
            size = mLeft;
        }
        // A size below the header would make the body size wrap around; one above mLeft would
        // point past the buffer.
        if (size < header || size > mLeft) return false;
        box->type = be32(mData + 4);
        box->body = mData + header;
        box->size = static_cast<size_t>(size) - header;
        mData += size;
        mLeft -= static_cast<size_t>(size);
        return true;
    }

  private:
    const uint8_t* mData;
    size_t mLeft;
};

// Finds the first match among direct children; deeper levels take one call each.
bool findChild(const uint8_t* data, size_t size, uint32_t type, Box* out) {
    BoxWalk walk(data, size);
    Box box;
    while (walk.next(&box)) {
        if (box.type == type) {
            *out = box;
            return true;
        }
    }
    return false;
}

// mvhd and mdhd share their layout up to the duration.
bool readHeaderTimes(const Box& box, uint32_t* timescale, uint64_t* duration) {
    if (box.size < 4) return false;
    const uint8_t version = box.body[0];
    // Version 1 has 8-byte creation and modification times after the 4 version and flag bytes,
    // which puts the time scale at 4 + 8 + 8 = 20. With 4-byte times it is at 12.
    if (version == 1) {
        if (box.size < 32) return false;
        *timescale = be32(box.body + 20);
        *duration = be64(box.body + 24);
    } else {
        if (box.size < 20) return false;
        *timescale = be32(box.body + 12);
        *duration = be32(box.body + 16);
    }
    // The time scale is a divisor later.
    return *timescale != 0;
}

bool readTrackId(const Box& tkhd, uint32_t* id) {
    if (tkhd.size < 4) return false;
    size_t at = tkhd.body[0] == 1 ? 20 : 12;
    if (tkhd.size < at + 4) return false;
    *id = be32(tkhd.body + at);
    return true;
}

// The first edit that maps media (an empty edit, media time -1, only delays).
void readEdit(const Box& elst, Mp4Timing* out) {
    if (elst.size < 8) return;
    const uint8_t version = elst.body[0];
    const uint32_t count = be32(elst.body + 4);
    // An entry is duration, media time and a 4-byte rate: 8 + 8 + 4 or 4 + 4 + 4 bytes.
    const size_t entry = version == 1 ? 20 : 12;
    const uint8_t* p = elst.body + 8;
    size_t left = elst.size - 8;
    // The stated count is not enough on its own: the loop also stops when no whole entry is left.
    for (uint32_t i = 0; i < count && left >= entry; ++i, p += entry, left -= entry) {
        uint64_t duration = version == 1 ? be64(p) : be32(p);
        // The 32-bit value goes through int32_t so that 0xFFFFFFFF becomes -1 and not 4294967295.
        int64_t mediaTime = version == 1 ? static_cast<int64_t>(be64(p + 8))
                                         : static_cast<int64_t>(static_cast<int32_t>(be32(p + 4)));
        if (mediaTime < 0) continue;
        out->hasEdit = true;
        // The start is in the media time scale, the duration in the movie's; mp4ExactFrames()
        // converts each with its own.
        out->editMediaTime = mediaTime;
        out->editDuration = duration;
        return;
    }
}

}  // namespace

bool parseMp4Timing(const uint8_t* moov, size_t size, uint32_t trackId, Mp4Timing* out) {
    Mp4Timing timing;
    Box mvhd;
    uint64_t movieDuration = 0;
    if (!findChild(moov, size, fourcc("mvhd"), &mvhd) ||
        !readHeaderTimes(mvhd, &timing.movieTimescale, &movieDuration))
        return false;
    BoxWalk walk(moov, size);
    Box trak;
    while (walk.next(&trak)) {
        if (trak.type != fourcc("trak")) continue;
        Box tkhd, mdia, mdhd;
        uint32_t id = 0;
        if (!findChild(trak.body, trak.size, fourcc("tkhd"), &tkhd) || !readTrackId(tkhd, &id) ||
            id != trackId)
            continue;
        // Ids are unique within a movie, so once the track matches, missing headers end the
        // search.
        if (!findChild(trak.body, trak.size, fourcc("mdia"), &mdia) ||
            !findChild(mdia.body, mdia.size, fourcc("mdhd"), &mdhd) ||
            !readHeaderTimes(mdhd, &timing.mediaTimescale, &timing.mediaDuration))
            return false;
        Box edts, elst;
        // Edits are optional; a track without them still succeeds.
        if (findChild(trak.body, trak.size, fourcc("edts"), &edts) &&
            findChild(edts.body, edts.size, fourcc("elst"), &elst))
            readEdit(elst, &timing);
        *out = timing;
        return true;
    }
    return false;
}

bool readMp4Timing(const std::string& path, uint32_t trackId, Mp4Timing* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    uint64_t offset = 0;
    for (int boxes = 0; boxes < 1024 && !found; ++boxes) {
        uint8_t header[16];
        // A short read, as at the end of the file, ends the search.
        if (::pread(fd, header, 8, static_cast<off_t>(offset)) != 8) break;
        uint64_t size = be32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (::pread(fd, header + 8, 8, static_cast<off_t>(offset + 8)) != 8) break;
            size = be64(header + 8);
            headerSize = 16;
        }
        // Such a size would also keep the offset from moving past this header.
        if (size == 0 || size < headerSize) break;  // a box "to the end" is never the movie here
        if (be32(header + 4) == fourcc("moov")) {
            uint64_t body = size - headerSize;
            if (body > kMaxMovieBox) break;
            std::vector<uint8_t> moov(static_cast<size_t>(body));
            if (::pread(fd, moov.data(), moov.size(), static_cast<off_t>(offset + headerSize)) ==
                static_cast<ssize_t>(moov.size()))
                found = parseMp4Timing(moov.data(), moov.size(), trackId, out);
            break;
        }
        offset += size;
    }
    ::close(fd);
    return found;
}

int64_t mp4ExactFrames(const Mp4Timing& timing, int rate) {
    if (timing.mediaTimescale == 0 || timing.movieTimescale == 0 || rate <= 0) return -1;
    auto toFrames = [rate](uint64_t value, uint32_t scale) {
        // value * rate / scale without overflow for any 64-bit duration of a real file
        return static_cast<int64_t>(static_cast<unsigned __int128>(value) * static_cast<unsigned>(rate) /
                                    scale);
    };
    if (!timing.hasEdit) return toFrames(timing.mediaDuration, timing.mediaTimescale);
    // Otherwise the unsigned subtraction below would wrap to a huge length.
    if (static_cast<uint64_t>(timing.editMediaTime) > timing.mediaDuration) return -1;
    const int64_t media =
        toFrames(timing.mediaDuration - static_cast<uint64_t>(timing.editMediaTime), timing.mediaTimescale);
    const int64_t edit = toFrames(timing.editDuration, timing.movieTimescale);
    // One tick of the movie time scale, in frames, is how far a rounded edit
    // can be from the true length.
    const int64_t tick = rate / static_cast<int64_t>(timing.movieTimescale) + 1;
    // With 1000000 media ticks, an edit start of 1024, both at 44100, media is 998976. An edit of
    // 22652 ms gives 998953, within the tick of 45, so the exact 998976 is returned. An edit of
    // 20000 ms is a real cut and gives 882000.
    if (edit >= media - tick) return media;
    return edit;
}

bool parseItunSmpb(const char* text, ItunesGapless* out) {
    if (!text) return false;
    unsigned zero = 0, priming = 0, padding = 0;
    unsigned long long length = 0;
    int consumed = 0;
    // Four hexadecimal fields; what follows them is ignored. " 0 840 1CA 186A0" gives priming
    // 2112, padding 458 and length 100000.
    if (std::sscanf(text, " %x %x %x %llx%n", &zero, &priming, &padding, &length, &consumed) != 4)
        return false;
    // Rejects implausible values before the length is narrowed to a signed type and used for
    // trimming.
    if (length == 0 || length > (1ull << 40) || priming > (1u << 20)) return false;
    out->priming = priming;
    out->padding = padding;
    out->length = static_cast<int64_t>(length);
    return true;
}

}  // namespace platform::audio
