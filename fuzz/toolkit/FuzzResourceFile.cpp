// The resource file is read at every start; a damaged one must only fail lookups.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/ResourceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velto::ResourceFile file;
    if (!file.openMemory(data, size)) return 0;
    char32_t text[257];
    std::vector<uint32_t> pixels(64 * 64);
    uint32_t header[3];
    // At most 64 entries are tried to bound the time per input; the loop also asks for -1 and for
    // count itself, which is one past the end in a small file.
    int count = file.entryCount() < 64 ? file.entryCount() : 64;
    for (int id = -1; id <= count; ++id) {
        for (int language = 0; language < 3; ++language) {
            int n = file.readString(id, language, text, 257);
            if (n < 0 || n > 256 || (n > 0 && text[n] != 0)) __builtin_trap();
            // The first id comes from the file, so the sum is made in 64 bits and checked before
            // it is narrowed to int.
            int64_t stringId = int64_t(file.firstStringId()) + id;
            if (stringId > INT32_MAX) continue;
            n = file.readString(int(stringId), language, text, 257);
            if (n < 0 || n > 256 || (n > 0 && text[n] != 0)) __builtin_trap();
        }
        int got = file.readPicture(id, header, pixels.data(), int(pixels.size() * 4));
        // got includes the 12-byte header: a 10 x 10 picture holds 400 bytes of pixels and needs
        // got to be at least 412.
        if (got > 0 && uint64_t(header[0]) * header[1] * 4 > uint64_t(got) - 12) __builtin_trap();
        int w, h;
        file.pictureSize(id, &w, &h);
    }
    return 0;
}
