// The MP4 movie-box reader on hostile bytes: the input is the body of a
// movie box; every track id the seeds use is asked for, and the length
// arithmetic runs on whatever timing comes out.
#include <cstddef>
#include <cstdint>

#include "platform/audio/Mp4Timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint32_t track : {1u, 2u}) {
        platform::audio::Mp4Timing timing;
        if (!platform::audio::parseMp4Timing(data, size, track, &timing)) continue;
        for (int rate : {44100, 48000, 1}) (void)platform::audio::mp4ExactFrames(timing, rate);
    }
    return 0;
}
