#pragma once
// Thai text placed as its readers expect, from the Thai face's own layout
// tables: sara am split into its nikhahit (over the consonant, above an
// upper vowel, under a tone mark) and its sara aa (with an advance of its
// own), tone marks lowered where no upper vowel stands under them and
// stacked where one does.
//
// The pen moves by the width tables' advances, cluster by cluster, so that
// every measure of a line (fitting, "...", centring, the device image's
// box checks) is exactly where the glyphs land; shaping decides which
// glyphs are drawn and where marks sit inside their cluster. Marks above
// the letters are kept inside the line: the face stacks a tone mark over
// an upper vowel higher than the cell the line gives it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/Font.h"

namespace velto {

// The face Thai is drawn with.
constexpr int kThaiFace = 2;

// How far one character moves the pen on a line: Thai combining marks take
// no room; every other character its advance plus the letter spacing.
int lineAdvance(const Font& font, char32_t c, int spacing);

struct PlacedGlyph {
    int left = 0;  // ink box, from the pen at the run's start and the line's top
    int top = 0;
    int width = 0;
    int height = 0;
    bool mark = false;   // takes no advance of its own
    int cluster = 0;     // first character of the cluster it belongs to
    uint32_t glyph = 0;  // the face's glyph index
    size_t bits = 0;     // offset of its coverage in ThaiRun::coverage
};

struct ThaiRun {
    std::vector<PlacedGlyph> glyphs;
    std::vector<uint8_t> coverage;  // width * height bytes per glyph, one after another
    int advance = 0;                // sum of lineAdvance over the characters
};

// Lays out count Thai characters at the font's size. False when the Thai
// face cannot shape (not loaded, or a test renderer stands in for it); the
// caller then places characters one by one.
bool layoutThaiRun(const Font& font, const char32_t* text, int count, int spacing, ThaiRun* out);

}  // namespace velto
