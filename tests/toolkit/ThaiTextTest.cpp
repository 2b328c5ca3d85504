// Thai drawn with the shipped faces and width tables of the device image:
// where the glyphs land on the canvas, pixel by pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/Canvas.h"
#include "toolkit/Font.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/ThaiLayout.h"

using namespace velto;

namespace {

const std::string kImage = VELTO_BINARY_DIR "/image/system/velto";

// A box whose left reaches its right, or top its bottom, holds no pixel. Two boxes that merely
// touch have one equal edge, which the <= and >= checks below allow.
struct Box {
    int left, top, right, bottom;  // half-open
};

// Runs each test at the font size given as the parameter. layout() yields glyph placements in
// coordinates of the run, while draw() paints through the canvas into pixels. The faces, width
// tables and glyph cache are reached through globals, so SetUp fills them and TearDown empties
// them around each test.
class ThaiTextTest : public testing::TestWithParam<int> {
  protected:
    static constexpr int W = 400, H = 300;

    void SetUp() override {
        std::string fonts[3] = {kImage + "/font/msyh.ttf", kImage + "/font/arial.ttf",
                                kImage + "/font/DroidSansFallback.ttf"};
        // GTEST_SKIP returns from SetUp at once, so the test body does not run, yet TearDown still
        // does and finds loaded false.
        for (const auto& f : fonts)
            if (!std::filesystem::exists(f)) GTEST_SKIP() << "device image not built: " << f << " is missing";
        const char* paths[3] = {fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str()};
        ASSERT_EQ(gFontFaces().load(paths), 3);
        for (int i = 0; i < kFontLadderSize; ++i) {
            std::string t = kImage + "/cwidth/cwidth" + std::to_string(kFontLadder[i]) + ".dat";
            ASSERT_EQ(gStockGraphic.mutableWidthTable(i).load(t.c_str()), 1) << t;
        }
        {
            // Glyphs cached by an earlier test are dropped before this one uses the font; the
            // inner block gives the lock up right after.
            MutexLock hold(glyphLock());
            gFontCache().clear();
        }
        loaded = true;
        font.setFontSize(GetParam());
        lineHeight = font.height();
        ASSERT_GT(lineHeight, GetParam());
        // The bitmap writes straight into this vector, so pixels must not be resized once its data
        // pointer is handed over.
        pixels.assign(size_t(W) * H, 0);
        bitmap.set(W, H, 32, pixels.data());
        canvas.resetToRect(nullptr);
        canvas.setBitmap(&bitmap);
        canvas.setFontSize(GetParam());
        canvas.setTextMode(TEXT_MODE_TRANSPARENT);
        canvas.setTextColor(0xffffff);
    }
    void TearDown() override {
        if (!loaded) return;
        gFontFaces().unload();
        for (int i = 0; i < kFontLadderSize; ++i) gStockGraphic.mutableWidthTable(i).clear();
        MutexLock hold(glyphLock());
        gFontCache().clear();
    }

