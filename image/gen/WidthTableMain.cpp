// mkwidth SIZE OUT FONT0 FONT1 FONT2: the advance-width table of one ladder
// size, measured from the shipped faces with the same size set-up and load
// flags the player renders with, so measured text matches drawn text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/gen/WriteFile.h"
#include "image/lib/FaceSet.h"

using namespace velto::image;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: mkwidth SIZE OUT FONT0 FONT1 FONT2\n");
        return 2;
    }
    int size = std::atoi(argv[1]);
    std::string fonts[3] = {argv[3], argv[4], argv[5]};
    FaceSet faces;
    std::string error;
    if (!faces.open(fonts, error) || !faces.setPixelSize(size)) {
        std::fprintf(stderr, "mkwidth: %s\n", error.empty() ? "cannot set the size" : error.c_str());
        return 1;
    }
    std::vector<unsigned char> table(65540, 0);
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        int a = faces.advance(c);
        // 0 stands for "default advance", so a glyph that takes no room
        // (a combining mark) stays 0 and the canvas handles it by its rule.
        if (a > 0) table[c] = static_cast<unsigned char>(a > 255 ? 255 : a);
    }
    // The line pitch of the Latin/CJK and Hangul faces. The Thai face asks
    // for far more room than its glyphs use (space for stacked marks), and
    // taking it would make every language's text sparse.
    int lineHeight = 0;
    for (int i = 0; i < 2; ++i) {
        int h = static_cast<int>((faces.face(i)->size->metrics.height + 63) >> 6);
        if (h > lineHeight) lineHeight = h;
    }
    // The default advance (used for codes without a glyph, and four of them
    // for a tab) must fit the byte as advance * 4.
    int space = faces.advance(' ');
    int def = space > 0 ? space : size / 3;
    if (def < 1) def = 1;
    if (def > 63) def = 63;
    table[65537] = static_cast<unsigned char>(lineHeight > 255 ? 255 : lineHeight);
    table[65538] = static_cast<unsigned char>(def * 4);
    return writeIfChanged(argv[2], table.data(), table.size()) ? 0 : 1;
}
