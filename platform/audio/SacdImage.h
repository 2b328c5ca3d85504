#pragma once
// Just enough of a Super Audio CD image for playback: where the tracks of
// the two-channel area lie, and the audio frames inside those sectors.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::audio {

class SacdImage {
  public:
    static constexpr int kSectorSize = 2048;
    static constexpr int kMasterTocSector = 510;
    static constexpr int kMaxTracks = 255;

    struct Track {
        uint32_t startSector = 0;
        uint32_t sectorCount = 0;
        uint32_t audioFrames = 0;  // 1/75 s frames, from the track's duration
    };

    ~SacdImage();
    // True when the file carries the master TOC's identifier.
    static bool looksLikeImage(const std::string& path);
    // Reads the master TOC and the two-channel area's TOC and track list.
    int open(const std::string& path);
    int channels() const { return mChannels; }
    bool dstCoded() const { return mDst; }
    int dsdRate() const { return 2822400; }
    const std::vector<Track>& tracks() const { return mTracks; }
    // Reads one sector of the image into out (kSectorSize bytes).
    bool readSector(uint32_t sector, uint8_t* out);

  private:
    FILE* mFile = nullptr;
    int mChannels = 0;
    bool mDst = false;
    std::vector<Track> mTracks;
};

// Splits the audio sectors of one track into whole audio frames (1/75 s
// each): the packets of each sector are walked and the audio packets of a
// frame joined, whatever sector boundaries they cross.
class SacdFrameReader {
  public:
    SacdFrameReader(SacdImage& image, SacdImage::Track track) : mImage(image), mTrack(track) {}
    // Next whole frame into frame; false at the end of the track (or on a damaged sector).
    bool next(std::vector<uint8_t>& frame);
    // Starts again at the frame that begins in or after this sector offset.
    void restartAt(uint32_t sectorOffset);

  private:
    bool loadSector();
    SacdImage& mImage;
    SacdImage::Track mTrack;
    uint32_t mSector = 0;  // next sector to load, relative to the track start
    std::vector<uint8_t> mBuffer;
    std::vector<std::pair<uint16_t, uint16_t>> mPackets;  // (data type | frame start flag, length)
    size_t mPacket = 0;
    size_t mOffset = 0;
    std::vector<uint8_t> mPending;
    bool mHavePending = false;
    bool mSynced = false;
};

}  // namespace platform::audio
