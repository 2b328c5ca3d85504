/*
 * Finds the tracks of an SACD image and cuts their sectors into audio frames. SacdImage::open()
 * goes from the master TOC to the two-channel area and its track lists, and has to succeed before
 * a track is read. SacdFrameReader then loads one sector at a time through readSector(), lists its
 * packets and gathers their audio bytes until the next frame starts. Reads move the position of
 * the one FILE in the image, so readers sharing an image must not run at the same time.
 */
#include "platform/audio/SacdImage.h"

#include <cstring>

namespace platform::audio {
namespace {

// Numbers on the disc are big-endian. The casts come before the shifts because a byte of 0x80 or
// more shifted by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

constexpr uint16_t kFrameStart = 0x8000;
constexpr int kAudioPacket = 2;

}  // namespace

SacdImage::~SacdImage() {
    if (mFile) std::fclose(mFile);
}

bool SacdImage::looksLikeImage(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char id[8] = {};
    bool ok = std::fseek(f, static_cast<long>(kMasterTocSector) * kSectorSize, SEEK_SET) == 0 &&
              std::fread(id, 1, 8, f) == 8 && std::memcmp(id, "SACDMTOC", 8) == 0;
    std::fclose(f);
    return ok;
}

// A sector cut short by the end of the file counts as a failure, so callers can use all 2048 bytes
// after true.
bool SacdImage::readSector(uint32_t sector, uint8_t* out) {
    if (!mFile) return false;
    if (std::fseek(mFile, static_cast<long>(sector) * kSectorSize, SEEK_SET) != 0) return false;
    return std::fread(out, 1, kSectorSize, mFile) == static_cast<size_t>(kSectorSize);
}

// Returns 0 or -1. After a failure the file stays open until the destructor closes it.
int SacdImage::open(const std::string& path) {
    mFile = std::fopen(path.c_str(), "rb");
    if (!mFile) return -1;
    uint8_t sector[kSectorSize];
    if (!readSector(kMasterTocSector, sector) || std::memcmp(sector, "SACDMTOC", 8) != 0) return -1;
    if (sector[8] >= 2) return -1;
    // Both values are copied out now because the next readSector() overwrites the buffer.
    const uint32_t areaStart = be32(sector + 64);
    const uint32_t areaSize = be16(sector + 84);
    if (areaStart == 0 || areaSize == 0) return -1;  // no two-channel area

    if (!readSector(areaStart, sector) || std::memcmp(sector, "TWOCHTOC", 8) != 0) return -1;
    mChannels = sector[32];
    if (mChannels != 2) return -1;
    // Frame format in the low nibble of byte 21: 0 is DST, 2 and 3 plain DSD.
    const int frameFormat = sector[21] & 0x0F;
    mDst = frameFormat == 0;
    const int trackCount = sector[69];
    // A zero length field falls back to the area size from the master TOC. The search below starts
    // at 1, as sector 0 of the area is the header just checked.
    const uint32_t tocSectors = be16(sector + 10) ? be16(sector + 10) : areaSize;

    // Two tables of 255 four-byte entries fill a list sector exactly: 8 + 1020 = 1028, where the
    // second begins, and 1028 + 1020 = 2048. The limit thus keeps the indexing inside the buffer.
    const int tracks = trackCount < kMaxTracks ? trackCount : kMaxTracks;
    bool haveDurations = false;
    for (uint32_t s = 1; s < tocSectors; ++s) {
        if (!readSector(areaStart + s, sector)) return -1;
        if (std::memcmp(sector, "SACDTRL1", 8) == 0 && mTracks.empty()) {
            for (int t = 0; t < tracks; ++t) {
                Track track;
                track.startSector = be32(sector + 8 + 4 * t);
                track.sectorCount = be32(sector + 1028 + 4 * t);
                mTracks.push_back(track);
            }
        } else if (std::memcmp(sector, "SACDTRL2", 8) == 0 && !mTracks.empty()) {
            // Durations as minutes, seconds, frames (75 a second).
            for (int t = 0; t < tracks; ++t) {
                const uint8_t* d = sector + 1028 + 4 * t;
                // A duration of 4 min 10 s and 30 frames gives 250 * 75 + 30 = 18780.
                mTracks[static_cast<size_t>(t)].audioFrames = (d[0] * 60u + d[1]) * 75u + d[2];
            }
            haveDurations = true;
        }
        // If no duration list turns up, the search runs through the whole TOC and open() still
        // succeeds, with audioFrames left at 0.
        if (!mTracks.empty() && haveDurations) break;
    }
    return mTracks.empty() ? -1 : 0;
}

bool SacdFrameReader::loadSector() {
    if (mSector >= mTrack.sectorCount) return false;
    mBuffer.resize(SacdImage::kSectorSize);
    if (!mImage.readSector(mTrack.startSector + mSector, mBuffer.data())) return false;
    ++mSector;
    // Header byte: packet count (top 3 bits), frame count (next 3), DST flag (bit 0).
    const uint8_t header = mBuffer[0];
    // A header of 0x65 means three packets, one frame start and DST. The packet words then fill
    // bytes 1 to 6, one four-byte time code follows, and packet data begins at byte 11.
    const int packetCount = header >> 5;
    const int frameCount = (header >> 2) & 0x07;
    const bool dst = header & 0x01;
    size_t pos = 1;
    mPackets.clear();
    for (int i = 0; i < packetCount; ++i) {
        if (pos + 2 > mBuffer.size()) return false;
        const uint16_t info = be16(mBuffer.data() + pos);
        pos += 2;
        // The word 0x9400 has the start flag, type 2 and length 1024; it is stored as kind 0x8002
        // with that length.
        const uint16_t type = (info >> 11) & 0x07;
        const uint16_t length = info & 0x07FF;
        mPackets.emplace_back(static_cast<uint16_t>(type | (info & kFrameStart)), length);
    }
    pos += static_cast<size_t>(frameCount) * (dst ? 4 : 3);  // time codes of the frames that start here
    mOffset = pos;
    mPacket = 0;
    return true;
}

// Emptying the packet list forces a sector load on the next call. Clearing mSynced makes next()
// skip the tail of a frame whose start was not read.
void SacdFrameReader::restartAt(uint32_t sectorOffset) {
    mSector = sectorOffset < mTrack.sectorCount ? sectorOffset : mTrack.sectorCount;
    mPackets.clear();
    mPacket = 0;
    mPending.clear();
    mHavePending = false;
    mSynced = false;
}

// A frame's end shows only when the next one starts, so each frame is returned on meeting its
// successor's first packet, which is already stored in mPending by then.
bool SacdFrameReader::next(std::vector<uint8_t>& frame) {
    for (;;) {
        // A loop rather than a test, since a sector may list no packets at all.
        while (mPacket >= mPackets.size()) {
            if (!loadSector()) {
                // The last frame ends with the track.
                if (mHavePending && !mPending.empty()) {
                    frame.swap(mPending);
                    mPending.clear();
                    mHavePending = false;
                    return true;
                }
                return false;
            }
        }
        const auto [kind, length] = mPackets[mPacket++];
        const size_t offset = mOffset;
        // The offset moves on before the type is checked, so that skipped packets still count
        // towards the position of later ones.
        mOffset += length;
        if (mOffset > mBuffer.size()) return false;
        if ((kind & 0x07) != kAudioPacket) continue;
        const bool starts = kind & kFrameStart;
        if (starts) {
            const bool complete = mHavePending && mSynced;
            std::vector<uint8_t> done;
            // The finished frame is moved aside first because mPending is about to be refilled
            // with the start of the new one.
            if (complete) done.swap(mPending);
            mPending.assign(mBuffer.begin() + static_cast<long>(offset),
                            mBuffer.begin() + static_cast<long>(offset + length));
            mHavePending = true;
            mSynced = true;
            if (complete) {
                frame.swap(done);
                return true;
            }
        } else if (mSynced) {
            mPending.insert(mPending.end(), mBuffer.begin() + static_cast<long>(offset),
                            mBuffer.begin() + static_cast<long>(offset + length));
        }
    }
}

}  // namespace platform::audio
