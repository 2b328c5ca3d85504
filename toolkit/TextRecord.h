#pragma once
// A debug record of every text the canvas lays out, so the screenshot
// gallery can tell a missing glyph or a cut caption from a good one
// without reading pixels. Off unless the environment variable
// VELTO_TEXT_RECORD names a file when the first text is drawn; while off
// the canvas pays one flag test per text.
//
// One line per text, fields separated by tabs:
//   microseconds  rect|at  left,top,right,bottom  flags  size  string-id
//   faces  missing  cut  breaks  text
// faces is a bit set of the faces the characters asked for (1 main,
// 2 Hangul, 4 Thai); missing the characters without a glyph (U+XXXX,
// comma-separated, '-' for none); cut one of none, ellipsis (shortened
// with dots), lines (lines dropped), hidden (the box is lower than a line),
// overflow (one line wider than its box, no dots), chars (longer than a
// line holds); breaks the character offsets where the box width ended a
// line ('-' for none); text in UTF-8 with \\, \t and \n escaped.
#include <cstdint>

#include "toolkit/Geometry.h"

namespace velto {

class Font;

enum class TextCut { None, Ellipsis, Lines, Hidden, Overflow, Chars };

struct TextRecordEntry {
    const char32_t* text = nullptr;
    int length = 0;
    Rect rect;            // screen coordinates
    bool placed = false;  // drawn at a point, not laid out in a rectangle
    int flags = 0;
    const Font* font = nullptr;  // the glyphs are looked up at its size
    int stringId = -1;           // the resource string, when drawn by id
    TextCut cut = TextCut::None;
    const int* breaks = nullptr;  // offsets into text where the width ended a line
    int breakCount = 0;
};

namespace textrecord {

// Whether recording is on (decided once, from the environment).
bool enabled();
// Writes one entry; checks every character's glyph at the given size.
void write(const TextRecordEntry& entry);
// Tests switch recording to a file of their own (empty path: off).
void setFile(const char* path);

// The resource string the next drawText on this thread lays out.
class StringIdScope {
  public:
    explicit StringIdScope(int id);
    ~StringIdScope();
    StringIdScope(const StringIdScope&) = delete;
    StringIdScope& operator=(const StringIdScope&) = delete;
    static int current();

  private:
    int mPrevious;
};

}  // namespace textrecord
}  // namespace velto
