// app_make_journey_cards OUT: the storage of the longer journeys, each file
// a steady tone the checks know, so the captured audio tells which track
// played, from where and for how long:
//   OUT/reboot/internal/Tones/01 Low.wav, 02 Middle.wav, 03 High.wav
//       (330, 550, 770 Hz, 20 s each; the middle one steps to 620 Hz after
//       4 s, so a resumed play shows where it started)
//   OUT/finder/card/Cue/Tones.wav + Tones.cue   three 3 s tracks in one
//       image (440, 660, 880 Hz)
//   OUT/finder/card/Sacd/Disc.iso   an SACD image of three 5 s DSD tracks
//       (1000, 1200, 1400 Hz)
//   OUT/finder/internal/New/Fresh.wav   1600 Hz, 3 s, in no library yet
//   OUT/finder/internal/Data.iso   a data disc (mastered by genisoimage)
//       holding Data/Inside.wav (1800 Hz, 3 s) in its top folder
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/demo/AudioFiles.h"
#include "tests/app/support/Tunes.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr double kAmplitude = 0.25;

std::vector<float> tone(double hz, double seconds) {
    std::vector<float> stereo;
    const size_t frames = size_t(seconds * kRate);
    for (size_t i = 0; i < frames; ++i) {
        float v = float(kAmplitude * std::sin(2 * M_PI * hz * double(i) / kRate));
        stereo.push_back(v);
        stereo.push_back(v);
    }
    return stereo;
}

std::vector<float> steppedTone(double hz1, double seconds1, double hz2, double seconds2) {
    std::vector<float> a = tone(hz1, seconds1), b = tone(hz2, seconds2);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool toneWav(const fs::path& path, const std::vector<float>& stereo) {
    fs::create_directories(path.parent_path());
    return apptest::writeStereoWav(path.string(), kRate, uint32_t(stereo.size() / 2), [&](uint32_t i) {
        return int16_t(std::lround(stereo[size_t(i) * 2] * 32767));
    });
}

bool cueAlbum(const fs::path& dir) {
    const double hz[] = {440, 660, 880};
    const char* titles[] = {"One", "Two", "Three"};
    std::vector<float> all;
    for (double h : hz) {
        std::vector<float> t = tone(h, 3);
        all.insert(all.end(), t.begin(), t.end());
    }
    if (!toneWav(dir / "Tones.wav", all)) return false;
    std::ofstream cue(dir / "Tones.cue", std::ios::binary);
    cue << "PERFORMER \"Tone Maker\"\nTITLE \"Tones\"\nFILE \"Tones.wav\" WAVE\n";
    for (int i = 0; i < 3; ++i)
        cue << "  TRACK 0" << i + 1 << " AUDIO\n    TITLE \"" << titles[i] << "\"\n    INDEX 01 00:0" << 3 * i
            << ":00\n";
    return bool(cue);
}

bool sacdDisc(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::vector<velto::demo::SacdTrack> tracks;
    const double hz[] = {1000, 1200, 1400};
    const char* titles[] = {"Eins", "Zwei", "Drei"};
    for (int i = 0; i < 3; ++i) tracks.push_back({titles[i], velto::demo::toDsd64(tone(hz[i], 5), kRate)});
    return velto::demo::writeSacdImage(path.string(), "Disc", "Tone Maker", tracks);
}

// A data disc of the folder `source`, with Joliet and Rock Ridge names as
// discs mastered on a computer have.
bool dataDisc(const fs::path& source, const fs::path& image) {
    std::vector<std::string> args = {"genisoimage", "-quiet", "-J",           "-R",           "-V",
                                     "DATA",        "-o",     image.string(), source.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "genisoimage", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr,
                     "app_make_journey_cards: cannot run genisoimage (scripts/setup.sh installs it)\n");
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_make_journey_cards OUT\n");
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    fs::remove_all(out, ec);
    const fs::path tones = out / "reboot/internal/Tones";
    bool ok = toneWav(tones / "01 Low.wav", tone(330, 20)) &&
              toneWav(tones / "02 Middle.wav", steppedTone(550, 4, 620, 16)) &&
              toneWav(tones / "03 High.wav", tone(770, 20));
    fs::create_directories(out / "finder/card/Cue");
    ok = ok && cueAlbum(out / "finder/card/Cue") && sacdDisc(out / "finder/card/Sacd/Disc.iso") &&
         toneWav(out / "finder/internal/New/Fresh.wav", tone(1600, 3)) &&
         toneWav(out / "work/disc/Data/Inside.wav", tone(1800, 3)) &&
         dataDisc(out / "work/disc", out / "finder/internal/Data.iso");
    fs::remove_all(out / "work", ec);
    if (!ok) {
        std::fprintf(stderr, "app_make_journey_cards: cannot write %s\n", out.string().c_str());
        return 1;
    }
    // The build's stamp: written last, so a half-made folder is made again.
    std::ofstream(out / "made") << "ok\n";
    return 0;
}
