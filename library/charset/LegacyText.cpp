#include "library/charset/LegacyText.h"

#include <vector>

#include "library/charset/Charset.h"
#include "library/charset/TableDecode.h"

namespace velto {

namespace {

constexpr int kLanguageRussian = 6;
constexpr int kLanguageGb2312 = 1;
constexpr int kLanguageBig5 = 2;

// Russian tags are written in CP1251 whatever the device's own Russian code
// page file holds, so that single-byte page is carried here.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

bool isAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The bytes behind a Latin-1 reading: false when a character is above
// U+00FF (then the text did not come from a Latin-1 frame).
bool latin1Bytes(std::string_view utf8, std::string& bytes) {
    std::u32string wide = Charset::decodeUtf8(utf8);
    bytes.clear();
    for (char32_t c : wide) {
        if (c > 0xFF) return false;
        bytes.push_back(static_cast<char>(c));
    }
    return true;
}

bool hasHighByte(const std::string& bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) return true;
    }
    return false;
}

// Well-formed UTF-8 in the modern sense: no overlong forms, nothing above
// U+10FFFF, no surrogates.
bool strictUtf8(const std::string& bytes) {
    if (!Charset::isUtf8(bytes.data(), bytes.size())) return false;
    std::u32string wide = Charset::decodeUtf8(bytes);
    for (char32_t c : wide) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    return Charset::encodeUtf8(wide) == bytes;
}

// What real Latin-1 titles look like: accented letters (0xC0..0xFF but the
// signs x and ÷), at most two in a row, each group touching an ASCII letter.
// Legacy double-byte text instead has long runs of high bytes, control
// codes 0x80..0x9F, or lone pairs standing between blanks.
bool looksLikeLatin1Words(const std::string& bytes) {
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < n && static_cast<unsigned char>(bytes[i]) >= 0x80) {
            auto h = static_cast<unsigned char>(bytes[i]);
            if (h < 0xC0 || h == 0xD7 || h == 0xF7) return false;
            ++i;
        }
        if (i - start > 2) return false;
        bool before = start > 0 && isAsciiLetter(static_cast<unsigned char>(bytes[start - 1]));
        bool after = i < n && isAsciiLetter(static_cast<unsigned char>(bytes[i]));
        if (!before && !after) return false;
    }
    return true;
}

// Decodes with a double-byte table, accepting only a reading where every
// high byte is part of a mapped pair, at least one pair has a trail that is
// not a letter (an accented letter before a Latin one looks like a pair with
// a letter trail), and no pair with a letter as trail is glued to a Latin word.
bool decodeDoubleByteStrictly(const CodePageTable* table, const std::string& bytes, std::string& out) {
    if (!table) return false;
    const size_t n = bytes.size();
    std::u32string wide;
    bool strongPair = false;
    bool afterLatinLetter = false;  // the previous character was an ASCII letter
    size_t i = 0;
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            wide.push_back(b);
            afterLatinLetter = isAsciiLetter(b);
            ++i;
            continue;
        }
        if (!table->isLead(b) || i + 1 >= n) return false;  // high singles (half-width kana) are too weak
        auto t = static_cast<unsigned char>(bytes[i + 1]);
        uint16_t c = table->pair(b, t);
        if (c == 0 || c == CodePageTable::kLeadByte) return false;
        // A high trail, or a sign such as a backslash or '@', never follows an
        // accented letter in Latin text; a letter trail easily does.
        if (t >= 0x80 || !isAsciiLetter(t))
            strongPair = true;
        else if (isAsciiLetter(t) && afterLatinLetter)
            return false;
        afterLatinLetter = false;
        wide.push_back(c);
        i += 2;
    }
    if (!strongPair) return false;
    out = Charset::encodeUtf8(wide);
    return true;
}

bool isCyrillic(char32_t c) {
    return c >= 0x0400 && c <= 0x04FF;
}

bool decodeCp1251Strictly(const std::string& bytes, std::string& out) {
    const size_t n = bytes.size();
    std::u32string wide;
    bool cyrillic = false;
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            wide.push_back(b);
            continue;
        }
        char32_t c = kCp1251High[b - 0x80];
        if (c == 0) return false;
        // A Cyrillic letter inside a Latin word means the bytes were Latin-1.
        bool before = i > 0 && isAsciiLetter(static_cast<unsigned char>(bytes[i - 1]));
        bool after = i + 1 < n && isAsciiLetter(static_cast<unsigned char>(bytes[i + 1]));
        if (before || after) return false;
        cyrillic = cyrillic || isCyrillic(c);
        wide.push_back(c);
    }
    if (!cyrillic) return false;
    out = Charset::encodeUtf8(wide);
    return true;
}

bool isDoubleByteLanguage(int language) {
    return language >= 0 && language <= 4;
}

}  // namespace

int LegacyText::recoverLatin1Mojibake(std::string_view utf8, std::string& out) {
    std::string bytes;
    if (!latin1Bytes(utf8, bytes) || !hasHighByte(bytes)) return 0;
    if (strictUtf8(bytes)) {
        out = bytes;
        return 1;
    }
    return decodeLegacyBytes(bytes, out);
}

std::string LegacyText::textFromBytes(std::string_view raw) {
    std::string bytes(raw);
    if (!hasHighByte(bytes) || strictUtf8(bytes)) return bytes;
    std::string out;
    if (decodeLegacyBytes(bytes, out)) return out;
    // Every byte stands for itself: Latin-1, which any byte string is.
    std::u32string wide(bytes.begin(), bytes.end());
    for (char32_t& c : wide) c &= 0xFF;
    return Charset::encodeUtf8(wide);
}

int LegacyText::decodeLegacyBytes(const std::string& bytes, std::string& out) {
    if (looksLikeLatin1Words(bytes)) return 0;

    std::string text;
    int language = CodePages::currentLanguage();
    if (language == kLanguageRussian) {
        if (decodeCp1251Strictly(bytes, text)) {
            out = std::move(text);
            return 1;
        }
    } else if (isDoubleByteLanguage(language)) {
        auto current = CodePages::current();
        if (decodeDoubleByteStrictly(current.get(), bytes, text)) {
            out = std::move(text);
            return 1;
        }
    }
    if (Charset::is_GB2312(bytes.data(), bytes.size())) {
        auto table = CodePages::temporary(kLanguageGb2312);
        if (decodeDoubleByteStrictly(table.get(), bytes, text)) {
            out = std::move(text);
            return 1;
        }
    }
    if (Charset::isBig5(bytes.data(), bytes.size())) {
        auto table = CodePages::temporary(kLanguageBig5);
        if (decodeDoubleByteStrictly(table.get(), bytes, text)) {
            out = std::move(text);
            return 1;
        }
    }
    return 0;
}

std::string LegacyText::recovered(std::string_view utf8) {
    std::string out;
    if (recoverLatin1Mojibake(utf8, out)) return out;
    return std::string(utf8);
}

}  // namespace velto