    ThaiRun layout(const std::u32string& text) {
        ThaiRun run;
        EXPECT_TRUE(layoutThaiRun(font, text.data(), int(text.size()), 0, &run));
        return run;
    }
    // The glyph index the face gives one character on its own.
    uint32_t glyphOf(char32_t c) {
        std::vector<ShapedGlyph> shaped;
        EXPECT_TRUE(font.shape(kThaiFace, &c, 1, &shaped));
        return shaped.empty() ? 0 : shaped[0].glyph;
    }
    static Box boxOf(const PlacedGlyph& g) { return {g.left, g.top, g.left + g.width, g.top + g.height}; }
    // The ink (coverage > 0) of a placed glyph, as a box.
    static Box inkOf(const ThaiRun& run, const PlacedGlyph& g) {
        // Starts inside out, so the first inked pixel sets all four edges: g.left 5 with ink in
        // column 2 alone gives left 7 and right 8. A glyph without ink keeps the inverted box.
        Box b{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (run.coverage[g.bits + size_t(y) * g.width + x]) {
                    b.left = std::min(b.left, g.left + x);
                    b.right = std::max(b.right, g.left + x + 1);
                    b.top = std::min(b.top, g.top + y);
                    b.bottom = std::max(b.bottom, g.top + y + 1);
                }
        return b;
    }
    static bool inked(const ThaiRun& run, const PlacedGlyph& g, int x, int y) {
        // Run coordinates become glyph coordinates first; the range checks must precede the index,
        // because a point outside the glyph would read other coverage or run past the end.
        x -= g.left;
        y -= g.top;
        return x >= 0 && y >= 0 && x < g.width && y < g.height &&
               run.coverage[g.bits + size_t(y) * g.width + x];
    }
    // Lit pixels of the bitmap as a box; empty when nothing is drawn.
    Box litBox() const {
        Box b{W, H, 0, 0};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (pixels[size_t(y) * W + x]) {
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x + 1);
                    b.top = std::min(b.top, y);
                    b.bottom = std::max(b.bottom, y + 1);
                }
        return b;
    }
    // Returns a copy, so the results of several calls can be kept and compared although each call
    // clears the same canvas.
    std::vector<uint32_t> draw(const std::u32string& text, int x, int y) {
        canvas.clear(0);
        canvas.drawTextAt(text.data(), int(text.size()), x, y);
        return pixels;
    }

