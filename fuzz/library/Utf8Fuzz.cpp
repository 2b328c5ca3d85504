// UTF-8 decoding and encoding, the encoding tests, sort keys and the
// legacy-tag recovery on arbitrary bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/charset/Charset.h"
#include "library/charset/LegacyText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The cap keeps the int arithmetic below in range: the largest capacity is 65537, and 65537 *
    // 6 + 2 is 393224.
    if (size > 1 << 16) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    int count = static_cast<int>(size);
    // Capacities from tiny to roomy, each followed by a guard unit.
    for (int capacity : {1, 2, 7, count + 1}) {
        // The decoder is told capacity, not capacity + 1, so a write past its limit changes the
        // last 0xDEAD.
        std::vector<velto::WideChar> wide(static_cast<size_t>(capacity) + 1, 0xDEAD);
        int n =
            velto::Charset::decodeText(velto::Charset::kCodePageUtf8, bytes, count, wide.data(), capacity);
        // n leaves out the terminator and must stay below capacity; with capacity 1 only an empty
        // result passes.
        if (n < 0 || n >= capacity || wide[static_cast<size_t>(n)] != 0 ||
            wide[static_cast<size_t>(capacity)] != 0xDEAD)
            __builtin_trap();
        // Six bytes per unit, a terminator and a guard: capacity 2 gives 14 bytes, 13 of them
        // offered to the encoder.
        std::vector<char> utf8(static_cast<size_t>(capacity) * 6 + 2, 'G');
        // No length is passed for the wide text, so this call depends on the terminator checked
        // above.
        int m = velto::Charset::encodeUtf8(velto::Charset::kCodePageUtf8, wide.data(), utf8.data(),
                                           capacity * 6 + 1);
        if (m < 0 || utf8[static_cast<size_t>(m)] != 0 || utf8[utf8.size() - 1] != 'G') __builtin_trap();
        // What was decoded re-encodes to something that decodes the same.
        std::u32string again = velto::Charset::decodeUtf8(std::string(utf8.data(), static_cast<size_t>(m)));
        // Compared with the n decoded units, not with the input, because small capacities cut the
        // text short.
        if (again != std::u32string(wide.data(), static_cast<size_t>(n))) __builtin_trap();
    }
    velto::Charset::isUtf8(bytes, size);
    velto::Charset::is_GB2312(bytes, size);
    velto::Charset::isBig5(bytes, size);
    std::string text(bytes, size);
    // The calls below take C strings, so the text ends at its first zero byte.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    char key[64];
    int k = velto::Charset::sortKeyUtf8(text.c_str(), key, sizeof key);
    if (k < 0 || k >= static_cast<int>(sizeof key) || key[k] != 0) __builtin_trap();
    velto::LegacyText::recovered(text);
    velto::Charset::matchExtension(text.c_str(), "*.iso;*.CUE;*");
    return 0;
}
