#pragma once
// The gallery's text check: the canvas's text record (one line per text
// laid out, see toolkit/TextRecord.h) read back and judged against the
// device image's string table. A missing glyph is a fault in any text; a
// cut, a hidden text or a word broken by the box width only where the
// string table says the string must fit its box (titles and file names
// from the library may end in dots).
#include <string>
#include <vector>

#include "image/lib/Manifest.h"
#include "image/lib/StringSource.h"

namespace velto::gallery {

struct TextRecord {
    long long micros = 0;
    bool placed = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    int flags = 0;
    int fontSize = 0;
    int stringId = -1;
    int faces = 0;
    std::vector<char32_t> missing;
    std::string cut;  // none, ellipsis, lines, hidden, overflow, chars
    std::vector<int> breaks;
    std::u32string text;
};

// One line of the record; false (and a reason) when it is malformed.
bool parseRecordLine(const std::string& line, TextRecord& out, std::string& error);

// What the string table knows: per language the texts, per id the boxes.
class StringTable {
  public:
    bool load(const std::string& manifestDir, const std::string& stringsDir, std::string& error);
    // The id a record's text came from in the language (its own id when the
    // canvas drew it by id), or -1 for a text not in the table.
    int identify(const TextRecord& r, int language) const;
    // Whether the screens must show the whole string.
    bool mustFit(int id) const;
    const image::Manifest& manifest() const { return mManifest; }

  private:
    image::Manifest mManifest;
    std::vector<image::StringMap> mTexts;
};

// Every fault of one record drawn in the language: empty when it is good.
std::vector<std::string> judge(const TextRecord& r, int language, const StringTable& table);

std::string utf8(const std::u32string& text);

}  // namespace velto::gallery
