#pragma once
// A small drawing surface for the contact sheets: fills, outlines, picture
// blits with the canvas's compositing, and text drawn by the player's own
// canvas with the image's faces and width tables, so a sheet shows what
// the screens will show.
#include <cstdint>
#include <string>
#include <vector>

#include "image/lib/Png.h"
#include "toolkit/WidthTable.h"

namespace velto::image {

// Loads the faces and width tables of an image directory into the
// toolkit's font pipeline; false with a message when a file is missing.
bool usePlayerText(const std::string& imageDir, std::string& error);

class SheetCanvas {
  public:
    SheetCanvas(int width, int height, uint32_t background);
    Pixels& pixels() { return mPixels; }

    void fill(int x, int y, int w, int h, uint32_t argb);
    void outline(int x, int y, int w, int h, uint32_t argb, int thickness = 1);
    void blit(int x, int y, const Pixels& picture);
    // Draws one line of text at (x, y) (cell top) in colour; returns its
    // measured width. Needs usePlayerText first.
    int drawLine(const std::u32string& text, int x, int y, int size, uint32_t rgb);

  private:
    void blend(int x, int y, uint32_t argb);
    Pixels mPixels;
};

}  // namespace velto::image
