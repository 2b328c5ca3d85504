/*
 * Builds a code page table by putting questions to iconv: first about each of the 256 single
 * bytes, then, for a byte that iconv calls incomplete, about that byte followed by each possible
 * second byte. One converter serves all the questions and is reset before each, so no answer
 * depends on the one before.
 */
#include "image/gen/CodePageTable.h"

#include <iconv.h>
#include <cerrno>

namespace velto::image {

std::u32string iconvDecode(void* handle, const unsigned char* bytes, size_t count, bool* incomplete) {
    auto cd = static_cast<iconv_t>(handle);
    // Returns the converter to its initial state; a shift left over from the previous sequence
    // would change this result.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char32_t out[8];
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    size_t inLeft = count;
    char* o = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    // EINVAL means the input ended inside a sequence, which marks a lead byte; an invalid sequence
    // sets a different errno. It is read before another call can change it.
    if (incomplete) *incomplete = r == static_cast<size_t>(-1) && errno == EINVAL;
    if (r == static_cast<size_t>(-1) || inLeft) return {};
    // Flush any state a stateful converter still holds.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    // iconv lowers outLeft as it writes: one character leaves 28 of 32 bytes, and 4 / 4 gives
    // length 1.
    return std::u32string(out, (sizeof out - outLeft) / 4);
}

bool buildCodePage(const std::string& encoding, std::vector<uint16_t>& table) {
    iconv_t cd = iconv_open("UTF-32LE", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    table.assign(kCodePageEntries, 0);
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        bool incomplete = false;
        std::u32string one = iconvDecode(cd, &byte, 1, &incomplete);
        // A byte that decodes to 0xFFFE itself is refused, as the table could not tell it from a
        // lead mark.
        if (one.size() == 1 && one[0] <= 0xFFFF && one[0] != kLeadByte) {
            table[b] = static_cast<uint16_t>(one[0]);
            continue;
        }
        if (!incomplete) {
            table[b] = kUnmapped;
            continue;
        }
        table[b] = kLeadByte;
        for (int t = 0; t < 256; ++t) {
            unsigned char pair[2] = {byte, static_cast<unsigned char>(t)};
            std::u32string two = iconvDecode(cd, pair, 2, nullptr);
            // A sequence that needs two characters (a few HKSCS-style
            // combinations) or lies outside 16 bits cannot be held here.
            bool held = two.size() == 1 && two[0] <= 0xFFFF && two[0] != kLeadByte;
            // Lead 0x81 with trail 0x40 lands at 256 + 33024 + 64 = 33344; the last pair lands at
            // 65791, the last entry.
            table[256 + b * 256 + t] = held ? static_cast<uint16_t>(two[0]) : kUnmapped;
        }
    }
    iconv_close(cd);
    return true;
}

}  // namespace velto::image
