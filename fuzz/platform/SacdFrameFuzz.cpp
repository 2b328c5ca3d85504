// The engine's SACD reader on hostile images: the input is laid at the
// master TOC sector (510 zero sectors in front), so short inputs reach the
// TOC, track list and packet parsing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/audio/SacdImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/velto-sacd-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::vector<uint8_t> prefix(platform::audio::SacdImage::kMasterTocSector *
                                platform::audio::SacdImage::kSectorSize);
    std::fwrite(prefix.data(), 1, prefix.size(), f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    platform::audio::SacdImage image;
    if (image.open(path) != 0) return 0;
    std::vector<uint8_t> frame;
    for (const auto& track : image.tracks()) {
        // Bounded by the file: a track longer than the image ends at its end.
        platform::audio::SacdFrameReader reader(image, track);
        for (int i = 0; i < 10000 && reader.next(frame); ++i) {
        }
    }
    return 0;
}