    bool loaded = false;
    Font font;
    int lineHeight = 0;
    // Members are destroyed in reverse order: the canvas goes before the bitmap it points to, and
    // the bitmap before its pixels.
    std::vector<uint32_t> pixels;
    Bitmap bitmap;
    Canvas canvas;
};

const std::u32string kSamples[] = {U"\u0E01\u0E33",       U"\u0E25\u0E48",       U"\u0E01\u0E35\u0E48",
                                   U"\u0E17\u0E35\u0E48", U"\u0E19\u0E49\u0E33", U"\u0E15\u0E31\u0E49\u0E07"};

TEST_P(ThaiTextTest, RaisedMarksStayInsideTheLineWhateverTheSequence) {
    // Tone marks over tall stacks and tall consonants, repeated marks, and
    // marks with nothing under them, as titles from outside may carry.
    const std::u32string odd[] = {U"\u0E01\u0E36\u0E4A",
                                  U"\u0E2C\u0E36\u0E4A",
                                  U"\u0E1B\u0E35\u0E49",
                                  U"\u0E01\u0E48\u0E48\u0E48\u0E48",
                                  U"\u0E48\u0E01",
                                  U"\u0E33\u0E33",
                                  U"\u0E2A\u0E37\u0E4B\u0E33"};
    for (const auto& text : odd) {
        ThaiRun run = layout(text);
        for (const auto& g : run.glyphs) {
            // 2 * top + height is twice the mark's vertical centre, so this picks marks centred
            // above row GetParam(). At size 36, top 2 and height 10 give 14 < 72 and are checked;
            // top 40 and height 8 give 88 and are not.
            if (g.mark && 2 * g.top + g.height < 2 * GetParam()) {
                EXPECT_GE(inkOf(run, g).top, 0);
            }
        }
        // Drawn one line down, so ink that rises out of the line lands on visible rows above it
        // instead of being lost at the canvas edge.
        draw(text, 40, lineHeight);
        EXPECT_GE(litBox().top, lineHeight);
    }
}

TEST_P(ThaiTextTest, SpacingGlyphsNeverShareAPixel) {
    for (const auto& text : kSamples) {
        ThaiRun run = layout(text);
        std::vector<const PlacedGlyph*> spacing;
        for (const auto& g : run.glyphs)
            if (!g.mark) spacing.push_back(&g);
        ASSERT_GE(spacing.size(), 1u);
        // Each pair is visited once. A shared pixel must lie in the box of b, so scanning that box
        // is enough; the boxes may overlap as long as the ink does not.
        for (size_t a = 0; a < spacing.size(); ++a)
            for (size_t b = a + 1; b < spacing.size(); ++b)
                for (int y = spacing[b]->top; y < spacing[b]->top + spacing[b]->height; ++y)
                    for (int x = spacing[b]->left; x < spacing[b]->left + spacing[b]->width; ++x)
                        ASSERT_FALSE(inked(run, *spacing[a], x, y) && inked(run, *spacing[b], x, y))
                            << "glyphs " << a << " and " << b << " overlap at " << x << "," << y;
    }
}

TEST_P(ThaiTextTest, EveryMarkAndEveryDrawnPixelStaysInsideTheLine) {
    const int y0 = lineHeight;  // one free line above and below the drawn one
    for (const auto& text : kSamples) {
        ThaiRun run = layout(text);
        for (const auto& g : run.glyphs) {
            if (!g.mark) continue;
            Box ink = inkOf(run, g);
            EXPECT_GE(ink.top, 0) << "a mark leaves the line at its top";
            EXPECT_LE(ink.bottom, lineHeight) << "a mark leaves the line at its bottom";
        }
        draw(text, 20, y0);
        Box lit = litBox();
        // Without this check an empty canvas would pass, since litBox() then reports top H and
        // bottom 0.
        ASSERT_LT(lit.left, lit.right) << "nothing drawn";
        EXPECT_GE(lit.top, y0);
        EXPECT_LE(lit.bottom, y0 + lineHeight);
    }
}

TEST_P(ThaiTextTest, NikhahitSitsOverTheConsonantBeforeSaraAm) {
    const uint32_t nikhahit = glyphOf(0x0E4D), toneTwo = glyphOf(0x0E49);
    for (const std::u32string& text :
         {std::u32string(U"\u0E01\u0E33"), std::u32string(U"\u0E19\u0E49\u0E33")}) {
        ThaiRun run = layout(text);
        const PlacedGlyph* consonant = nullptr;
        const PlacedGlyph* aa = nullptr;
        const PlacedGlyph* ring = nullptr;
        const PlacedGlyph* tone = nullptr;
        // Relies on the order of the run: the first spacing glyph is the consonant and a later one
        // is sara aa. A mark other than the nikhahit counts as the tone, which stays null for the
        // first text.
        for (const auto& g : run.glyphs) {
            if (!g.mark && !consonant)
                consonant = &g;
            else if (!g.mark)
                aa = &g;
            else if (g.glyph == nikhahit)
                ring = &g;
            else
                tone = &g;
        }
        ASSERT_TRUE(consonant && aa && ring) << "sara am is not split into nikhahit and sara aa";
        Box c = inkOf(run, *consonant), r = inkOf(run, *ring), a = inkOf(run, *aa);
        // Centred over the consonant (the face lets it overhang a little to the right), clear of the sara aa.
        EXPECT_GE(r.left + r.right, 2 * c.left);
        // left + right is twice the centre, which avoids rounding: a ring at 8 to 16 gives 24,
        // between 4 and 40 for a consonant at 2 to 20.
        EXPECT_LE(r.left + r.right, 2 * c.right) << "the nikhahit is not centred over the consonant";
        EXPECT_LE(r.right, a.left) << "the nikhahit reaches over the sara aa";
        // One row may be shared: with the consonant's top at 12, the ring's last inked row may be
        // 12, which makes its bottom 13.
        EXPECT_LE(r.bottom, c.top + 1) << "the nikhahit is not over the consonant";
        EXPECT_GE(a.left, c.right) << "sara aa overlaps the consonant";
        if (tone) {
            EXPECT_EQ(tone->glyph, toneTwo);
            EXPECT_LT(inkOf(run, *tone).top, r.top) << "the tone mark is not above the nikhahit";
        }
    }
    // Drawn, the nikhahit is exactly what "กำ" adds to "กา".
    auto withAm = draw(U"\u0E01\u0E33", 20, lineHeight);
    auto withAa = draw(U"\u0E01\u0E32", 20, lineHeight);
    auto alone = draw(U"\u0E01", 20, lineHeight);
    int consonantLeft = W, consonantRight = 0, consonantTop = H, aaLeft = W;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t i = size_t(y) * W + x;
            // Works only because the consonant is drawn at the same place in these pictures: what
            // alone lights is consonant, and what withAa adds is sara aa.
            if (alone[i]) {
                consonantLeft = std::min(consonantLeft, x);
                consonantRight = std::max(consonantRight, x + 1);
                consonantTop = std::min(consonantTop, y);
            } else if (withAa[i]) {
                aaLeft = std::min(aaLeft, x);
            }
        }
    int extra = 0;
    long sumX = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (withAm[size_t(y) * W + x] == withAa[size_t(y) * W + x]) continue;
            ++extra;
            sumX += x;
            EXPECT_LT(x, aaLeft);
            EXPECT_LE(y, consonantTop);
        }
    // Stops before the divisions below when the pictures do not differ. sumX / extra is the mean
    // column of the differing pixels, rounded down: columns 10, 11 and 13 give 34 / 3 = 11.
    ASSERT_GT(extra, 0);
    EXPECT_GE(sumX / extra, consonantLeft);
    EXPECT_LT(sumX / extra, consonantRight);
}

