#pragma once
// A generated music library for the scan benchmarks, made once with the
// ffmpeg program and kept in a temporary folder between runs: seed files of
// several formats (tagged, some with embedded covers), remuxed with their
// own tags into nested artist/album folders, folder pictures in half of
// the albums and a three-track CUE sheet beside one file in ten.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velto::bench {

namespace fs = std::filesystem;

inline bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

inline std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct SeedFormat {
    const char* ext;
    const char* encode;  // ffmpeg arguments after the inputs
    bool cover;
};

inline const std::vector<SeedFormat>& seedFormats() {
    static const std::vector<SeedFormat> formats = {
        {"mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 3", true},
        {"flac", "-c:a flac", true},
        {"m4a", "-c:a aac -b:a 96k", true},
        {"ogg", "-c:a libvorbis -q:a 2", false},
        {"wav", "-c:a pcm_s16le", false},
    };
    return formats;
}

// Returns the library folder (host path), making it when missing. Files
// are numbered 0..count-1; the folder name carries the count.
inline std::string generatedLibrary(int count) {
    std::string base = fs::temp_directory_path().string() + "/velto-bench-library";
    std::string lib = base + "/lib-" + std::to_string(count);
    if (fs::exists(lib + "/.complete")) return lib;
    fs::create_directories(base + "/seeds");
    std::string seeds = base + "/seeds";
    if (!fs::exists(seeds + "/cover.jpg") &&
        !run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=500x500:duration=1 -frames:v 1 " +
             q(seeds + "/cover.jpg")))
        return std::string();
    for (const auto& f : seedFormats()) {
        std::string seed = seeds + "/seed." + f.ext;
        if (fs::exists(seed)) continue;
        std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=330:duration=4 ";
        if (f.cover)
            cmd +=
                "-i " + q(seeds + "/cover.jpg") + " -map 0:a -map 1:v -c:v copy -disposition:v attached_pic ";
        cmd += std::string(f.encode) + " -ac 2 -ar 44100 " + q(seed);
        if (!run(cmd)) return std::string();
    }
    fs::remove_all(lib);
    fs::create_directories(lib);
    // One remux per file, run in parallel through a script for xargs.
    std::string script = lib + "/.make.txt";
    {
        std::ofstream out(script);
        for (int i = 0; i < count; ++i) {
            const SeedFormat& f = seedFormats()[static_cast<size_t>(i) % seedFormats().size()];
            int artist = i / 100, album = (i / 10) % 10;
            std::string folder =
                lib + "/Artist " + std::to_string(artist) + "/Album " + std::to_string(album);
            if (i % 10 == 0) {
                fs::create_directories(folder);
                if (album % 2 == 0) fs::copy_file(seeds + "/cover.jpg", folder + "/cover.jpg");
            }
            std::string file =
                folder + "/" + std::to_string(i % 10 + 1) + " Track " + std::to_string(i) + "." + f.ext;
            out << "ffmpeg -nostdin -loglevel error -y -i " << q(seeds + "/seed." + f.ext)
                << " -map 0 -c copy"
                << " -metadata title=" << q("Title " + std::to_string(i))
                << " -metadata artist=" << q("Artist " + std::to_string(artist))
                << " -metadata album=" << q("Album " + std::to_string(artist) + "-" + std::to_string(album))
                << " -metadata track=" << (i % 10 + 1) << " -metadata genre=Test " << q(file) << "\n";
            if (i % 10 == 3) {
                std::string cue = file.substr(0, file.rfind('.')) + ".cue";
                std::ofstream(cue) << "PERFORMER \"Live Band\"\r\nTITLE \"Live " << i
                                   << "\"\r\nFILE \"x\" WAVE\r\n"
                                   << "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                                   << "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:01:00\r\n"
                                   << "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    INDEX 01 00:02:50\r\n";
            }
        }
    }
    if (!run("tr '\\n' '\\0' < " + q(script) + " | xargs -0 -P 12 -n 1 sh -c")) return std::string();
    std::ofstream(lib + "/.complete") << count;
    return lib;
}

// count files made of hard links to a smaller library, in copies of its tree.
inline std::string linkedLibrary(const std::string& source, int copies) {
    std::string lib = source + "-x" + std::to_string(copies);
    if (fs::exists(lib + "/.complete")) return lib;
    fs::remove_all(lib);
    fs::create_directories(lib);
    for (int c = 0; c < copies; ++c) {
        std::string to = lib + "/Copy " + std::to_string(c);
        run("cp -al " + q(source) + " " + q(to));
    }
    std::ofstream(lib + "/.complete") << copies;
    return lib;
}

// A fresh device root whose internal storage is the given library.
inline std::string rootFor(const std::string& library) {
    char pattern[] = "/tmp/velto-bench-root-XXXXXX";
    std::string root = mkdtemp(pattern);
    fs::create_directories(root + "/data/media");
    fs::create_directories(root + "/data/.album_img");
    fs::create_directories(root + "/mnt/media_rw");
    fs::create_directory_symlink(library, root + "/data/media/0");
    return root;
}

}  // namespace velto::bench
