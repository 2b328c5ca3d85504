#pragma once
// The containers the demo writes itself: PCM WAV, DSD in DSF with an ID3v2
// tag, and an SACD disc image; FFmpeg does the compressed formats.
#include <cstdint>
#include <string>
#include <vector>

namespace velto::demo {

struct Tags {
    std::string title, artist, album, genre, year;
    int track = 0;
};

// 16- or 24-bit PCM WAV of interleaved stereo samples.
bool writeWav(const std::string& path, const std::vector<float>& stereo, int sampleRate, int bits);

// 1-bit DSD of the stereo PCM at 64 x 44.1 kHz, one array per channel,
// MSB first (the disc's bit order).
struct Dsd {
    std::vector<uint8_t> left, right;
};
Dsd toDsd64(const std::vector<float>& stereo, int sampleRate);

// A DSF file with an ID3v2.3 tag (text frames in UTF-16).
bool writeDsf(const std::string& path, const Dsd& dsd, const Tags& tags);

// An ID3v2.3 tag. Text in UTF-8 is stored as UTF-16; legacy bytes (legacy
// set) are stored as they are under the Latin-1 marker, the way old taggers
// wrote local code pages.
std::string id3v2Tag(const Tags& tags, bool legacy);

struct SacdTrack {
    std::string title;  // ISO 8859-1 bytes, as the disc's text channel says
    Dsd audio;
};
// A two-channel SACD image (2048-byte sectors) of plain DSD tracks with
// album and track text.
bool writeSacdImage(const std::string& path, const std::string& album, const std::string& artist,
                    const std::vector<SacdTrack>& tracks);

// UTF-8 to ISO 8859-1 or to a legacy code page through iconv; empty when
// the text does not fit the page.
std::string convertText(const std::string& utf8, const char* charset);

}  // namespace velto::demo
