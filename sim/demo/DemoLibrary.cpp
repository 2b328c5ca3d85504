/*
 * Builds the demo library from a fixed catalogue in a ".building" folder and renames that to the
 * target once the work has succeeded. For each album, Generator draws a cover, turns the album's
 * numbers into tune settings, synthesizes the PCM and hands it to FFmpeg or to the program's own
 * DSF and SACD writers. Intermediate files share one ".work" folder, which is deleted before the
 * rename. Errors travel back as false plus a message, and the first one ends the run.
 */
#include "sim/demo/DemoLibrary.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/demo/AudioFiles.h"
#include "sim/demo/Cover.h"
#include "sim/demo/Synth.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawnp gives the child this
// process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace velto::demo {
namespace {

// CueImage and Sacd make one file for the whole album and have their own methods; the others go
// through Generator::track() once per title.
enum class Format { Flac16, Flac24, Mp3, Mp3Legacy, Aac, Opus, Wav, Dsf, CueImage, Sacd };

// The catalogues fill this by position, so a field added or moved in the middle shifts the values
// after it. New optional fields belong at the end with a default, as the last two have.
struct AlbumDef {
    std::string folder;  // under the output: "card/..." or "internal/..."
    std::string album, artist, genre, year;
    Format format;
    std::vector<std::string> titles;
    // Length of the first track; tune() adds 0, 2 or 4 seconds to it by position.
    double seconds;
    uint32_t seed;
    // root is a MIDI note number, which tune() moves by up to three semitones either way.
    int bpm, root;
    bool minor;
    // Used for the cover only, as a fraction of the colour circle.
    double hue;
    // Takes effect for Flac16 and Mp3 only; track() ignores it for the other formats. The
    // cover.png beside the tracks is written either way.
    bool embedCover = false;
    const char* cueCharset = nullptr;  // the CUE sheet's code page; null: UTF-8
};

// The playlist in generateDemoLibrary() spells out paths and lengths from these entries, so a
// changed folder, title, order or duration has to be carried over there. For example, the third
// Korean title lasts 20 + 4 = 24 seconds, which is the number in its #EXTINF line.
const std::vector<AlbumDef>& fullCatalogue() {
    static const std::vector<AlbumDef> albums = {
        {"card/Élodie Marchand/Aurore boréale",
         "Aurore boréale",
         "Élodie Marchand",
         "Chanson",
         "2024",
         Format::Flac16,
         {"Le café des étoiles", "Où vont les nuages", "Crème brûlée", "Été indien"},
         22,
         11,
         104,
         60,
         false,
         0.08,
         true},
        {"internal/林晓/山水之间",
         "山水之间",
         "林晓",
         "Folk",
         "2023",
         Format::Flac24,
         {"山间小路", "水墨江南", "月下独酌"},
         20,
         23,
         84,
         62,
         false,
         0.38},
        {"card/青木さくら/夜の海",
         "夜の海",
         "青木さくら",
         "Pop",
         "2025",
         Format::Mp3,
         {"夜の海", "桜の坂道", "ひかり"},
         20,
         37,
         118,
         57,
         true,
         0.62,
         true},
        {"card/김하늘/봄날의 기억",
         "봄날의 기억",
         "김하늘",
         "Ballad",
         "2022",
         Format::Aac,
         {"봄날", "바람의 노래", "하늘빛"},
         20,
         41,
         96,
         59,
         false,
         0.9},
        {"card/Анна Волкова/Тихая река",
         "Тихая река",
         "Анна Волкова",
         "Folk",
         "2021",
         Format::Opus,
         {"Тихая река", "Зимний вечер", "Берёзы"},
         20,
         53,
         90,
         55,
         true,
         0.55},
        {"internal/สมชาย ใจดี/เพลงฝน",
         "เพลงฝน",
         "สมชาย ใจดี",
         "World",
         "2020",
         Format::Wav,
         {"ฝนตก", "ทะเลสาบ"},
         18,
         67,
         100,
         58,
         false,
         0.3},
        // Tagged by an old tool in the local code page: GBK bytes under the
        // Latin-1 marker, which the player's legacy-text recovery reads back.
        {"card/王芳/旧时光",
         "旧时光",
         "王芳",
         "Pop",
         "2009",
         Format::Mp3Legacy,
         {"雨后的街道", "旧时光里的你", "远方来信"},
         18,
         71,
         108,
         61,
         true,
         0.0},
        {"internal/Studio Nord/DSD Sketches",
         "DSD Sketches",
         "Studio Nord",
         "Ambient",
         "2026",
         Format::Dsf,
         {"Sketch in Blue", "Morning Étude"},
         15,
         83,
         76,
         50,
         false,
         0.7},
        {"card/The Old Mill Quartet/Live at the Old Mill",
         "Live at the Old Mill",
         "The Old Mill Quartet",
         "Folk",
         "2019",
         Format::CueImage,
         {"Opening", "Søren's Waltz", "Rain on the Roof", "Encore"},
         16,
         97,
         122,
         64,
         false,
         0.12},
        // A sheet saved by an old ripper in the local code page.
        {"card/陈静/夜曲集",
         "夜曲集",
         "陈静",
         "Pop",
         "2008",
         Format::CueImage,
         {"夜曲", "秋叶", "归途"},
         14,
         89,
         92,
         58,
         true,
         0.75,
         false,
         "GB2312"},
        {"card/SACD",
         "Héritage",
         "Ensemble Lumière",
         "Classical",
         "2018",
         Format::Sacd,
         {"Prélude", "Menuet", "Finale"},
         12,
         101,
         88,
         53,
         true,
         0.45},
    };
    return albums;
}

// The same rule holds here: the small playlist names files of the first two albums by folder,
// number and title.
const std::vector<AlbumDef>& smallCatalogue() {
    static const std::vector<AlbumDef> albums = {
        {"card/Small FLAC",
         "Small FLAC",
         "Test Artist",
         "Test",
         "2026",
         Format::Flac16,
         {"Alpha", "Bêta"},
         4,
         5,
         120,
         60,
         false,
         0.1},
        {"card/Small MP3",
         "Small MP3",
         "测试歌手",
         "Test",
         "2026",
         Format::Mp3,
         {"一", "二"},
         4,
         6,
         110,
         57,
         true,
         0.6},
        {"card/Small CUE",
         "Small CUE",
         "Cue Artist",
         "Test",
         "2026",
         Format::CueImage,
         {"One", "Two", "Three"},
         3,
         7,
         128,
         62,
         false,
         0.3},
        {"internal/Small Internal",
         "Small Internal",
         "Inside Artist",
         "Test",
         "2026",
         Format::Flac16,
         {"Inside"},
         4,
         8,
         100,
         55,
         false,
         0.8},
    };
    return albums;
}

// Returns false so that a caller can report and leave in one statement, or chain it after ||
// behind a call that succeeded or not. A null error drops the message.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// FFmpeg with a fixed argument list (no shell between).
bool ffmpeg(std::vector<std::string> args, std::string* error) {
    // The first "ffmpeg" is argv[0], the program's own name by convention. -nostdin keeps the
    // child off the terminal, and -y lets it replace an existing output without asking, which the
    // reused legacy.mp3 needs.
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged from here until the spawn.
    // The null pointer marks the end of the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // Looks the program up in PATH and returns an error number instead of setting errno, hence the
    // test against 0.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return fail(error, "cannot run ffmpeg (install it with scripts/setup.sh)");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // An FFmpeg killed by a signal counts as failed, just like a non-zero exit code. The message
    // takes the last argument as the output file, so callers must put the output path last.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(error, "ffmpeg failed making " + args.back());
    return true;
}

// Gives FFmpeg option pairs, such as "-metadata" followed by "track=3". Empty fields and a track
// number of 0 are left out, so no blank tags are written.
std::vector<std::string> metadata(const Tags& t) {
    std::vector<std::string> m;
    auto put = [&](const char* key, const std::string& v) {
        if (v.empty()) return;
        m.push_back("-metadata");
        m.push_back(std::string(key) + "=" + v);
    };
    put("title", t.title);
    put("artist", t.artist);
    put("album", t.album);
    put("genre", t.genre);
    put("date", t.year);
    if (t.track > 0) put("track", std::to_string(t.track));
    return m;
}

// CUE times are minutes, seconds and frames, with 75 frames to the second. Rounding once to whole
// frames before splitting keeps the carry right: 61.5 s is 4612.5, rounds to 4613 frames and
// prints as 01:01:38.
std::string cueTime(double seconds) {
    int frames = int(seconds * 75 + 0.5);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 75 / 60, frames / 75 % 60, frames % 75);
    return text;
}

