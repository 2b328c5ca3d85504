#include "image/gen/Canvas.h"

#include "image/lib/TextFit.h"

namespace velto::image {

SheetCanvas::SheetCanvas(int width, int height, uint32_t background) {
    mPixels.width = width;
    mPixels.height = height;
    mPixels.argb.assign(static_cast<size_t>(width) * height, background);
}

void SheetCanvas::blend(int x, int y, uint32_t s) {
    if (x < 0 || y < 0 || x >= mPixels.width || y >= mPixels.height) return;
    uint32_t& d = mPixels.argb[static_cast<size_t>(y) * mPixels.width + x];
    uint32_t a = s >> 24;
    if (a == 255) {
        d = s;
        return;
    }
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

int SheetCanvas::drawLine(const std::u32string& text, int x, int y, int size, const WidthTable& table,
                          FaceSet& faces, uint32_t rgb) {
    faces.setPixelSize(size);
    int pen = x, previous = 0;
    for (char32_t c : text) {
        int advance = advanceOf(table, c);
        FT_Face f = faces.faceFor(c);
        FT_UInt g = FT_Get_Char_Index(f, c);
        if (g && !FT_Load_Glyph(f, g, FT_LOAD_RENDER)) {
            FT_Bitmap& b = f->glyph->bitmap;
            int bw = static_cast<int>(b.width), bh = static_cast<int>(b.rows);
            // A mark without advance sits on the character before it.
            int cell = advance ? advance : previous;
            int left = (advance ? pen : pen - previous) + (cell - bw) / 2;
            int top = y + size - f->glyph->bitmap_top;
            for (int j = 0; j < bh; ++j)
                for (int i = 0; i < bw; ++i) {
                    uint32_t cov = b.buffer[j * b.pitch + i];
                    if (cov) blend(left + i, top + j, (cov << 24) | (rgb & 0xFFFFFF));
                }
        }
        if (advance) previous = advance;
        pen += advance;
    }
    return pen - x;
}

}  // namespace velto::image
