#pragma once
// Text encodings of the player: wide text for drawing, UTF-8 for storage,
// legacy code pages for old CUE sheets, disc texts and tags, plus the pinyin
// sort keys that let Chinese titles sort among Latin ones.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/charset/CodePages.h"
#include "library/charset/WideText.h"

namespace velto {

class Charset {
  public:
    static constexpr int kCodePageUtf8 = 65001;
    static constexpr int kCodePageCurrent = 0;
    static constexpr int kSortKeyBytes = 1024;

    Charset() = delete;

    // Conversions. Each returns the number of units written, not counting
    // the terminating 0 that is always written when capacity > 0, so at most
    // capacity - 1 units of text come out.
    //
    // UTF-8 when codePage is 65001, otherwise the current language's code page.
    static int decodeText(int codePage, const char* bytes, int count, WideChar* out, int capacity);
    // With the code page of languageId (loaded once, kept read-only).
    static int decodeTempText(int languageId, const char* bytes, int count, WideChar* out, int capacity);
    // Only 65001 is supported; any other code page writes nothing and returns 0.
    static int encodeUtf8(int codePage, const WideChar* text, char* out, int capacity);

    // Tests over zero-terminated text, and over counted bytes.
    static int isUtf8(const char* bytes);
    static int isUtf8(const char* bytes, size_t count);
    static int is_GB2312(const char* bytes);
    static int is_GB2312(const char* bytes, size_t count);
    static int isBig5(const char* bytes);
    static int isBig5(const char* bytes, size_t count);

    // The pinyin transform; stops at capacity (a long Chinese title grows
    // several-fold) and always terminates when capacity > 0.
    static int makeSortKey(const WideChar* text, WideChar* out, int capacity);
    // UTF-8 in, UTF-8 key out (capacity in bytes, 1024 in the library);
    // returns the key's byte length.
    static int sortKeyUtf8(const char* text, char* out, int capacity = kSortKeyBytes);

    // Wide-text helpers. Copy and concat never write past capacity and
    // return the resulting length.
    static int wideLength(const WideChar* text);
    static int wideCopy(WideChar* out, const WideChar* text, int capacity);
    static int wideConcat(WideChar* out, const WideChar* text, int capacity);
    // Difference of the first differing code points, 0 when equal.
    static int wideCompare(const WideChar* a, const WideChar* b);
    // The same after mapping A to Z onto a to z.
    static int wideCompareNoCase(const WideChar* a, const WideChar* b);

    // 1 when the last path component's extension equals one of the patterns
    // ("*.iso", or several joined by ';'), ignoring ASCII case; "*" or "*.*"
    // match everything.
    static int matchExtension(const WideChar* fileName, const WideChar* patterns);
    static int matchExtension(const char* fileName, const char* patterns);

    // Convenience forms for C++ callers (tools, the scanner).
    static std::u32string decodeUtf8(std::string_view bytes);
    static std::string encodeUtf8(std::u32string_view text);
    // Legacy bytes of languageId's code page (as decodeTempText) to UTF-8.
    static std::string tempCodePageToUtf8(int languageId, std::string_view bytes);
    // Current language's code page to UTF-8.
    static std::string codePageToUtf8(std::string_view bytes);
};

}  // namespace velto