// Derives the settings from the album and the track's index alone, so a track sounds the same
// whether the whole library or just its album is built. With root 60 the first four tracks get the
// roots 57, 62, 60 and 58; every second track is 8 bpm faster.
TuneSpec tune(const AlbumDef& a, size_t track) {
    TuneSpec s;
    s.seed = a.seed * 131 + uint32_t(track) * 17;
    s.seconds = a.seconds + double(track % 3) * 2;
    s.bpm = a.bpm + int(track % 2) * 8;
    s.rootMidi = a.root + int(track * 5 % 7) - 3;
    // Flips the mode on every third track: index 2 of a major album is in minor, and the reverse.
    s.minor = a.minor != (track % 3 == 2);
    s.percussion = a.format != Format::Sacd && a.format != Format::Dsf;
    s.brightness = 0.3 + 0.15 * double(track % 4);
    return s;
}

// Writes into one output folder, which must already hold "card" before playlist() is called. The
// calls have to run one after another, because the scratch files in ".work" keep the same names
// from track to track.
class Generator {
  public:
    Generator(fs::path out, bool quiet) : mOut(std::move(out)), mQuiet(quiet) {}

    bool album(const AlbumDef& a, std::string* error) {
        // The catalogue's strings are UTF-8, and u8path says so to the path class whatever the
        // platform's own encoding is.
        fs::path dir = mOut / fs::u8path(a.folder);
        fs::create_directories(dir);
        if (!mQuiet) std::fprintf(stderr, "veltodemo: %s\n", a.folder.c_str());
        fs::path cover = dir / "cover.png";
        if (!writeCover(cover.string(), a.hue, a.seed)) return fail(error, "cannot write " + cover.string());
        // Lies beside "card" and "internal", so scratch files don't mix with the albums.
        // generateDemoLibrary() removes it.
        fs::path work = mOut / ".work";
        fs::create_directories(work);

        // These two need the whole album at once and return before the loop over single tracks.
        if (a.format == Format::Sacd) return sacd(a, dir, error);
        if (a.format == Format::CueImage) return cueImage(a, dir, work, cover, error);
        for (size_t i = 0; i < a.titles.size(); ++i) {
            Tags t{a.titles[i], a.artist, a.album, a.genre, a.year, int(i + 1)};
            char number[24];
            // File names start with a two-digit number, as in "01 Alpha". track() appends the
            // extension to the string, so a dot inside a title would stay part of the name.
            std::snprintf(number, sizeof number, "%02zu ", i + 1);
            std::string base = number + a.titles[i];
            if (!track(a, i, t, dir / fs::u8path(base), work, cover, error)) return false;
        }
        return true;
    }

