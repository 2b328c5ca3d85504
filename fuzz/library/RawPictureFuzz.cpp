// The raw folder-picture cache reader: its bytes sit in /data and may be
// truncated by a power cut or written by anything with access to the card.
#include <cstddef>
#include <cstdint>

#include "library/tags/PictureCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DecodedPicture out;
    // The grid's big cover and the album row's thumbnail.
    for (int side : {340, 100})
        if (velto::fitRawFolderPicture(data, size, side, side, &out) &&
            out.pixels.size() != static_cast<size_t>(side) * side)
            __builtin_trap();
    return 0;
}
