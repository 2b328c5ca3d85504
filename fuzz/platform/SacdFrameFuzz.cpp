// The engine's SACD reader on hostile images: the input is laid at the
// master TOC sector (510 zero sectors in front), so short inputs reach the
// TOC, track list and packet parsing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzTempDir.h"
#include "platform/audio/SacdImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzdir::make("sacd") + "/image.iso";
    static const size_t prefix =
        size_t(platform::audio::SacdImage::kMasterTocSector) * platform::audio::SacdImage::kSectorSize;
    // The zero sectors are written once; each input replaces only what
    // follows them (rewriting a megabyte per input made the run slow).
    static const int fd = [] {
        int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (made < 0 || ::ftruncate(made, off_t(prefix)) != 0) std::abort();
        return made;
    }();
    if (::ftruncate(fd, off_t(prefix)) != 0) std::abort();
    if (size && ::pwrite(fd, data, size, off_t(prefix)) != ssize_t(size)) std::abort();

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
