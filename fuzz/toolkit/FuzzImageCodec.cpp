// Pictures from covers, tags and card folders are outside input: every
// decoder entry point must fail cleanly on anything.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DecodedPicture out;
    int w = 0, h = 0;
    platform::probePictureSize(data, size, &w, &h);
    // A target chosen from the input too, kept small so runs stay fast.
    int tw = size > 0 ? 1 + data[0] % 96 : 16, th = size > 1 ? 1 + data[1] % 96 : 16;
    if (platform::decodeBuffer(data, size, tw, th, &out)) {
        if (out.width != tw || out.height != th || out.pixels.size() != size_t(tw) * th) __builtin_trap();
    } else if (out.width != 0 || out.height != 0 || !out.pixels.empty()) {
        __builtin_trap();
    }
    return 0;
}
