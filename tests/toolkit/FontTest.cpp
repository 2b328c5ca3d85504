/*
 * Checks how a font request becomes pixels. A Font snaps the asked size to a step of a fixed
 * ladder and takes that step's width table; for a glyph it tries the shared cache, and on a miss
 * renders with the face chosen from the character's script, storing the result if it fits a slot.
 * The cache tests build their own FontCache, while the GlyphTest cases work on the global cache
 * and faces, which the fixture must install before and remove after each test. The last test
 * renders with FreeType and a system font instead of the fake boxes.
 */
#include "toolkit/Font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "TextFixture.h"
#include "platform/os/LogSink.h"
#include "toolkit/Script.h"

using namespace velto;

namespace {

// A size snaps down to the nearest ladder step, never up: 71 gives 56, not 72. Requests below the
// smallest step are raised to 8 and those above the largest are cut to 72.
TEST(Font, SizeLadder) {
    struct Case {
        int asked, size;
    };
    const Case cases[] = {{18, 16}, {5, 8}, {100, 72}, {12, 12}, {71, 56}, {72, 72}, {11, 8}, {0, 8}};
    for (const Case& c : cases) {
        Font f;
        f.setFontSize(c.asked);
        EXPECT_EQ(f.size(), c.size) << c.asked;
        // The addresses are compared, so the font must point at the shared table of its step, not
        // at a copy.
        EXPECT_EQ(f.widthTable(), &gStockGraphic.widthTable(fontLadderIndex(c.asked))) << c.asked;
    }
}

TEST(FontCache, GeometryOfTheBlock) {
    FontCache cache;
    EXPECT_EQ(FontCache::kSlotBytes, 276u);
    // 3324 slots of 276 bytes take 917424 bytes of the default block; the header and the index
    // come on top of that.
    EXPECT_EQ(cache.slotCount(), 3324);
}

TEST(FontCache, TooSmallBlockLeavesTheCacheDisabled) {
    std::vector<std::string> lines;
    // The observer captures lines by reference, so it is removed again before lines goes out of
    // scope.
    platform::setLogObserver([&](int, const char*, const char* line) { lines.push_back(line); });
    FontCache cache(131095);
    platform::setLogObserver(nullptr);
    EXPECT_FALSE(cache.isEnabled());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("memory is too small"), std::string::npos);
    uint8_t bits[4] = {1, 2, 3, 4};
    EXPECT_FALSE(cache.store('a', 16, 0, 2, 2, 0, bits));
}

TEST(FontCache, EvictsTheLeastRecentlyUsedSlot) {
    // The block pays for header and index first, which leaves room for exactly two slots, so the
    // third store has to evict.
    FontCache cache(FontCache::kHeaderBytes + FontCache::kIndexBytes + 2 * FontCache::kSlotBytes);
    ASSERT_EQ(cache.slotCount(), 2);
    uint8_t bits[4] = {9, 9, 9, 9}, out[256];
    int w, h, top;
    cache.store('a', 16, 0, 2, 2, 1, bits);
    cache.store('b', 16, 0, 2, 2, 1, bits);
    ASSERT_TRUE(cache.lookup('a', 16, 0, &w, &h, &top, out));  // 'a' is now the most recent
    cache.store('c', 16, 0, 2, 2, 1, bits);                    // so 'b' goes
    EXPECT_TRUE(cache.lookup('a', 16, 0, &w, &h, &top, out));
    EXPECT_FALSE(cache.lookup('b', 16, 0, &w, &h, &top, out));
    EXPECT_TRUE(cache.lookup('c', 16, 0, &w, &h, &top, out));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(out[3], 9);
    // A slot is keyed by size and face too, and by the full code, not only its low 16 bits.
    EXPECT_FALSE(cache.lookup('a', 20, 0, &w, &h, &top, out));
    // 'a' + 0x10000 has the same low 16 bits as 'a', so a key cut to 16 bits would wrongly hit
    // here.
    EXPECT_FALSE(cache.lookup('a' + 0x10000, 16, 0, &w, &h, &top, out));
    // 20 x 20 needs 400 bytes, more than a slot. As bits holds only 4, the refusal has to come
    // before any copying.
    EXPECT_FALSE(cache.store('d', 16, 0, 20, 20, 0, bits));
}

class GlyphTest : public testing::Test {
  protected:
    // install() also empties the global cache, so glyphs left by an earlier test cannot hide a
    // render.
    void SetUp() override { font.install(); }
    void TearDown() override { font.uninstall(); }
    textfix::BoxFont font;
};

