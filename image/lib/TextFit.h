#pragma once
// Lays a string out the way the canvas will (line feeds, breaks before the
// character that would cross the box, Thai marks without advance, as many
// lines as the box height holds) and says whether it fits. A break that the
// width forces between two letters of a spaced script counts as a misfit
// too: the canvas breaks by character, so translations put their own line
// feeds where a word must move down.
#include <string>
#include <vector>

#include "image/lib/Manifest.h"
#include "toolkit/WidthTable.h"

namespace velto::image {

struct TextLine {
    std::u32string text;
    int width = 0;
    bool forced = false;  // ended by the box width, not a line feed
};

struct TextLayout {
    std::vector<TextLine> lines;
    int maxLines = 0;  // lines the box can show
    int widest = 0;
    bool fits = true;
    std::string problem;  // empty when it fits
};

// Ladder size the canvas uses for a requested size.
int ladderSize(int requested);
int ladderIndex(int ladderSize);
constexpr int kLadder[11] = {8, 12, 16, 20, 24, 28, 32, 36, 48, 56, 72};

int advanceOf(const WidthTable& table, char32_t c);
TextLayout layoutText(const std::u32string& text, const TextBox& box, const WidthTable& table);

}  // namespace velto::image