    // The file lands in "card", so its entries are paths relative to that folder. An open that
    // fails leaves the stream in a failed state through the writes, and the one test at the end
    // reports it.
    bool playlist(const std::string& name, const std::vector<std::string>& entries, std::string* error) {
        std::ofstream m3u(mOut / "card" / fs::u8path(name), std::ios::binary);
        m3u << "#EXTM3U\n";
        for (const std::string& e : entries) m3u << e << "\n";
        return bool(m3u) || fail(error, "cannot write the playlist " + name);
    }

  private:
    // Makes one audio file from one title: synthesize, write a scratch WAV, let FFmpeg encode it.
    // DSF skips the last two steps. base is the target path without its extension.
    bool track(const AlbumDef& a, size_t i, const Tags& t, const fs::path& base, const fs::path& work,
               const fs::path& cover, std::string* error) {
        // The synthesizer runs at the file's final rate, so nothing has to be resampled. libopus
        // takes 48000 Hz but not 44100.
        const int rate = a.format == Format::Flac24 ? 96000 : a.format == Format::Opus ? 48000 : 44100;
        std::vector<float> pcm = synthesize(tune(a, i), rate);
        if (a.format == Format::Dsf)
            return writeDsf(base.string() + ".dsf", toDsd64(pcm, rate), t) ||
                   fail(error, "cannot write " + base.string());
        // One scratch name serves every track; ffmpeg() waits for its child, so the file is free
        // again when the next track overwrites it.
        fs::path wav = work / "track.wav";
        if (!writeWav(wav.string(), pcm, rate, a.format == Format::Flac24 ? 24 : 16))
            return fail(error, "cannot write " + wav.string());
        std::vector<std::string> args = {"-i", wav.string()};
        bool withCover = a.embedCover && (a.format == Format::Flac16 || a.format == Format::Mp3);
        // The picture is a second input, so it has to follow the WAV directly, before the output
        // options. Once -map is used FFmpeg stops choosing streams itself, which is why the audio
        // is mapped as well. attached_pic marks the image as a cover instead of a video stream.
        if (withCover)
            args.insert(args.end(), {"-i", cover.string(), "-map", "0:a", "-map", "1:v", "-c:v", "png",
                                     "-disposition:v", "attached_pic"});
        std::vector<std::string> tags = metadata(t);
        std::string file;
        switch (a.format) {
            case Format::Flac16:
            case Format::Flac24:
                file = base.string() + ".flac";
                args.insert(args.end(), {"-c:a", "flac"});
                break;
            case Format::Mp3:
                file = base.string() + ".mp3";
                args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "3"});
                break;
            case Format::Mp3Legacy:
                // The encoder's output is only an intermediate here. FFmpeg is told to write no
                // ID3v2 tag and copy no metadata, and the tag list is emptied, because the legacy
                // tag is put in front of the audio further down.
                file = (work / "legacy.mp3").string();
                args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "160k", "-write_id3v2", "0",
                                         "-map_metadata", "-1"});
                tags.clear();
                break;
            case Format::Aac:
                file = base.string() + ".m4a";
                args.insert(args.end(), {"-c:a", "aac", "-b:a", "160k"});
                break;
            case Format::Opus:
                file = base.string() + ".opus";
                args.insert(args.end(), {"-c:a", "libopus", "-b:a", "128k"});
                break;
            case Format::Wav:
                file = base.string() + ".wav";
                args.insert(args.end(), {"-c:a", "pcm_s16le"});
                break;
            // Dsf returned earlier, and album() sends CueImage and Sacd elsewhere, so only a new
            // Format value without a case would arrive here.
            default:
                return fail(error, "no encoder for this format");
        }
        // Tags are output options and must come before the output path, which in turn has to be
        // the last argument for ffmpeg().
        args.insert(args.end(), tags.begin(), tags.end());
        args.push_back(file);
        if (!ffmpeg(args, error)) return false;
        if (a.format == Format::Mp3Legacy) {
            Tags legacy = t;
            // The loop goes over pointers so that the converted text lands in the copy, while t
            // stays UTF-8. Genre and year are plain ASCII in the catalogue, where GBK has the same
            // bytes, so they need no conversion.
            for (std::string* s : {&legacy.title, &legacy.artist, &legacy.album}) *s = convertText(*s, "GBK");
            std::ifstream in(file, std::ios::binary);
            std::string audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // An ID3v2 tag stands at the very start of the file, so it is written first and the
            // encoded audio follows unchanged.
            std::ofstream(base.string() + ".mp3", std::ios::binary) << id3v2Tag(legacy, true) << audio;
        }
        return true;
    }

    // Joins the tracks of an album into one FLAC and writes a CUE sheet that says where each
    // begins. The starts are taken from the real sample counts, not from the catalogue's
    // durations.
    bool cueImage(const AlbumDef& a, const fs::path& dir, const fs::path& work, const fs::path& cover,
                  std::string* error) {
        const int rate = 44100;
        std::vector<float> all;
        std::vector<double> starts;
        for (size_t i = 0; i < a.titles.size(); ++i) {
            // Taken before the track is appended; the division by 2 turns interleaved samples into
            // stereo frames. Tracks of 14, 16 and 18 seconds start at 0, 14 and 30.
            starts.push_back(double(all.size() / 2) / rate);
            std::vector<float> pcm = synthesize(tune(a, i), rate);
            all.insert(all.end(), pcm.begin(), pcm.end());
        }
        fs::path wav = work / "image.wav";
        if (!writeWav(wav.string(), all, rate, 16)) return fail(error, "cannot write " + wav.string());
        // The sheet refers to the image by bare name, so both files have to stay in the same
        // folder.
        std::string image = a.album + ".flac";
        // Track number 0 keeps the track tag out, since the file holds the whole album.
        Tags albumTags{a.album, a.artist, a.album, a.genre, a.year, 0};
        std::vector<std::string> args = {"-i", wav.string(), "-c:a", "flac"};
        std::vector<std::string> tags = metadata(albumTags);
        args.insert(args.end(), tags.begin(), tags.end());
        args.push_back((dir / fs::u8path(image)).string());
        if (!ffmpeg(args, error)) return false;
        std::ostringstream cue;
        cue << "REM GENRE \"" << a.genre << "\"\nREM DATE " << a.year << "\nPERFORMER \"" << a.artist
            << "\"\nTITLE \"" << a.album << "\"\nFILE \"" << image << "\" WAVE\n";
        for (size_t i = 0; i < a.titles.size(); ++i) {
            char number[24];
            std::snprintf(number, sizeof number, "%02zu", i + 1);
            cue << "  TRACK " << number << " AUDIO\n    TITLE \"" << a.titles[i] << "\"\n    PERFORMER \""
                << a.artist << "\"\n    INDEX 01 " << cueTime(starts[i]) << "\n";
        }
        (void)cover;
        // The whole sheet is converted, its FILE line included, while the FLAC keeps its UTF-8
        // name on disk. A reader has to decode the sheet before that name matches.
        std::string text = a.cueCharset ? convertText(cue.str(), a.cueCharset) : cue.str();
        // The sheet contains fixed keywords whatever the album is, so an empty result can only
        // mean that the conversion failed.
        if (text.empty()) return fail(error, "the CUE sheet of " + a.album + " does not fit its code page");
        std::ofstream sheet(dir / fs::u8path(a.album + ".cue"), std::ios::binary);
        sheet << text;
        return bool(sheet) || fail(error, "cannot write the CUE sheet");
    }

    // Holds the DSD of the whole album in memory, because the image is written in one call. The
    // disc's text is ISO 8859-1, but the file name stays UTF-8.
    bool sacd(const AlbumDef& a, const fs::path& dir, std::string* error) {
        std::vector<SacdTrack> tracks;
        for (size_t i = 0; i < a.titles.size(); ++i) {
            std::vector<float> pcm = synthesize(tune(a, i), 44100);
            tracks.push_back({convertText(a.titles[i], "ISO-8859-1"), toDsd64(pcm, 44100)});
        }
        fs::path iso = dir / fs::u8path(a.album + ".iso");
        if (!writeSacdImage(iso.string(), convertText(a.album, "ISO-8859-1"),
                            convertText(a.artist, "ISO-8859-1"), tracks))
            return fail(error, "cannot write " + iso.string());
        return true;
    }

    // The ".building" folder while generateDemoLibrary() runs, not the final target.
    fs::path mOut;
    bool mQuiet;
};

}  // namespace

