#include "toolkit/Canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TextFixture.h"
#include "toolkit/Geometry.h"

using namespace velto;

namespace {

TEST(Rect, Operations) {
    EXPECT_TRUE(Rect(10, 10, 10, 20).isEmpty());
    Rect a(0, 0, 10, 10);
    EXPECT_FALSE(a.intersect(Rect(20, 20, 30, 30)));
    EXPECT_EQ(a, Rect(0, 0, 0, 0));
    Rect b(0, 0, 10, 10);
    EXPECT_TRUE(b.intersect(Rect(5, -5, 15, 5)));
    EXPECT_EQ(b, Rect(5, 0, 10, 5));

    struct UniteCase {
        Rect a, b, want;
        bool result;
    };
    const UniteCase unites[] = {
        {Rect(0, 0, 0, 0), Rect(1, 1, 1, 1), Rect(0, 0, 0, 0), false},
        {Rect(0, 0, 0, 0), Rect(1, 2, 3, 4), Rect(1, 2, 3, 4), true},
        {Rect(1, 2, 3, 4), Rect(5, 5, 5, 5), Rect(1, 2, 3, 4), true},
        {Rect(0, 0, 2, 2), Rect(5, 6, 7, 8), Rect(0, 0, 7, 8), true},
    };
    for (const auto& u : unites) {
        Rect r = u.a;
        EXPECT_EQ(r.unite(u.b), u.result);
        EXPECT_EQ(r, u.want);
    }
    Rect c(0, 0, 10, 10);
    EXPECT_FALSE(c.deflate(Rect(1, 2, 3, 4)));
    EXPECT_EQ(c, Rect(1, 2, 7, 6));
    EXPECT_TRUE(c.deflate(Rect(3, 0, 3, 0)));
    Rect d;
    d.setXYWH(5, 6, 7, 8);
    EXPECT_EQ(d, Rect(5, 6, 12, 14));
    EXPECT_TRUE(d.contains(5, 6));
    EXPECT_FALSE(d.contains(12, 6));
    EXPECT_FALSE(d.contains(5, 14));
    d.inflate(1, 2);
    EXPECT_EQ(d, Rect(4, 4, 13, 16));
}

class CanvasTest : public testing::Test {
  protected:
    static constexpr int W = 128, H = 48;
    void SetUp() override {
        pixels.assign(W * H, 0);
        bitmap.set(W, H, 32, pixels.data());
        canvas.setBitmap(&bitmap);
    }
    uint32_t at(int x, int y) const { return pixels[y * W + x]; }
    int count(uint32_t colour) const {
        int n = 0;
        for (uint32_t p : pixels) n += p == colour;
        return n;
    }
    std::vector<uint32_t> pixels;
    Bitmap bitmap;
    Canvas canvas;
};

TEST_F(CanvasTest, FillRectIsClippedAndPlainStore) {
    Brush red(0x80ff0000);
    canvas.clear(0xff00ff00);
    ASSERT_EQ(canvas.fillRect(Rect(-5, -5, 3, 2), &red), 1);
    EXPECT_EQ(at(0, 0), 0x80ff0000u);  // stored as is, not blended
    EXPECT_EQ(at(2, 1), 0x80ff0000u);
    EXPECT_EQ(at(3, 0), 0xff00ff00u);
    EXPECT_EQ(count(0x80ff0000), 3 * 2);
    EXPECT_EQ(canvas.fillRect(Rect(100, 100, 120, 120), &red), 0);
    canvas.setClip(Rect(10, 10, 20, 20));
    EXPECT_EQ(canvas.fillRect(Rect(0, 0, 64, 48), &red), 1);
    EXPECT_EQ(count(0x80ff0000), 6 + 100);
    // clear ignores the clip
    ASSERT_EQ(canvas.clear(0x11223344), 1);
    EXPECT_EQ(count(0x11223344), W * H);
    // origin moves drawing coordinates
    canvas.setClip(Rect(0, 0, W, H));
    canvas.setOrigin(30, 20);
    canvas.fillRect(Rect(0, 0, 1, 1), &red);
    EXPECT_EQ(at(30, 20), 0x80ff0000u);
}

TEST_F(CanvasTest, FillRectHonoursRegionRectanglesAndMask) {
    Region first(Rect(0, 0, 16, 2));
    static const uint8_t mask[8] = {0xA0, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00};  // stride 4 bytes
    first.mask = mask;
    ASSERT_EQ(first.stride, 4);
    Region second(Rect(0, 0, 9, 48));
    canvas.setRegion(0, &first);
    canvas.setRegion(1, &second);
    Brush white(0xffffffff);
    canvas.fillRect(Rect(0, 0, W, H), &white);
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (at(x, y)) lit.push_back({x, y});
    // Row 0: bits 7 and 5 of byte 0 -> x 0 and 2. Row 1: bit 0 of byte 0 -> x 7,
    // bit 7 of byte 1 -> x 8. Both inside the second region's 9 columns.
    EXPECT_EQ(lit, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {7, 1}, {8, 1}}));
}