TEST_F(GlyphTest, SmallGlyphsAreCachedLargeOnesRenderedEachTime) {
    Font f;
    f.setFontSize(16);
    GlyphBitmap g;
    int before = font.renders;
    ASSERT_TRUE(f.getCharBmp(0x2589, &g));  // 12 x 16 = 192 bytes
    ASSERT_TRUE(f.getCharBmp(0x2589, &g));
    EXPECT_EQ(font.renders - before, 1);
    EXPECT_EQ(g.width, 12);
    EXPECT_EQ(g.height, 16);
    before = font.renders;
    ASSERT_TRUE(f.getCharBmp(0x2588, &g));  // 20 x 20 = 400 bytes
    ASSERT_TRUE(f.getCharBmp(0x2588, &g));
    EXPECT_EQ(font.renders - before, 2);
    // Another size is another glyph.
    f.setFontSize(20);
    // The box renderer ignores the size and returns the same 12 x 16 box, so this extra render can
    // only come from the size being part of the cache key.
    before = font.renders;
    ASSERT_TRUE(f.getCharBmp(0x2589, &g));
    EXPECT_EQ(font.renders - before, 1);
}

// lastFace changes only when the renderer runs. This works because the cache starts empty and each
// character occurs once; a repeated one could come from the cache and leave the previous face
// standing.
TEST_F(GlyphTest, FaceFollowsTheScript) {
    struct Case {
        char32_t ch;
        int face;
    };
    const Case cases[] = {{U'A', 0},      {U'\u4E2D', 0}, {U'\uAC00', 1}, {U'\u3131', 1},
                          {U'\u1100', 1}, {U'\u0E01', 2}, {U'\u0E7F', 2}, {U'\u0410', 0}};
    Font f;
    for (const Case& c : cases) {
        GlyphBitmap g;
        f.getCharBmp(c.ch, &g);
        EXPECT_EQ(font.lastFace, c.face) << std::hex << uint32_t(c.ch);
    }
}

// Script classes are not face numbers: Hangul is class 4 here but is drawn with face 1. A
// character outside the known scripts, such as Hebrew U+05D0, gives -1.
TEST(Script, Classes) {
    struct Case {
        char32_t ch;
        int script;
    };
    const Case cases[] = {{U'a', 0},      {U'\u4E00', 1}, {U'\u3042', 3}, {U'\uD7AF', 4}, {U'\u0E31', 5},
                          {U'\u0430', 6}, {U'\u00E9', 7}, {U'\u1E00', 7}, {U'\u05D0', -1}};
    for (const Case& c : cases) EXPECT_EQ(scriptOf(c.ch), c.script) << std::hex << uint32_t(c.ch);
}

// What one thread got from getCharBmp must stay its glyph while other
// threads render theirs (list painting runs beside the main thread).
TEST_F(GlyphTest, ThreadsKeepTheirOwnGlyph) {
    std::atomic<int> wrong{0};
    auto worker = [&](char32_t base) {
        Font f;
        f.setFontSize(16);
        for (int i = 0; i < 2000; ++i) {
            // Each thread goes through its 50 characters 40 times, so glyphs come both from the
            // renderer and from the cache. The range from 'A' ends at code 114, before '~', whose
            // box is filled with 128 instead of 255.
            char32_t c = base + (i % 50);
            GlyphBitmap g;
            if (!f.getCharBmp(c, &g)) {
                ++wrong;
                continue;
            }
            // Yielding between fetch and check gives the other threads a chance to overwrite the
            // glyph if its bits were shared.
            std::this_thread::yield();
            if (g.width != textfix::boxWidth(c) || g.bits[0] != 255 || g.bits[g.width * g.height - 1] != 255)
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (char32_t base : {U'A', U'\u4E00', U'\uAC00', U'\u0410'}) threads.emplace_back(worker, base);
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

// FreeType itself, with a real face from the system.
TEST(FreeTypeFaces, RendersGreyGlyphsOnACommonBaseline) {
    const char* candidates[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    const char* path = nullptr;
    for (const char* c : candidates)
        if (std::filesystem::exists(c)) path = c;
    if (!path) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    FontFaces faces;
    // The result counts the loaded faces, but each face keeps its position: the bad third path
    // leaves slot 2 empty.
    const char* paths[3] = {path, path, "/nonexistent/face.ttf"};
    EXPECT_EQ(faces.load(paths), 2);
    EXPECT_TRUE(faces.isLoaded(1));
    EXPECT_FALSE(faces.isLoaded(2));
    int w, h, top;
    std::vector<uint8_t> bits;
    ASSERT_TRUE(faces.render(0, 56, 'H', &w, &h, &top, &bits));
    EXPECT_GT(w, 20);
    EXPECT_GT(h, 30);
    // top counts down from the top of the cell, so top + h is the row below the glyph. 'H' and 'x'
    // have no descender, so both must end on the same row.
    int bottomH = top + h;
    bool grey = false;
    for (uint8_t b : bits) grey |= b > 0 && b < 255;
    EXPECT_TRUE(grey) << "8-bit coverage, not a 1-bit bitmap";
    ASSERT_TRUE(faces.render(0, 56, 'x', &w, &h, &top, &bits));
    EXPECT_EQ(top + h, bottomH) << "letters sit on one baseline";
    EXPECT_FALSE(faces.render(2, 56, 'x', &w, &h, &top, &bits));
}

}  // namespace
