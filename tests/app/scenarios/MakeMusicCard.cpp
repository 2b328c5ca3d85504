// app_make_music_card CARD INTERNAL: the library the music scenarios walk.
// Tagged WAV files (an ID3v2.4 tag in an "id3 " chunk, which the tag reader
// takes like any other tag), an album stored out of disc/track order, a
// 65-second CD-quality track, enough untagged files for a 1000-row song
// list, an SACD image among more folders than a screen shows, the nine
// Android folders of the internal storage and a data image laid out as its
// loop mount shows it. Silence throughout: the scenarios look at what the
// screens and the library do, not at the sound.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/demo/AudioFiles.h"

namespace fs = std::filesystem;

namespace {

struct Tagged {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    int disc, track;
    double seconds;
    int channels;
};

// "Fifth" is stored out of order; its disc/track order is A one, A two,
// A three (disc 1), B one, B two, B three (disc 2). Quotes in the Rock
// names must reach the statements quoted.
const Tagged kTagged[] = {
    {"Fifth/f-b2.wav", "B two", "Ann", "Fifth", "Jazz", 2, 2, 20, 1},
    {"Fifth/f-a3.wav", "A three", "Ann", "Fifth", "Jazz", 1, 3, 4, 1},
    {"Fifth/f-b1.wav", "B one", "Ann", "Fifth", "Jazz", 2, 1, 4, 1},
    {"Fifth/f-a1.wav", "A one", "Ann", "Fifth", "Jazz", 1, 1, 4, 1},
    {"Fifth/f-b3.wav", "B three", "Ann", "Fifth", "Jazz", 2, 3, 4, 1},
    {"Fifth/f-a2.wav", "A two", "Ann", "Fifth", "Jazz", 1, 2, 4, 1},
    {"Rock/q-1.wav", "Quoted", "Bo'b", "It's", "Rock", 1, 1, 30, 1},
    {"Rock/q-2.wav", "Other", "Ann", "Solo", "Rock", 1, 1, 30, 1},
    {"Long/65 seconds.wav", "Sixty-five", "Ann", "Long", "Jazz", 1, 1, 65, 2},
};
// With the CUE album's three tracks, a scan of the card makes exactly 1000
// rows (an SACD image gets its rows when it is first opened).
constexpr int kUntagged = 1000 - 9 - 3;

std::string id3Frame(const char* id, const std::string& text) {
    std::string body = "\x03" + text;  // UTF-8
    uint32_t n = uint32_t(body.size());
    std::string f = id;
    // ID3v2.4 frame sizes are synchsafe.
    for (int shift : {21, 14, 7, 0}) f.push_back(char((n >> shift) & 0x7F));
    f += std::string(2, '\0') + body;
    return f;
}

std::string id3Tag(const Tagged& t) {
    std::string body = id3Frame("TIT2", t.title) + id3Frame("TPE1", t.artist) + id3Frame("TALB", t.album) +
                       id3Frame("TCON", t.genre) + id3Frame("TRCK", std::to_string(t.track)) +
                       id3Frame("TPOS", std::to_string(t.disc));
    uint32_t n = uint32_t(body.size());
    std::string tag("ID3\x04\x00\x00", 6);
    for (int shift : {21, 14, 7, 0}) tag.push_back(char((n >> shift) & 0x7F));
    return tag + body;
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

// 16-bit PCM at 44.1 kHz of silence, with the tag chunk when one is given.
bool writeWav(const fs::path& path, double seconds, int channels, const std::string& tag) {
    fs::create_directories(path.parent_path());
    const uint32_t rate = 44100, frames = uint32_t(seconds * rate);
    const uint32_t dataBytes = frames * uint32_t(channels) * 2;
    std::string head = "WAVEfmt ";
    put32(head, 16);
    put16(head, 1);
    put16(head, uint16_t(channels));
    put32(head, rate);
    put32(head, rate * uint32_t(channels) * 2);
    put16(head, uint16_t(channels * 2));
    put16(head, 16);
    head += "data";
    put32(head, dataBytes);
    std::string tail;
    if (!tag.empty()) {
        tail = "id3 ";
        put32(tail, uint32_t(tag.size()));
        tail += tag;
        if (tag.size() % 2) tail.push_back('\0');
    }
    std::string riff = "RIFF";
    put32(riff, uint32_t(head.size() + dataBytes + tail.size()));
    std::ofstream f(path, std::ios::binary);
    f << riff << head;
    std::vector<char> silence(dataBytes, 0);
    f.write(silence.data(), std::streamsize(silence.size()));
    f << tail;
    return bool(f);
}

bool writeSacd(const fs::path& path) {
    using namespace velto::demo;
    std::vector<SacdTrack> tracks;
    for (const char* title : {"Prelude", "Menuet", "Finale"})
        tracks.push_back({title, toDsd64(std::vector<float>(44100 * 2, 0.0f), 44100)});
    fs::create_directories(path.parent_path());
    return writeSacdImage(path.string(), "Heritage", "Ensemble", tracks);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_make_music_card CARD INTERNAL\n");
        return 2;
    }
    const fs::path card = argv[1], internal = argv[2];
    bool ok = true;
    for (const Tagged& t : kTagged) ok = ok && writeWav(card / t.file, t.seconds, t.channels, id3Tag(t));
    for (int i = 1; ok && i <= kUntagged; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Rows/r%04d.wav", i);
        ok = writeWav(card / name, 0.02, 1, "");
    }
    // More folders than a screen holds, so the image's entries sit below
    // the first screen and a return to the wrong scroll position shows.
    for (int i = 1; ok && i <= 16; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "SACD/Box %02d", i);
        fs::create_directories(card / name);
    }
    ok = ok && writeSacd(card / "SACD" / "disc.iso");

    for (const char* hidden : {"Podcasts", "Ringtones", "Pictures", "Alarms", "DCIM", "Notifications",
                               "Android", "Movies", "Download"})
        fs::create_directories(internal / hidden);
    fs::create_directories(internal / "Music" / "Android");
    fs::create_directories(internal / "Music" / "DCIM");
    // Files the library has not seen, enough for the scanner page to stay up
    // while it is looked at.
    for (int i = 1; ok && i <= 400; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Scan/s%04d.wav", i);
        ok = writeWav(internal / name, 0.02, 1, "");
    }
    // A data image and what its loop mount shows: a top folder named like it.
    Tagged inside{"", "Inside the image", "Ann", "Image", "Jazz", 1, 1, 20, 1};
    ok = ok && writeWav(internal / "Iso" / "Data" / "Data" / "inside.wav", inside.seconds, 1, id3Tag(inside));
    {
        std::ofstream image(internal / "Iso" / "Data.iso", std::ios::binary);
        std::vector<char> zeros(64 * 1024, 0);
        image.write(zeros.data(), std::streamsize(zeros.size()));
        ok = ok && bool(image);
    }
    if (!ok) {
        std::fprintf(stderr, "app_make_music_card: cannot write the fixture under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