TEST_F(CanvasTest, FrameRectDrawsInsideOutline) {
    Brush b(0xff0000ff);
    ASSERT_EQ(canvas.frameRect(Rect(2, 3, 7, 9), &b), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            bool edge = inside && (x == 2 || x == 6 || y == 3 || y == 8);
            EXPECT_EQ(at(x, y), edge ? 0xff0000ffu : 0u) << x << "," << y;
        }
}

TEST_F(CanvasTest, FrameRectStopsAtFirstSideOutsideTheClip) {
    Brush b(0xff0000ff);
    canvas.setClip(Rect(10, 0, 64, 48));
    // Left column at x 5 is outside: nothing of the frame is drawn, even the
    // parts of the top row that are visible.
    EXPECT_EQ(canvas.frameRect(Rect(5, 5, 20, 20), &b), 0);
    EXPECT_EQ(count(0xff0000ff), 0);
    // Bottom row outside only: left, top and right are drawn.
    canvas.setClip(Rect(0, 0, 64, 19));
    EXPECT_EQ(canvas.frameRect(Rect(5, 5, 20, 20), &b), 1);
    EXPECT_EQ(at(5, 10), 0xff0000ffu);
    EXPECT_EQ(at(10, 5), 0xff0000ffu);
    EXPECT_EQ(at(19, 10), 0xff0000ffu);
}

TEST_F(CanvasTest, DrawPixelsComposites) {
    struct Case {
        uint32_t dst, src, want;
    };
    const Case cases[] = {
        {0xff000000, 0x80ffffff, 0xff808080},  // opaque below: alpha 255, half-and-half
        {0x00000000, 0x80ff0000, 0x80ff0000},  // transparent below: alpha 128, source colour
        {0xff123456, 0xffabcdef, 0xffabcdef},
        {0xff123456, 0x00abcdef, 0xff123456},
    };
    for (const Case& c : cases) {
        pixels[0] = c.dst;
        EXPECT_EQ(canvas.drawPixels(&c.src, 0, 0, 1, 1), 1);
        EXPECT_EQ(at(0, 0), c.want) << std::hex << c.dst << " " << c.src;
    }
    // Clipped at the bitmap edge: the 2 x 2 block at the corner shows one pixel.
    const uint32_t block[4] = {0xff0000ff, 0xff0000ff, 0xff0000ff, 0xff0000ff};
    EXPECT_EQ(canvas.drawPixels(block, W - 1, H - 1, 2, 2), 1);
    EXPECT_EQ(count(0xff0000ff), 1);
    EXPECT_EQ(canvas.drawPixels(nullptr, 0, 0, 1, 1), 0);
}

TEST_F(CanvasTest, TextModeOnlyAcceptsOneToNine) {
    EXPECT_EQ(canvas.setTextMode(1), 2);
    EXPECT_EQ(canvas.setTextMode(9), 1);
    EXPECT_EQ(canvas.setTextMode(0), -1);
    EXPECT_EQ(canvas.setTextMode(10), -1);
    EXPECT_EQ(canvas.textMode(), 9);
}

// ---- text ------------------------------------------------------------------

class TextTest : public CanvasTest {
  protected:
    void SetUp() override {
        CanvasTest::SetUp();
        font.install();
        canvas.resetToRect(nullptr);
        canvas.setBitmap(&bitmap);
        canvas.setTextMode(TEXT_MODE_TRANSPARENT);
        canvas.setTextColor(0xff0000);
    }
    void TearDown() override { font.uninstall(); }

