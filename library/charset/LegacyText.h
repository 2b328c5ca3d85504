#pragma once
// Recovery of legacy-encoded tag texts. Old taggers wrote GBK, Big5,
// Shift-JIS or CP1251 bytes into ID3 frames that declare Latin-1; FFmpeg then
// widens every byte to a Latin-1 character, so "周杰伦" arrives as "ÖÜ½ÜÂ×".
// The recovery undoes that only on strong evidence: genuine Latin-1 titles
// ("Björk", "El león", "Ça plane pour moi") must stay exactly as they are.
#include <string>
#include <string_view>

namespace velto {

class LegacyText {
  public:
    LegacyText() = delete;

    // 1 and the recovered UTF-8 in out when utf8 is the Latin-1 reading of
    // bytes that are really UTF-8, the current language's double-byte code
    // page (CP1251 when the language is Russian), or pass the GB2312 or Big5
    // test; 0 with out untouched otherwise.
    static int recoverLatin1Mojibake(std::string_view utf8, std::string& out);

    // The recovered text, or the input as it was.
    static std::string recovered(std::string_view utf8);

    // Text whose bytes arrive as they were stored (ID3v1 fields, file names)
    // as UTF-8: kept when it already is UTF-8, else decoded by the same
    // strict legacy tests as the recovery, else read as Latin-1. The result
    // is always well-formed UTF-8.
    static std::string textFromBytes(std::string_view bytes);

    // The legacy tests over raw bytes that are not UTF-8: 1 and the UTF-8
    // text in out when one fits, 0 with out untouched otherwise.
    static int decodeLegacyBytes(const std::string& bytes, std::string& out);
};

}  // namespace velto
