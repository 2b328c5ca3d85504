// The SACD reader on a damaged disc: the input stands for everything from
// the master TOC on (sector 510); the sectors before it are never read, so
// they stay a hole in a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "library/sacd/SacdImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8u << 20) return 0;
    int fd = memfd_create("sacd-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (pwrite(fd, data, size, velto::SacdImage::kMasterTocOffset) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    velto::SacdImage::isSacdImage(path.c_str());
    velto::SacdImage image;
    if (image.open(path.c_str())) {
        int tracks = image.get_track_count(1) + image.get_track_count(2);
        size_t sum = 0;
        if (const char* a = image.get_track_album_info()) sum += std::string(a).size();
        if (const char* a = image.get_track_artist_info()) sum += std::string(a).size();
        for (int t = -1; t <= tracks; ++t) {
            if (const char* s = image.get_track_title_info(t)) sum += std::string(s).size();
            if (const char* g = image.get_track_genre_info(t)) sum += std::string(g).size();
            sum += static_cast<size_t>(image.get_track_duration(t));
        }
        (void)sum;
    }
    image.close();
    close(fd);
    return 0;
}
