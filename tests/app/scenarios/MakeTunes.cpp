// app_make_tunes DIR COUNT SECONDS: COUNT short WAV tunes in DIR/Album.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/support/Tunes.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: app_make_tunes DIR COUNT SECONDS\n");
        return 2;
    }
    std::filesystem::path dir = std::filesystem::path(argv[1]) / "Album";
    std::filesystem::create_directories(dir);
    int count = std::atoi(argv[2]), seconds = std::atoi(argv[3]);
    for (int i = 1; i <= count; ++i) {
        std::string path = (dir / ("tune" + std::to_string(i) + ".wav")).string();
        if (!apptest::writeTuneWav(path, seconds)) {
            std::fprintf(stderr, "app_make_tunes: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