bool generateDemoLibrary(const std::string& out, const DemoOptions& o, std::string* error) {
    std::error_code ec;
    fs::path target = fs::absolute(out, ec);
    fs::path building = target.string() + ".building";
    // Clears what an earlier run left behind; a run that fails while making an album returns
    // without deleting its partial folder.
    fs::remove_all(building, ec);
    fs::create_directories(building / "card", ec);
    fs::create_directories(building / "internal", ec);
    if (ec) return fail(error, "cannot make " + building.string() + ": " + ec.message());
    Generator g(building, o.quiet);
    bool found = false;
    // The album filter applies to whichever catalogue small selects, so "card/SACD" matches
    // nothing when small is set. Both choices are references to static vectors, so the loop copies
    // no album.
    for (const AlbumDef& a : o.small ? smallCatalogue() : fullCatalogue()) {
        if (!o.album.empty() && a.folder != o.album) continue;
        found = true;
        if (!g.album(a, error)) return false;
    }
    // Without this check a mistyped folder would replace the target with an empty library.
    if (!found) return fail(error, "the demo library has no album in " + o.album);
    // A single album gets no playlist, since most entries would point at files that were not made.
    bool listed = !o.album.empty() ? true
                  : o.small        ? g.playlist("Small.m3u",
                                                {"#EXTINF:4,Test Artist - Alpha", "Small FLAC/01 Alpha.flac",
                                                 "#EXTINF:4,测试歌手 - 二", "Small MP3/02 二.mp3"},
                                                error)
                                   : g.playlist("Evening Mix.m3u",
                                                {"#EXTINF:22,Élodie Marchand - Le café des étoiles",
                                                 "Élodie Marchand/Aurore boréale/01 Le café des étoiles.flac",
                                                 "#EXTINF:20,青木さくら - 夜の海", "青木さくら/夜の海/01 夜の海.mp3",
                                                 "#EXTINF:22,Анна Волкова - Зимний вечер",
                                                 "Анна Волкова/Тихая река/02 Зимний вечер.opus",
                                                 "#EXTINF:24,김하늘 - 하늘빛", "김하늘/봄날의 기억/03 하늘빛.m4a"},
                                                error);
    if (!listed) return false;
    // Has to happen before the rename, or the scratch files would move into the finished library.
    fs::remove_all(building / ".work", ec);
    // A directory cannot be renamed onto one that has contents, so the old library goes first. If
    // it cannot be removed completely, the rename fails and that error is reported.
    fs::remove_all(target, ec);
    fs::rename(building, target, ec);
    if (ec) return fail(error, "cannot move the library to " + target.string() + ": " + ec.message());
    return true;
}

}  // namespace velto::demo
