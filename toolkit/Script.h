#pragma once
// Script classes of characters: the font choice uses them, and so do the
// sort keys and the language guesses of other modules.
#include <cstdint>

namespace velto {

enum Script {
    SCRIPT_OTHER = -1,
    SCRIPT_ASCII = 0,
    SCRIPT_CJK = 1,
    SCRIPT_KANA = 3,
    SCRIPT_HANGUL = 4,
    SCRIPT_THAI = 5,
    SCRIPT_CYRILLIC = 6,
    SCRIPT_LATIN_EXTENDED = 7,
};

constexpr bool inRange(uint32_t c, uint32_t lo, uint32_t hi) {
    return c >= lo && c <= hi;
}

constexpr bool isHangul(uint32_t c) {
    return inRange(c, 0x1100, 0x11FF) || inRange(c, 0x3130, 0x318F) || inRange(c, 0xAC00, 0xD7AF);
}
constexpr bool isThai(uint32_t c) {
    return inRange(c, 0x0E00, 0x0E7F);
}
constexpr bool isHebrew(uint32_t c) {
    return inRange(c, 0x0590, 0x05FF);
}
// Thai marks drawn over or under the previous letter, taking no advance.
constexpr bool isThaiCombining(uint32_t c) {
    return c == 0x0E31 || inRange(c, 0x0E34, 0x0E3A) || inRange(c, 0x0E47, 0x0E4E);
}

constexpr int scriptOf(uint32_t c) {
    if (c <= 0x7F) return SCRIPT_ASCII;
    if (inRange(c, 0x2E80, 0x2FDF) || inRange(c, 0x3100, 0x312F) || inRange(c, 0x3400, 0x4DBF) ||
        inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0xF900, 0xFAFF))
        return SCRIPT_CJK;
    if (inRange(c, 0x3040, 0x30FF) || inRange(c, 0x31F0, 0x31FF)) return SCRIPT_KANA;
    if (isHangul(c)) return SCRIPT_HANGUL;
    if (isThai(c)) return SCRIPT_THAI;
    if (inRange(c, 0x0400, 0x052F)) return SCRIPT_CYRILLIC;
    if (inRange(c, 0x0080, 0x02AF) || inRange(c, 0x1E00, 0x1EFF)) return SCRIPT_LATIN_EXTENDED;
    return SCRIPT_OTHER;
}

// The face a character is drawn with: 1 for Hangul, 2 for Thai, else 0.
constexpr int faceForChar(uint32_t c) {
    return isHangul(c) ? 1 : isThai(c) ? 2 : 0;
}

}  // namespace velto
