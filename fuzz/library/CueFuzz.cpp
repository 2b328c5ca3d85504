// The CUE reader on arbitrary sheet bytes: detection, conversion and parse.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/cue/CCue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // file_load refuses sheets above this size before parsing.
    if (size > static_cast<size_t>(velto::CCue::kMaxFileBytes)) return 0;
    velto::CCue cue;
    cue.loadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int i = -1; i <= cue.getTrackCount(); ++i) {
        velto::CueTrack t;
        if (cue.getTrack(i, t) == 0 && (t.start < 0 || t.length < 0)) __builtin_trap();
    }
    return 0;
}
