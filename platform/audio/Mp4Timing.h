#pragma once
// The few facts of an MP4 file's movie box that fix a track's exact length:
// the media duration in the sample table's own time scale and the edit that
// cuts the encoder's priming (and, in some files, padding) away. libavformat
// turns the edit's duration into the stream length, but writers that keep
// the movie time scale at 1000 round it to a millisecond; the media
// duration is exact to the sample.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::audio {

struct Mp4Timing {
    uint32_t movieTimescale = 0;
    uint32_t mediaTimescale = 0;
    uint64_t mediaDuration = 0;
    bool hasEdit = false;       // an edit with media in it
    int64_t editMediaTime = 0;  // where that edit starts in the media, media time scale
    uint64_t editDuration = 0;  // its length, movie time scale
};

// The timing of the track with this id (the container's track_ID) from the
// bytes of a movie box, without its own header. False when the box holds no
// such track or is malformed.
bool parseMp4Timing(const uint8_t* moov, size_t size, uint32_t trackId, Mp4Timing* out);

// Finds the movie box of an MP4 file and reads the track's timing.
bool readMp4Timing(const std::string& path, uint32_t trackId, Mp4Timing* out);

// The track's exact length in frames of `rate`: the media duration less the
// edit's start, unless the edit is shorter by more than its own rounding
// (then the edit cuts padding too). -1 when the timing does not say.
int64_t mp4ExactFrames(const Mp4Timing& timing, int rate);

// The gapless figures of an "iTunSMPB" text: priming, padding and the
// length in frames. False when the text is not of that form.
struct ItunesGapless {
    int64_t priming = 0;
    int64_t padding = 0;
    int64_t length = 0;
};
bool parseItunSmpb(const char* text, ItunesGapless* out);

}  // namespace platform::audio
