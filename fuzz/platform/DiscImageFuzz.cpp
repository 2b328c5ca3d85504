// The simulated board's loop mount on hostile data disc images: the input is
// laid at the volume descriptors (sector 16, zero sectors in front), and
// whatever the image lists is copied out into a private folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzTempDir.h"
#include "platform/os/SimDiscImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = fuzzdir::make("disc");
    static const std::string image = dir + "/disc.iso", out = dir + "/mounted";
    constexpr off_t kPrefix = 16 * 2048;
    static const int fd = [] {
        int made = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (made < 0) std::abort();
        return made;
    }();
    if (::ftruncate(fd, kPrefix) != 0) std::abort();
    if (size && ::pwrite(fd, data, size, kPrefix) != ssize_t(size)) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    std::filesystem::create_directory(out, ec);
    std::string error;
    platform::simshell::copyOutDiscImage(image, out, &error);
    return 0;
}
