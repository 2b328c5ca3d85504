#include "image/lib/TextFit.h"

namespace velto::image {

int ladderSize(int requested) {
    if (requested < 12) return 8;
    int best = 8;
    for (int s : kLadder)
        if (s <= requested) best = s;
    return best;
}

int ladderIndex(int size) {
    for (int i = 0; i < 11; ++i)
        if (kLadder[i] == size) return i;
    return -1;
}

static bool isThaiMark(char32_t c) {
    return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

// Scripts that separate words with blanks, where a break inside a word reads wrong.
static bool isSpacedLetter(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0x00C0 && c <= 0x02AF && c != 0x00D7 && c != 0x00F7) || (c >= 0x0370 && c <= 0x052F) ||
           (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

int advanceOf(const WidthTable& table, char32_t c) {
    if (isThaiMark(c)) return 0;
    return table.advance(c);
}

TextLayout layoutText(const std::u32string& text, const TextBox& box, const WidthTable& table) {
    TextLayout out;
    int height = table.lineHeight();
    if (!table.isLoaded() || height <= 0) {
        out.fits = false;
        out.problem = "no width table";
        return out;
    }
    out.maxLines = box.singleLine ? 1 : std::min(10, box.height / height);
    if (box.singleLine) {
        TextLine line;
        for (char32_t c : text) {
            if (c == '\n') {
                out.fits = false;
                out.problem = "line feed in a one-line box";
                continue;
            }
            line.text += c;
            line.width += advanceOf(table, c);
        }
        out.lines.push_back(line);
    } else {
        TextLine line;
        for (char32_t c : text) {
            if (c == '\r') continue;
            if (c == '\n') {
                out.lines.push_back(line);
                line = TextLine{};
                continue;
            }
            int a = advanceOf(table, c);
            if (!line.text.empty() && line.width + a > box.width) {
                line.forced = true;
                char32_t before = line.text.back();
                if (isSpacedLetter(before) && isSpacedLetter(c) && out.problem.empty())
                    out.problem = "a word is broken at the box edge";
                out.lines.push_back(line);
                line = TextLine{};
            }
            line.text += c;
            line.width += a;
        }
        out.lines.push_back(line);
    }
    for (auto& l : out.lines) out.widest = std::max(out.widest, l.width);
    if (out.widest > box.width && out.problem.empty()) out.problem = "wider than the box";
    if (static_cast<int>(out.lines.size()) > out.maxLines && out.problem.empty())
        out.problem = "more lines than the box holds";
    if (box.height < height && out.problem.empty()) out.problem = "box lower than one line";
    if (!out.problem.empty()) out.fits = false;
    return out;
}

}  // namespace velto::image