    // Runs of text-coloured pixels on one row: (start, length).
    std::vector<std::pair<int, int>> runs(int y) const {
        std::vector<std::pair<int, int>> out;
        for (int x = 0; x < W; ++x) {
            if (at(x, y) != 0xffff0000u) continue;
            int s = x;
            while (x < W && at(x, y) == 0xffff0000u) ++x;
            out.push_back({s, x - s});
        }
        return out;
    }
    // Where a line of these characters starting at x0 puts its glyphs.
    static std::vector<std::pair<int, int>> expected(const std::u32string& chars, int x0) {
        std::vector<std::pair<int, int>> out;
        int x = x0;
        for (char32_t c : chars) {
            int adv = c == U'.' ? textfix::BoxFont::kDot : textfix::BoxFont::kAdvance;
            if (c != U' ') out.push_back({x + (adv - textfix::boxWidth(c)) / 2, textfix::boxWidth(c)});
            x += adv;
        }
        return out;
    }
    textfix::BoxFont font;
};

TEST_F(TextTest, CentredLine) {
    canvas.drawText(U"ab", -1, Rect(0, 0, 60, 20), DT_CENTER);
    EXPECT_EQ(runs(2), expected(U"ab", 20));
    EXPECT_TRUE(runs(1).empty());
    EXPECT_TRUE(runs(10).empty());
}

TEST_F(TextTest, VerticalPlacement) {
    struct Case {
        int flags;
        int glyphTop;
    };
    // One 20-pixel line in a 48-pixel rectangle.
    const Case cases[] = {{0, 2}, {DT_VCENTER, 14 + 2}, {DT_BOTTOM, 28 + 2}, {DT_RIGHT | DT_BOTTOM, 28 + 2}};
    for (const Case& c : cases) {
        canvas.clear(0);
        canvas.drawText(U"a", -1, Rect(0, 0, 64, 48), c.flags);
        EXPECT_FALSE(runs(c.glyphTop).empty()) << c.flags;
        EXPECT_TRUE(runs(c.glyphTop - 1).empty()) << c.flags;
    }
    canvas.clear(0);
    canvas.drawText(U"ab", -1, Rect(0, 0, 64, 48), DT_RIGHT);
    EXPECT_EQ(runs(2), expected(U"ab", 44));
}

TEST_F(TextTest, SingleLineTooWideEndsInDots) {
    canvas.drawText(U"abcdefgh", -1, Rect(0, 0, 50, 20), DT_SINGLELINE | DT_ELLIPSIS);
    // Room for 50 - 3 * 4 = 38 pixels: three letters, then "...".
    EXPECT_EQ(runs(2), expected(U"abc...", 0));
    canvas.clear(0);
    canvas.drawText(U"abcdefgh", -1, Rect(0, 0, 50, 20), DT_SINGLELINE);
    EXPECT_EQ(runs(2),
              expected(U"abcdefgh", 0));  // without the flag the line runs on: the rectangle is no clip
}

TEST_F(TextTest, LinesBreakAtLineFeedAndWidthAndAreCutToTheRectangle) {
    // Width 35 fits three letters; "\r" is skipped.
    canvas.drawText(U"abcdef\r\ngh", -1, Rect(0, 0, 35, 48), 0);
    EXPECT_EQ(runs(2), expected(U"abc", 0));
    EXPECT_EQ(runs(22), expected(U"def", 0));
    EXPECT_TRUE(runs(42).empty());  // third line "gh" does not fit in 48 pixels

    // Three line feeds, rectangle two lines high: two lines; with the dots
    // flag the second is shortened.
    canvas.clear(0);
    canvas.drawText(U"ab\ncd\nef\ngh", -1, Rect(0, 0, 64, 40), 0);
    EXPECT_EQ(runs(2), expected(U"ab", 0));
    EXPECT_EQ(runs(22), expected(U"cd", 0));
    canvas.clear(0);
    canvas.drawText(U"ab\ncd\nef\ngh", -1, Rect(0, 0, 64, 40), DT_ELLIPSIS);
    EXPECT_EQ(runs(22), expected(U"cd...", 0));
}

