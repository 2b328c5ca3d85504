// app_make_tunes DIR COUNT SECONDS: COUNT short WAV tunes in DIR/Album.
// app_make_tunes --tone HZ SECONDS FILE: one steady sine (FILE's folders made).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/support/Tunes.h"

int main(int argc, char** argv) {
    // Five arguments without --tone fall through to the usage message and exit code 2; a failed
    // write exits with 1.
    if (argc == 5 && std::string(argv[1]) == "--tone") {
        std::filesystem::path file = argv[4];
        // A bare file name has no parent path, so there is no folder to make.
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
        if (!apptest::writeToneWav(file.string(), std::atof(argv[2]), std::atoi(argv[3]))) {
            std::fprintf(stderr, "app_make_tunes: cannot write %s\n", argv[4]);
            return 1;
        }
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: app_make_tunes DIR COUNT SECONDS | --tone HZ SECONDS FILE\n");
        return 2;
    }
    std::filesystem::path dir = std::filesystem::path(argv[1]) / "Album";
    std::filesystem::create_directories(dir);
    // atoi keeps whole numbers only, so "2.5" seconds becomes 2. A COUNT of 0 still leaves the
    // Album folder behind.
    int count = std::atoi(argv[2]), seconds = std::atoi(argv[3]);
    for (int i = 1; i <= count; ++i) {
        std::string path = (dir / ("tune" + std::to_string(i) + ".wav")).string();
        // The first failure ends the run, and the tunes already written stay in the folder.
        if (!apptest::writeTuneWav(path, seconds)) {
            std::fprintf(stderr, "app_make_tunes: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