TEST_P(ThaiTextTest, ToneMarksAreLoweredWithoutAnUpperVowelAndStackedWithOne) {
    auto toneTop = [&](const std::u32string& text) {
        ThaiRun run = layout(text);
        // The highest ink of any mark; with a vowel and a tone mark stacked, the upper of the two
        // decides.
        int top = 1 << 20;
        for (const auto& g : run.glyphs)
            if (g.mark) top = std::min(top, inkOf(run, g).top);
        return top;
    };
    auto vowelAndTone = [&](const std::u32string& text, Box* vowel, Box* tone) {
        ThaiRun run = layout(text);
        const uint32_t saraIi = glyphOf(0x0E35);
        for (const auto& g : run.glyphs)
            if (g.mark) *(g.glyph == saraIi ? vowel : tone) = inkOf(run, g);
    };
    // Alone over ล the tone mark sits lower than over ก with sara ii.
    EXPECT_GT(toneTop(U"\u0E25\u0E48"), toneTop(U"\u0E01\u0E35\u0E48"));
    for (const std::u32string& text :
         {std::u32string(U"\u0E01\u0E35\u0E48"), std::u32string(U"\u0E17\u0E35\u0E48")}) {
        Box vowel{}, tone{};
        vowelAndTone(text, &vowel, &tone);
        EXPECT_LE(tone.bottom, vowel.top) << "the tone mark does not stand clear above the vowel";
    }
}

TEST_P(ThaiTextTest, MeasuredWidthIsWhereTheNextCharacterIsDrawn) {
    // What follows a Thai word lands exactly where the measure says it ends,
    // so fitting, "..." and centring agree with the drawing.
    for (const std::u32string& word :
         {std::u32string(U"\u0E01\u0E33\u0E25\u0E31\u0E07\u0E40\u0E25\u0E48\u0E19"),
          std::u32string(U"\u0E19\u0E49\u0E33")}) {
        const int width = canvas.measureText(word.data(), int(word.size())).width;
        auto together = draw(word + U"|", 10, 0);
        canvas.clear(0);
        canvas.drawTextAt(word.data(), int(word.size()), 10, 0);
        canvas.drawTextAt(U"|", 1, 10 + width, 0);
        // Compares all 400 x 300 words, so the bar must also leave the word itself unchanged.
        EXPECT_TRUE(pixels == together) << "the bar after the word is not at the measured width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThaiTextTest, testing::Values(36, 72));

}  // namespace
