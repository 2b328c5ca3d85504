/*
 * Paints contact sheets into one 32-bit ARGB buffer. Fills, outlines and blits go pixel by pixel
 * through a single blend, which clips and composites, while text is drawn by the toolkit's canvas
 * on the same buffer. The faces and width tables that text needs are global toolkit state, so
 * usePlayerText has to succeed before the first drawLine.
 */
#include "image/gen/Canvas.h"

#include "toolkit/Canvas.h"
#include "toolkit/Font.h"
#include "toolkit/StockGraphic.h"

namespace velto::image {

SheetCanvas::SheetCanvas(int width, int height, uint32_t background) {
    mPixels.width = width;
    mPixels.height = height;
    mPixels.argb.assign(static_cast<size_t>(width) * height, background);
}

// Composites s over d with colours that are not premultiplied. With a = 128 over an opaque pixel,
// A is 255 and w is 128, an even mix; over an empty pixel A is 128 and w is 255, so the source
// colour is taken whole. Points outside the sheet are dropped here, so callers may draw across its
// edges.
void SheetCanvas::blend(int x, int y, uint32_t s) {
    if (x < 0 || y < 0 || x >= mPixels.width || y >= mPixels.height) return;
    uint32_t& d = mPixels.argb[static_cast<size_t>(y) * mPixels.width + x];
    uint32_t a = s >> 24;
    if (a == 255) {
        d = s;
        return;
    }
    // Also guards the division below: with both alphas 0, A would be 0.
    if (a == 0) return;
    uint32_t da = d >> 24;
    uint32_t A = 255 - (255 - a) * (255 - da) / 255;
    uint32_t w = std::min<uint32_t>(255, a * 255 / A);
    uint32_t out = A << 24;
    for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t sc = (s >> sh) & 255, dc = (d >> sh) & 255;
        out |= ((dc * (255 - w) + sc * w) / 255) << sh;
    }
    d = out;
}

void SheetCanvas::fill(int x, int y, int w, int h, uint32_t argb) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) blend(i, j, argb);
}

// The frame lies outside the rectangle. The top and bottom bars take the corners and the side bars
// stop short of them, so a translucent colour is not blended twice there.
void SheetCanvas::outline(int x, int y, int w, int h, uint32_t argb, int t) {
    fill(x - t, y - t, w + 2 * t, t, argb);
    fill(x - t, y + h, w + 2 * t, t, argb);
    fill(x - t, y, t, h, argb);
    fill(x + w, y, t, h, argb);
}

void SheetCanvas::blit(int x, int y, const Pixels& p) {
    for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) blend(x + i, y + j, p.argb[static_cast<size_t>(j) * p.width + i]);
}

int SheetCanvas::drawLine(const std::u32string& text, int x, int y, int size, uint32_t rgb) {
    Bitmap bitmap(mPixels.width, mPixels.height, 32, mPixels.argb.data());
    Canvas canvas;
    canvas.resetToRect(nullptr);
    canvas.setBitmap(&bitmap);
    canvas.setClip(Rect(0, 0, mPixels.width, mPixels.height));
    canvas.setFontSize(size);
    canvas.setTextMode(TEXT_MODE_TRANSPARENT);
    // The top byte is masked off, so an alpha passed in rgb has no effect.
    canvas.setTextColor(rgb & 0xFFFFFF);
    canvas.drawTextAt(text.data(), static_cast<int>(text.size()), x, y);
    return canvas.measureText(text.data(), static_cast<int>(text.size())).width;
}

bool usePlayerText(const std::string& imageDir, std::string& error) {
    const std::string fonts[3] = {imageDir + "/font/msyh.ttf", imageDir + "/font/arial.ttf",
                                  imageDir + "/font/DroidSansFallback.ttf"};
    const char* paths[3] = {fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str()};
    // All three faces are required; any other count is reported as a failure.
    if (gFontFaces().load(paths) != 3) {
        error = "cannot open the fonts in " + imageDir + "/font";
        return false;
    }
    // Table i belongs to the size kFontLadder[i]. A failure part way leaves the faces and the
    // earlier tables loaded.
    for (int i = 0; i < kFontLadderSize; ++i) {
        std::string t = imageDir + "/cwidth/cwidth" + std::to_string(kFontLadder[i]) + ".dat";
        if (!gStockGraphic.mutableWidthTable(i).load(t.c_str())) {
            error = "cannot read " + t;
            return false;
        }
    }
    return true;
}

}  // namespace velto::image
