#pragma once
// What a steady tone in a scenario's captured audio shows: how far a level
// moved and how the channels compare. The capture holds no clock, so a
// window is given in seconds from the start of the tone (the first sample
// out of silence), or, when negative, from the capture's end.
//
//   tone-gain WAV HZ FROM TO FROM2 TO2 MIN_DB MAX_DB
//       the tone's level in the second window against the first, in dB
//   channel-ratio WAV HZ FROM TO MIN MAX
//       the tone's left level over its right one in the window
#include <cstddef>
#include <string>
#include <vector>

namespace journey {
struct Pcm;
}

namespace tone {

struct Window {
    size_t from = 0, to = 0;  // frames
};

// The amplitude (of full scale) of the sine at hz on one channel.
double toneLevel(const journey::Pcm& pcm, int channel, double hz, Window w);
bool toneGain(const journey::Pcm& pcm, double hz, double from1, double to1, double from2, double to2,
              double* db, std::string* error);
bool channelRatio(const journey::Pcm& pcm, double hz, double from, double to, double* ratio,
                  std::string* error);

// True when a[0] names one of these checks with its arguments; *passed
// then says whether it held (the figure is printed either way).
bool check(const std::vector<std::string>& a, bool* passed);

}  // namespace tone