TEST_F(TextTest, AtMostTenLines) {
    std::vector<uint32_t> tall(64 * 400, 0);
    Bitmap big(64, 400, 32, tall.data());
    canvas.setBitmap(&big);
    canvas.drawText(U"a\na\na\na\na\na\na\na\na\na\nb\nb", -1, Rect(0, 0, 64, 400), 0);
    auto lit = [&](int y) { return tall[size_t(y) * 64 + 3 + (10 - textfix::boxWidth('a')) / 2 - 3] != 0; };
    int lines = 0;
    for (int y = 2; y < 400; y += 20) lines += lit(y) ? 1 : 0;
    EXPECT_EQ(lines, 10);
}

TEST_F(TextTest, HebrewRunsAreReversedLatinKeepsItsOrder) {
    canvas.drawTextAt(U"ab \u05D0\u05D1\u05D2 cd", -1, 0, 0);
    EXPECT_EQ(runs(2), expected(U"ab  \u05D2\u05D1\u05D0cd", 0));
}

TEST_F(TextTest, ThaiMarksTakeNoAdvance) {
    // KO KAI, the mark SARA I over it, then KO KAI again.
    canvas.drawTextAt(U"\u0E01\u0E34\u0E01", -1, 0, 0);
    int markWidth = textfix::boxWidth(0x0E34), baseWidth = textfix::boxWidth(0x0E01);
    // Letters on rows 2..9, the mark (drawn lower by the fixture) on rows 12..19.
    EXPECT_EQ(runs(2), (std::vector<std::pair<int, int>>{{(10 - baseWidth) / 2, baseWidth},
                                                         {10 + (10 - baseWidth) / 2, baseWidth}}));
    EXPECT_EQ(runs(12), (std::vector<std::pair<int, int>>{{(10 - markWidth) / 2, markWidth}}));
}

TEST_F(TextTest, SaraAmTakesItsMeasuredAdvanceWithoutAShapingFace) {
    // The box font has no Thai face to shape with, so characters are placed
    // one by one: sara am moves the pen by its table advance (10), not by
    // half its glyph, and the letter after it starts where the measure ends.
    canvas.drawTextAt(U"\u0E01\u0E33\u0E01", -1, 0, 0);
    const int base = textfix::boxWidth(0x0E01), am = textfix::boxWidth(0x0E33);
    EXPECT_EQ(runs(2), (std::vector<std::pair<int, int>>{
                           {(10 - base) / 2, base}, {10 + (10 - am) / 2, am}, {20 + (10 - base) / 2, base}}));
    EXPECT_EQ(canvas.measureText(U"\u0E01\u0E33\u0E01", -1).width, 30);
}

TEST_F(TextTest, ThaiMarksTakeNoRoomInAnyMeasure) {
    // The table gives the marks an advance of 10 like every letter; the
    // drawing gives them none, so neither does any measure.
    const std::u32string marked = U"\u0E01\u0E48\u0E01\u0E34\u0E48\u0E01";
    EXPECT_EQ(canvas.measureText(marked.data(), -1).width, 30);
    // Three letters fit a 30-pixel line: no break, no dots.
    canvas.drawText(marked.data(), -1, Rect(0, 0, 30, 40), DT_SINGLELINE | DT_ELLIPSIS);
    EXPECT_EQ(runs(2).size(), 3u);
    canvas.clear(0);
    canvas.drawText(marked.data(), -1, Rect(0, 0, 30, 40), 0);
    EXPECT_EQ(runs(2).size(), 3u);
    EXPECT_TRUE(runs(22).empty());
    // Centred in 50 pixels: 10 pixels on each side.
    canvas.clear(0);
    canvas.drawText(marked.data(), -1, Rect(0, 0, 50, 20), DT_CENTER);
    EXPECT_EQ(runs(2).front().first, 10 + (10 - textfix::boxWidth(0x0E01)) / 2);
}

