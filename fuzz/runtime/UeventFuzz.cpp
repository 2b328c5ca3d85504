// Datagrams as the listener receives them: classified by their first string,
// and the UTF-8 path decoder on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/File.h"
#include "runtime/KernelListener.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The listener's buffer: 4096 bytes, zero-filled, at most 4095 received.
    char buffer[velto::KernelListener::kBufferSize] = {};
    std::memcpy(buffer, data, size < sizeof buffer - 1 ? size : sizeof buffer - 1);
    velto::DeviceEvent event;
    if (velto::classifyUevent(buffer, event)) {
        if (event.code < 1 || event.code > 13 || event.detail < 0 || event.detail > 0x3FFFF) __builtin_trap();
    }
    velto::matchStar(buffer, buffer);
    std::u32string wide = velto::pathFromUtf8(buffer);
    std::string back = velto::pathToUtf8(wide.c_str());
    // Valid UTF-8 must survive the round trip unchanged.
    if (velto::pathFromUtf8(back.c_str()) != wide) __builtin_trap();
    return 0;
}
