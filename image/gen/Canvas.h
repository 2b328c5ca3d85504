#pragma once
// A small drawing surface for the contact sheets: fills, outlines, picture
// blits with the canvas's compositing, and text drawn the way the player
// draws it (advances from the width tables, glyphs from the shipped faces,
// each glyph's cell centred in its advance, one baseline per line).
#include <cstdint>
#include <string>
#include <vector>

#include "image/lib/FaceSet.h"
#include "image/lib/Png.h"
#include "toolkit/WidthTable.h"

namespace velto::image {

class SheetCanvas {
  public:
    SheetCanvas(int width, int height, uint32_t background);
    Pixels& pixels() { return mPixels; }

    void fill(int x, int y, int w, int h, uint32_t argb);
    void outline(int x, int y, int w, int h, uint32_t argb, int thickness = 1);
    void blit(int x, int y, const Pixels& picture);
    // Draws one line of text at (x, y) (cell top) in colour; returns its width.
    int drawLine(const std::u32string& text, int x, int y, int size, const WidthTable& table, FaceSet& faces,
                 uint32_t rgb);

  private:
    void blend(int x, int y, uint32_t argb);
    Pixels mPixels;
};

}  // namespace velto::image
