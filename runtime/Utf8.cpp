/*
 * Converts between code points and UTF-8 bytes. decodeUtf8 has utf8SequenceLength validate each
 * sequence, then extracts the value without repeating the checks and advances by the returned
 * length; a length of 0 ends the decoding.
 */
#include "runtime/Utf8.h"

namespace velto {

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC splits into 0x2, 0x02 and 0x2C, giving the bytes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int utf8SequenceLength(const unsigned char* p, size_t available) {
    if (available == 0) return 0;
    unsigned c = p[0];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || static_cast<size_t>(len) > available) return 0;
    // The mask drops the length bits: for three bytes 0x7F >> 3 is 0x0F, so a lead byte E2
    // contributes 2.
    char32_t v = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[k] & 0x3F);
    }
    // Smallest value allowed for each length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return len;
}

bool decodeUtf8(const std::string& bytes, std::u32string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        int len = utf8SequenceLength(p + i, n - i);
        if (!len) return false;
        char32_t v = len == 1 ? p[i] : p[i] & (0x7F >> len);
        for (int k = 1; k < len; ++k) v = (v << 6) | (p[i + k] & 0x3F);
        out.push_back(v);
        i += len;
    }
    return true;
}

}  // namespace velto
