#include "toolkit/ThaiLayout.h"

#include <algorithm>
#include <cstring>

#include "toolkit/Script.h"

namespace velto {

int lineAdvance(const Font& font, char32_t c, int spacing) {
    return isThaiCombining(c) ? 0 : font.advance(c) + spacing;
}

namespace {

bool overlapsHorizontally(const PlacedGlyph& a, const PlacedGlyph& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width;
}

// The face stacks a tone mark over an upper vowel up to a few pixels above
// the cell top, where the line above or the box's clip would cut it. The
// marks above the letters of one cluster are moved down, highest first,
// just enough to stay inside the line, each keeping clear of the mark it
// was stacked on (or as close as the face drew them, if they touched).
void keepMarksInsideTheLine(ThaiRun* run, int size) {
    std::vector<size_t> above;
    auto flush = [&] {
        std::sort(above.begin(), above.end(),
                  [&](size_t a, size_t b) { return run->glyphs[a].top < run->glyphs[b].top; });
        std::vector<int> originalTop(above.size());
        for (size_t k = 0; k < above.size(); ++k) originalTop[k] = run->glyphs[above[k]].top;
        for (size_t k = 0; k < above.size(); ++k) {
            PlacedGlyph& g = run->glyphs[above[k]];
            int lowest = 0;
            for (size_t j = 0; j < k; ++j) {
                const PlacedGlyph& over = run->glyphs[above[j]];
                if (!overlapsHorizontally(over, g)) continue;
                int gap = originalTop[k] - (originalTop[j] + over.height);
                lowest = std::max(lowest, over.top + over.height + std::min(gap, 1));
            }
            g.top = std::max(g.top, lowest);
        }
        above.clear();
    };
    int cluster = -1;
    for (size_t i = 0; i < run->glyphs.size(); ++i) {
        const PlacedGlyph& g = run->glyphs[i];
        if (g.cluster != cluster) {
            flush();
            cluster = g.cluster;
        }
        // Above the letters: the ink's middle is above the baseline.
        if (g.mark && g.height > 0 && 2 * g.top + g.height < 2 * size) above.push_back(i);
    }
    flush();
}

}  // namespace

bool layoutThaiRun(const Font& font, const char32_t* text, int count, int spacing, ThaiRun* out) {
    out->glyphs.clear();
    out->coverage.clear();
    out->advance = 0;
    if (!text || count <= 0) return true;
    thread_local std::vector<ShapedGlyph> shaped;
    if (!font.shape(kThaiFace, text, count, &shaped)) return false;

    // Where each cluster starts: the measured advances of what comes before it.
    thread_local std::vector<int> penAt;
    penAt.assign(size_t(count) + 1, 0);
    for (int i = 0; i < count; ++i) penAt[i + 1] = penAt[i] + lineAdvance(font, text[i], spacing);
    out->advance = penAt[count];

    int cluster = -1, inCluster = 0;
    GlyphBitmap bmp;
    for (const ShapedGlyph& s : shaped) {
        if (s.cluster != cluster) {
            cluster = s.cluster;
            inCluster = 0;
        }
        int start = penAt[std::clamp(cluster, 0, count)];
        if (font.getGlyphBmp(kThaiFace, s.glyph, &bmp)) {
            PlacedGlyph g;
            g.left = start + inCluster + s.dx + bmp.left;
            g.top = bmp.top - s.dy;
            g.width = bmp.width;
            g.height = bmp.height;
            g.mark = s.advance == 0;
            g.cluster = cluster;
            g.glyph = s.glyph;
            g.bits = out->coverage.size();
            out->coverage.insert(out->coverage.end(), bmp.bits, bmp.bits + size_t(bmp.width) * bmp.height);
            out->glyphs.push_back(g);
        }
        inCluster += s.advance;
    }
    keepMarksInsideTheLine(out, font.size());
    return true;
}

}  // namespace velto