TEST_F(TextTest, ALetterAndItsSaraAmStayTogether) {
    // Width 25: after two letters sara am does not fit; the letter before
    // it (with its tone mark) moves down with it instead of staying bare.
    canvas.drawText(U"\u0E01\u0E19\u0E49\u0E33", -1, Rect(0, 0, 25, 40), 0);
    EXPECT_EQ(runs(2).size(), 1u);
    EXPECT_EQ(runs(22).size(), 2u);
    // Cut with dots: the letter goes with the sara am that does not fit.
    canvas.clear(0);
    canvas.drawText(U"\u0E01\u0E19\u0E33\u0E01\u0E01", -1, Rect(0, 0, 32, 20), DT_SINGLELINE | DT_ELLIPSIS);
    EXPECT_EQ(runs(2), expected(U"\u0E01...", 0));
    // A line of only that letter still breaks where it must.
    canvas.clear(0);
    canvas.drawText(U"\u0E19\u0E33", -1, Rect(0, 0, 15, 40), 0);
    EXPECT_EQ(runs(2).size(), 1u);
    EXPECT_EQ(runs(22).size(), 1u);
}

TEST_F(TextTest, RectangleLowerThanALineShowsNoText) {
    for (int flags : {0, int(DT_SINGLELINE), int(DT_ELLIPSIS), int(DT_VCENTER)}) {
        canvas.clear(0);
        EXPECT_EQ(canvas.drawText(U"ab", -1, Rect(0, 0, 64, 19), flags), 0) << flags;
        EXPECT_EQ(count(0xffff0000), 0) << flags;
    }
    // Exactly one line high is enough.
    EXPECT_EQ(canvas.drawText(U"ab", -1, Rect(0, 0, 64, 20), 0), 2);
}

TEST_F(TextTest, CoverageRulesPerMode) {
    // Mode 1: coverage 128 composites the text colour with alpha 128.
    pixels.assign(W * H, 0xff0000ff);
    canvas.drawTextAt(U"~", -1, 0, 0);
    int left = (10 - textfix::boxWidth('~')) / 2;
    EXPECT_EQ(at(left, 2), 0xff80007fu);
    EXPECT_EQ(at(left, 1), 0xff0000ffu);  // outside the glyph: untouched

    // Mode 2: every cell pixel replaced, background alpha kept.
    canvas.setTextMode(TEXT_MODE_OPAQUE);
    canvas.setBackColor(0x400000ff);
    canvas.drawTextAt(U"~a", -1, 0, 0);
    EXPECT_EQ(at(left, 2), 0x4080007fu);
    int aLeft = 10 + (10 - textfix::boxWidth('a')) / 2;
    EXPECT_EQ(at(aLeft, 2), 0x40ff0000u);
}

TEST_F(TextTest, OpaqueModeFillsTheBlockBackground) {
    canvas.setTextMode(TEXT_MODE_OPAQUE);
    canvas.setBackColor(0xff00ff00);
    canvas.drawText(U"ab", -1, Rect(0, 0, 64, 48), DT_CENTER | DT_VCENTER);
    // Block 20 x 20 at the rectangle's left, moved down by (48 - 20) / 2.
    // The box starts at the rectangle's left even though the line is
    // centred, so the glyphs (4 + 5 columns of 8 rows) fall outside it.
    EXPECT_EQ(count(0xff00ff00), 20 * 20);
    EXPECT_EQ(count(0xffff0000), (4 + 5) * 8);
    EXPECT_EQ(at(0, 14), 0xff00ff00u);
    EXPECT_EQ(at(19, 33), 0xff00ff00u);
    EXPECT_EQ(at(20, 14), 0u);
    EXPECT_EQ(at(20, 34), 0u);
}

TEST_F(TextTest, MeasureTextAndSpacing) {
    EXPECT_EQ(canvas.measureText(U"ab.", -1), Size(24, 20));
    canvas.setLetterSpacing(2);
    EXPECT_EQ(canvas.measureText(U"ab.", -1), Size(30, 20));
    canvas.setFontSize(72);  // height is the larger of line height and size
    EXPECT_EQ(canvas.measureText(U"a", 1).height, 72);
}

TEST_F(TextTest, NothingDrawnWithoutTextOrClip) {
    EXPECT_EQ(canvas.drawText(static_cast<const char32_t*>(nullptr), -1, Rect(0, 0, 64, 48), 0), 0);
    canvas.setClip(Rect(0, 0, 0, 0));
    EXPECT_EQ(canvas.drawText(U"ab", -1, Rect(0, 0, 64, 48), 0), 0);
    EXPECT_EQ(count(0xffff0000), 0);
}

}  // namespace
