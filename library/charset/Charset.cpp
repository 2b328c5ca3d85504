/*
 * Converts text between byte encodings and WideChar, judges which encoding a byte text is likely
 * to be in, builds pinyin sort keys and handles zero-terminated wide strings. Table-based decoding
 * goes through decodeWithTable with a table fetched from CodePages, while UTF-8 is read by
 * decodeUtf8Into and written by appendUtf8. Functions that fill a caller's buffer take a capacity
 * that includes the terminator, end the text with 0 and return its length without it. The
 * detectors only give an answer; nothing here remembers it, so the caller picks the matching
 * decoder.
 */
#include "library/charset/Charset.h"

#include <cstring>
#include <vector>

#include "library/charset/TableDecode.h"
#include "runtime/Log.h"

namespace velto {

namespace charset_detail {

// Decodes until the input ends or one slot is left for the terminator. Bytes without a character
// are dropped and counted in unmapped, so the output may be shorter than the input. Without a
// table only ASCII gets through.
TableDecodeResult decodeWithTable(const CodePageTable* table, const unsigned char* bytes, size_t count,
                                  WideChar* out, int capacity) {
    TableDecodeResult r;
    if (!out || capacity <= 0) return r;
    const int limit = capacity - 1;
    size_t i = 0;
    while (i < count && r.written < limit) {
        unsigned char b = bytes[i];
        uint16_t c;
        if (!table) {
            c = b < 0x80 ? b : 0;
            ++i;
        } else if (table->isLead(b)) {
            // A lead byte at the very end has no trail to look up. It is reported through cutLead
            // rather than unmapped, so a character cut in half can be told from one the table
            // lacks.
            if (i + 1 >= count) {
                r.cutLead = true;
                break;
            }
            c = table->pair(b, bytes[i + 1]);
            // Both bytes are consumed even when the pair has no character, so the trail is not
            // decoded again as a byte of its own.
            i += 2;
        } else {
            c = table->single(b);
            ++i;
        }
        // 0 is both "no character" in the tables and the terminator of wide
        // text, so it never goes into the output.
        if (c == 0 || c == CodePageTable::kLeadByte) {
            // A zero byte in the input is dropped as well, but does not count as unmapped.
            if (b != 0) ++r.unmapped;
            continue;
        }
        out[r.written++] = c;
    }
    // The loop keeps written at or below capacity - 1, so this store is within the buffer.
    out[r.written] = 0;
    return r;
}

// Accepts values up to 0x7FFFFFFF, using the older five- and six-byte forms above 0x1FFFFF, and
// does not reject surrogates. For a larger value it returns false and leaves out unchanged.
bool appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return true;
    }
    int len;
    if (c < 0x800)
        len = 2;
    else if (c < 0x10000)
        len = 3;
    else if (c < 0x200000)
        len = 4;
    else if (c < 0x4000000)
        len = 5;
    else if (c <= 0x7FFFFFFF)
        len = 6;
    else
        return false;
    static const unsigned char kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    char buffer[6];
    // Trail bytes are filled from the back, six bits at a time, and what remains goes into the
    // lead byte. For U+20AC the length is 3: the loop stores 0xAC, then 0x82, and the remaining 2
    // gives the lead 0xE2.
    for (int k = len - 1; k > 0; --k) {
        buffer[k] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    buffer[0] = static_cast<char>(kLeadMark[len] | c);
    out.append(buffer, len);
    return true;
}

}  // namespace charset_detail

namespace {

// RFC 2279 decoding of one sequence at bytes[i]; returns its length, or 0
// when it is not decodable (the caller then skips one byte).
int decodeUtf8Sequence(const unsigned char* bytes, size_t count, size_t i, char32_t& value) {
    // Entry k of the three tables belongs to sequences of k + 1 bytes.
    static const unsigned char kMask[6] = {0x80, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    static const unsigned char kLead[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    static const char32_t kMin[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    unsigned char b = bytes[i];
    int len = 0;
    for (int k = 0; k < 6; ++k) {
        if ((b & kMask[k]) == kLead[k]) {
            len = k + 1;
            break;
        }
    }
    if (len == 0 || i + len > count) return 0;
    // Inverting the mask leaves only the payload bits of the lead byte.
    char32_t v = b & static_cast<unsigned char>(~kMask[len - 1]);
    for (int k = 1; k < len; ++k) {
        unsigned char t = bytes[i + k];
        if ((t & 0xC0) != 0x80) return 0;
        v = (v << 6) | (t & 0x3F);
    }
    // Rejects overlong forms: C1 81 decodes to 0x41, below the two-byte minimum of 0x80.
    if (v < kMin[len - 1]) return 0;
    value = v;
    return len;
}

// An undecodable byte is skipped and decoding resumes at the next one, so 'A', 0xFF, 'B' gives
// "AB". A character takes at least one byte, so a capacity of count + 1 is enough for any input.
int decodeUtf8Into(const unsigned char* bytes, size_t count, WideChar* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    const int limit = capacity - 1;
    int n = 0;
    size_t i = 0;
    while (i < count && n < limit) {
        char32_t v;
        int len = decodeUtf8Sequence(bytes, count, i, v);
        if (len == 0) {
            ++i;
            continue;
        }
        i += len;
        // A decoded zero would end the text early for readers of the output, so it is left out.
        if (v != 0) out[n++] = v;
    }
    out[n] = 0;
    return n;
}

size_t boundedLength(const char* text) {
    return text ? std::strlen(text) : 0;
}

// Folds A to Z only; other characters, accented letters included, come back unchanged.
template <typename Char>
Char lowerAscii(Char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// The extension of the last component of a file name: the part after its
// last '.'; has = false when there is no '.'.
template <typename Char>
void extensionOf(const Char* name, const Char*& begin, const Char*& end, bool& has) {
    const Char* component = name;
    const Char* dot = nullptr;
    const Char* p = name;
    for (; *p; ++p) {
        if (*p == '/') {
            component = p + 1;
            // A dot in a directory name does not count: "a.b/c" has no extension.
            dot = nullptr;
        } else if (*p == '.') {
            dot = p;
        }
    }
    (void)component;
    has = dot != nullptr;
    // Without a dot, begin and end both point at the terminator. "name." also gives an empty
    // range, but with has set to true.
    begin = dot ? dot + 1 : p;
    end = p;
}

// The patterns form a list separated by ';', and only the part after a pattern's last '.' is
// compared, ignoring ASCII case. "*.MP3;*.ogg" and plain "mp3" both match "x.mp3"; whatever stands
// before the dot is not checked.
template <typename Char>
int matchExtensionT(const Char* fileName, const Char* patterns) {
    if (!fileName || !patterns) return 0;
    const Char *extBegin, *extEnd;
    bool hasExt;
    extensionOf(fileName, extBegin, extEnd, hasExt);
    const Char* p = patterns;
    while (*p) {
        const Char* patEnd = p;
        while (*patEnd && *patEnd != ';') ++patEnd;
        const Char* patExt = p;
        for (const Char* q = p; q < patEnd; ++q) {
            if (*q == '.') patExt = q + 1;
        }
        size_t patLen = static_cast<size_t>(patEnd - patExt);
        // "*" and "*.*" match any name, even one without an extension.
        if (patLen == 1 && *patExt == '*') return 1;
        if (hasExt && patLen > 0 && patLen == static_cast<size_t>(extEnd - extBegin)) {
            bool same = true;
            for (size_t k = 0; k < patLen && same; ++k) {
                same = lowerAscii(patExt[k]) == lowerAscii(extBegin[k]);
            }
            if (same) return 1;
        }
        // Steps over the ';' but stays on the terminator, so the outer loop ends there instead of
        // reading past the text.
        p = *patEnd ? patEnd + 1 : patEnd;
    }
    return 0;
}

}  // namespace

// Any code page other than UTF-8 is decoded with the current table; the number itself does not
// select one. Missing or empty input still leaves a terminated empty text in out.
int Charset::decodeText(int codePage, const char* bytes, int count, WideChar* out, int capacity) {
    if (!bytes || count <= 0) {
        if (out && capacity > 0) out[0] = 0;
        return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (codePage == kCodePageUtf8) return decodeUtf8Into(b, static_cast<size_t>(count), out, capacity);
    // The local handle is kept for the whole decode because decodeWithTable gets only a raw
    // pointer.
    auto table = CodePages::current();
    return charset_detail::decodeWithTable(table.get(), b, static_cast<size_t>(count), out, capacity).written;
}

int Charset::decodeTempText(int languageId, const char* bytes, int count, WideChar* out, int capacity) {
    auto table = CodePages::temporary(languageId);
    if (!bytes || count <= 0) {
        if (out && capacity > 0) out[0] = 0;
        return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return charset_detail::decodeWithTable(table.get(), b, static_cast<size_t>(count), out, capacity).written;
}

// Only UTF-8 is produced; for another code page the result is an empty text and 0. Each character
// is written whole or not at all, so truncation cannot split a sequence.
int Charset::encodeUtf8(int codePage, const WideChar* text, char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    out[0] = 0;
    if (codePage != kCodePageUtf8 || !text) return 0;
    const int limit = capacity - 1;
    int n = 0;
    std::string one;
    for (const WideChar* p = text; *p; ++p) {
        one.clear();
        if (!charset_detail::appendUtf8(one, *p)) continue;
        // A character that does not fit is skipped; a shorter one after it may.
        if (n + static_cast<int>(one.size()) > limit) continue;
        std::memcpy(out + n, one.data(), one.size());
        n += static_cast<int>(one.size());
    }
    out[n] = 0;
    return n;
}

int Charset::isUtf8(const char* bytes) {
    return isUtf8(bytes, boundedLength(bytes));
}

// The decision "is this UTF-8" follows RFC 3629: a text with overlong
// forms, surrogates or values past U+10FFFF is not UTF-8, so a caller that
// keeps UTF-8 "as read" never stores such bytes. Decoding stays lenient.
int Charset::isUtf8(const char* bytes, size_t count) {
    if (!bytes) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Pure ASCII returns 0, so a 0 does not mean the bytes are invalid UTF-8. A 1 needs at least
    // one multi-byte sequence and no faulty one.
    bool sawMultiByte = false;
    size_t i = 0;
    while (i < count) {
        unsigned char lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        // 0xC0 and 0xC1 could only begin overlong forms, 0x80 to 0xBF are trail bytes, and leads
        // above 0xF4 go past U+10FFFF, so all of them end in the final branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3;
            // The narrowed second byte excludes what the lead alone cannot: E0 80 would be
            // overlong, and ED A0 would start the surrogates at U+D800.
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            return 0;
        }
        // Checked before the trail bytes are read. Since i is below count, the subtraction cannot
        // wrap.
        if (count - i < static_cast<size_t>(len)) return 0;
        if (b[i + 1] < lo || b[i + 1] > hi) return 0;
        for (int k = 2; k < len; ++k)
            if ((b[i + k] & 0xC0) != 0x80) return 0;
        sawMultiByte = true;
        i += static_cast<size_t>(len);
    }
    return sawMultiByte ? 1 : 0;
}

namespace {

struct PairCount {
    int hits = 0;
    int misses = 0;
};

// Walks the text as a legacy double-byte encoding would: ASCII bytes alone,
// every other byte as the lead of a pair (a missing trail reads as 0).
template <typename PairOk>
PairCount countPairs(const char* bytes, size_t count, PairOk pairOk) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    PairCount c;
    size_t i = 0;
    while (i < count) {
        unsigned char lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Both detectors refuse a trail of 0, so a lead at the end of the text counts as a miss.
        unsigned char trail = i + 1 < count ? b[i + 1] : 0;
        if (pairOk(lead, trail))
            ++c.hits;
        else
            ++c.misses;
        i += 2;
    }
    return c;
}

}  // namespace

int Charset::is_GB2312(const char* bytes) {
    return is_GB2312(bytes, boundedLength(bytes));
}

// Counts pairs whose lead and trail fall in the accepted ranges and requires more than 80 percent
// of them, in whole numbers. 4 hits and 1 miss give exactly 80 and are refused; 5 hits and 1 miss
// give 83 and pass.
int Charset::is_GB2312(const char* bytes, size_t count) {
    if (!bytes) return 0;
    PairCount c = countPairs(bytes, count, [](unsigned char lead, unsigned char trail) {
        bool leadOk = lead == 0xA4 || lead == 0xA5 || (lead >= 0xB0 && lead <= 0xF7);
        return leadOk && trail >= 0xA1 && trail <= 0xFE;
    });
    // A text without pairs, such as pure ASCII, would otherwise divide by zero below.
    if (c.hits == 0) {
        VLOGD("%d %d\n", c.hits, c.misses);
        return 0;
    }
    return c.hits * 100 / (c.hits + c.misses) > 80 ? 1 : 0;
}

int Charset::isBig5(const char* bytes) {
    return isBig5(bytes, boundedLength(bytes));
}

// The ranges overlap with those of is_GB2312: the pair B0 A1 counts as a hit in both. Both may
// return 1 for one text, so the order in which a caller asks matters.
int Charset::isBig5(const char* bytes, size_t count) {
    if (!bytes) return 0;
    PairCount c = countPairs(bytes, count, [](unsigned char lead, unsigned char trail) {
        if (lead <= 0xA0 || lead >= 0xFA) return false;
        return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
    });
    VLOGD("big5_yes=%d big5_no=%d\n", c.hits, c.misses);
    if (c.hits == 0) return 0;
    if (c.misses == 0) return 1;
    // The percentage is rounded down: 10 hits and 1 miss give 90 and are refused, 11 hits and 1
    // miss give 91 and pass.
    return c.hits * 100 / (c.hits + c.misses) > 90 ? 1 : 0;
}

// Characters covered by the pinyin table are replaced by their spelling and the rest are copied.
// If a covered character is spelled "zhong", 'A' followed by it becomes "A zhong".
int Charset::makeSortKey(const WideChar* text, WideChar* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    const int limit = capacity - 1;
    int n = 0;
    if (text) {
        auto pinyin = CodePages::pinyin();
        for (const WideChar* p = text; *p && n < limit; ++p) {
            WideChar c = *p;
            if (PinyinTable::covers(c)) {
                // Without a table or a spelling the character adds nothing to the key.
                std::string_view spelling = pinyin ? pinyin->spelling(c) : std::string_view();
                for (unsigned char s : spelling) {
                    if (n >= limit) break;
                    out[n++] = s;
                }
                continue;
            }
            out[n++] = c;
            // Separates a copied character from the spelling after it. Reading p[1] is within the
            // text because *p is not the terminator. No space goes between two spellings.
            if (PinyinTable::covers(p[1]) && n < limit) out[n++] = U' ';
        }
    }
    out[n] = 0;
    return n;
}

int Charset::sortKeyUtf8(const char* text, char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    size_t length = boundedLength(text);
    // One unit per byte plus the terminator holds any decoded text.
    std::vector<WideChar> wide(length + 1);
    decodeText(kCodePageUtf8, text, static_cast<int>(length), wide.data(), static_cast<int>(wide.size()));
    // Every key unit takes at least one byte, so a key longer than the byte
    // capacity could never be written anyway.
    std::vector<WideChar> key(static_cast<size_t>(capacity));
    makeSortKey(wide.data(), key.data(), capacity);
    return encodeUtf8(kCodePageUtf8, key.data(), out, capacity);
}

int Charset::wideLength(const WideChar* text) {
    if (!text) return 0;
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// Text that does not fit is cut at capacity - 1 units; a null text gives an empty copy.
int Charset::wideCopy(WideChar* out, const WideChar* text, int capacity) {
    if (!out || capacity <= 0) return 0;
    int n = 0;
    if (text) {
        while (text[n] && n < capacity - 1) {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = 0;
    return n;
}

// Returns the total length, not the number of units added. With capacity 6, "abc" plus "xyz"
// leaves room for two more units, giving "abcxy" and 5.
int Charset::wideConcat(WideChar* out, const WideChar* text, int capacity) {
    if (!out || capacity <= 0) return 0;
    int n = 0;
    while (n < capacity - 1 && out[n]) ++n;
    if (n == capacity - 1) {
        out[n] = 0;
        return n;
    }
    return n + wideCopy(out + n, text, capacity - n);
}

// Null compares as an empty text. The sign gives the order by code value, and 0 means equal.
int Charset::wideCompare(const WideChar* a, const WideChar* b) {
    static const WideChar kEmpty[1] = {0};
    if (!a) a = kEmpty;
    if (!b) b = kEmpty;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// As wideCompare, but both sides are folded with lowerAscii, so letters outside A to Z still
// differ by case.
int Charset::wideCompareNoCase(const WideChar* a, const WideChar* b) {
    static const WideChar kEmpty[1] = {0};
    if (!a) a = kEmpty;
    if (!b) b = kEmpty;
    while (*a && lowerAscii(*a) == lowerAscii(*b)) {
        ++a;
        ++b;
    }
    return static_cast<int>(lowerAscii(*a)) - static_cast<int>(lowerAscii(*b));
}

int Charset::matchExtension(const WideChar* fileName, const WideChar* patterns) {
    return matchExtensionT(fileName, patterns);
}

int Charset::matchExtension(const char* fileName, const char* patterns) {
    return matchExtensionT(fileName, patterns);
}

std::u32string Charset::decodeUtf8(std::string_view bytes) {
    // Sized for the largest possible result and the terminator, then shrunk to the length actually
    // decoded.
    std::u32string out(bytes.size() + 1, U'\0');
    int n = decodeUtf8Into(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data(),
                           static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Charset::encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Zeros are dropped, as in decoding, and a value appendUtf8 refuses adds nothing.
        if (c != 0) charset_detail::appendUtf8(out, c);
    }
    return out;
}

namespace {
// A table character uses at least one byte, so the wide buffer cannot run out. Only r.written is
// used: unmapped bytes and a cut lead are missing from the result without notice to the caller.
std::string tableToUtf8(const CodePageTable* table, std::string_view bytes) {
    std::u32string wide(bytes.size() + 1, U'\0');
    auto r = charset_detail::decodeWithTable(table, reinterpret_cast<const unsigned char*>(bytes.data()),
                                             bytes.size(), wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(r.written));
    return Charset::encodeUtf8(wide);
}
}  // namespace

std::string Charset::tempCodePageToUtf8(int languageId, std::string_view bytes) {
    auto table = CodePages::temporary(languageId);
    return tableToUtf8(table.get(), bytes);
}

std::string Charset::codePageToUtf8(std::string_view bytes) {
    auto table = CodePages::current();
    return tableToUtf8(table.get(), bytes);
}

}  // namespace velto
