// The width tables must say what FreeType draws: the same advance for every
// character, the face's line pitch and a default advance for the rest.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ImageTestPaths.h"
#include "image/lib/FaceSet.h"
#include "image/lib/StringSource.h"
#include "image/lib/TextFit.h"
#include "toolkit/Font.h"
#include "toolkit/Script.h"
#include "toolkit/ThaiLayout.h"
#include "toolkit/WidthTable.h"

using namespace velto;
using namespace velto::image;

namespace {

// Characters of every script the UI writes, plus symbols the texts use.
std::u32string sampleText() {
    std::u32string s = U" AZaz09.,:;!?()-/…–€ÀéÑöß“”ÇœÅ";
    s += U"ΑΒΓαβγΩω";                            // Greek
    s += U"АБВЁабвёЖжЯя";                        // Cyrillic
    s += U"简体中文繁體設定播放音乐歌曲周杰伦";  // CJK
    s += U"あいうアイウンーｶﾀ、。：（）";        // kana and full-width punctuation
    s += U"한국어설정재생노래";                  // Hangul
    s += U"กขคไทยเพลงตั้งค่า";                      // Thai, marks included
    return s;
}

class WidthTables : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        std::string fonts[3] = {test::fontPath(0), test::fontPath(1), test::fontPath(2)};
        std::string error;
        ASSERT_TRUE(faces.open(fonts, error)) << error;
        ASSERT_TRUE(faces.setPixelSize(GetParam()));
        std::string path = test::imageDir() + "/cwidth/cwidth" + std::to_string(GetParam()) + ".dat";
        ASSERT_EQ(table.load(path.c_str()), 1) << path;
    }
    FaceSet faces;
    WidthTable table;
};

// The advance FreeType gives when the player renders the glyph.
int renderedAdvance(FT_Face face, char32_t c) {
    FT_UInt g = FT_Get_Char_Index(face, c);
    if (!g || FT_Load_Glyph(face, g, FT_LOAD_RENDER)) return -1;
    return static_cast<int>((face->glyph->advance.x + 32) >> 6);
}

TEST_P(WidthTables, AdvancesAgreeWithFreeTypeForEveryScript) {
    for (char32_t c : sampleText()) {
        int expected = renderedAdvance(faces.faceFor(c), c);
        ASSERT_GE(expected, 0) << "no glyph for U+" << std::hex << static_cast<unsigned>(c);
        if (expected == 0) {
            // A mark that takes no room is stored as 0 and the canvas gives it none.
            EXPECT_EQ(table.bytes()[c], 0) << std::hex << static_cast<unsigned>(c);
        } else {
            EXPECT_EQ(table.advance(c), expected) << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST_P(WidthTables, AdvancesAgreeOverWholeBlocks) {
    // Every code of a few blocks, not just the sample: catches a table built
    // from the wrong face for a script.
    for (auto [from, to] : {std::pair<char32_t, char32_t>{0x20, 0x24F},
                            {0x370, 0x4FF},
                            {0x3040, 0x30FF},
                            {0x4E00, 0x4FFF},
                            {0xAC00, 0xAD00},
                            {0x0E01, 0x0E5B}}) {
        for (char32_t c = from; c <= to; ++c) {
            int expected = renderedAdvance(faces.faceFor(c), c);
            if (expected <= 0) {
                EXPECT_EQ(table.bytes()[c], 0) << std::hex << static_cast<unsigned>(c);
                continue;
            }
            ASSERT_EQ(table.bytes()[c], expected > 255 ? 255 : expected)
                << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST_P(WidthTables, LineHeightAndDefaultAdvanceComeFromTheFaces) {
    int pitch0 = static_cast<int>((faces.face(0)->size->metrics.height + 63) >> 6);
    int pitch1 = static_cast<int>((faces.face(1)->size->metrics.height + 63) >> 6);
    EXPECT_EQ(table.lineHeight(), std::max(pitch0, pitch1));
    EXPECT_GE(table.lineHeight(), GetParam());
    int space = renderedAdvance(faces.face(0), U' ');
    EXPECT_EQ(table.defaultAdvance(), std::min(space, 63));
    EXPECT_EQ(table.advance(9), table.defaultAdvance() * 4);
    // A code no face has (a private-use one) takes the default advance.
    EXPECT_EQ(table.bytes()[0xE000], 0);
    EXPECT_EQ(table.advance(0xE000), table.defaultAdvance());
}

// The canvas moves its pen through Thai by these tables and places the
// glyphs by shaping; both must end a Thai word at the same place, or
// fitting, "..." and centring would not be where the glyphs land.
TEST_P(WidthTables, ThaiOfTheShippedStringsMeasuresWhatShapingAdvances) {
    std::string fonts[3] = {test::fontPath(0), test::fontPath(1), test::fontPath(2)};
    const char* paths[3] = {fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str()};
    ASSERT_EQ(gFontFaces().load(paths), 3);
    StringMap thai;
    std::string error;
    ASSERT_TRUE(loadStringFile(test::stringsDir() + "/th.tsv", thai, error)) << error;
    Font font;
    font.setFontSize(GetParam());
    int runs = 0;
    for (const auto& [id, text] : thai) {
        for (size_t i = 0; i < text.size();) {
            if (!isThai(text[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < text.size() && isThai(text[end])) ++end;
            std::vector<ShapedGlyph> shaped;
            ASSERT_TRUE(font.shape(kThaiFace, text.data() + i, int(end - i), &shaped));
            int shapedWidth = 0, measured = 0;
            for (const auto& g : shaped) shapedWidth += g.advance;
            for (size_t k = i; k < end; ++k) measured += advanceOf(table, text[k]);
            EXPECT_EQ(measured, shapedWidth)
                << "string " << id << ": " << encodeUtf8(text.substr(i, end - i));
            ++runs;
            i = end;
        }
    }
    gFontFaces().unload();
    EXPECT_GT(runs, 100);
}

INSTANTIATE_TEST_SUITE_P(Ladder, WidthTables, ::testing::ValuesIn(std::vector<int>(kLadder, kLadder + 11)));

TEST(WidthTableFiles, EveryLadderSizeIsExactlyTheLayoutSize) {
    for (int size : kLadder) {
        std::ifstream in(test::imageDir() + "/cwidth/cwidth" + std::to_string(size) + ".dat",
                         std::ios::binary | std::ios::ate);
        ASSERT_TRUE(in) << size;
        EXPECT_EQ(static_cast<long>(in.tellg()), 65540) << size;
    }
}

TEST(Fonts, EachFaceCoversTheScriptsItIsChosenFor) {
    std::string fonts[3] = {test::fontPath(0), test::fontPath(1), test::fontPath(2)};
    FaceSet faces;
    std::string error;
    ASSERT_TRUE(faces.open(fonts, error)) << error;
    struct Case {
        int face;
        std::u32string text;
    };
    for (const Case& c : {Case{0, U"Latin Ææ Greek Ωλ Cyrillic Жщ 中文漢字 かなカナ"},
                          Case{1, U"한국어 ㄱㅎ"}, Case{2, U"ภาษาไทย"}}) {
        for (char32_t ch : c.text) {
            if (ch == ' ') continue;
            EXPECT_EQ(faceIndexFor(ch), c.face) << "U+" << std::hex << static_cast<unsigned>(ch);
            EXPECT_NE(FT_Get_Char_Index(faces.face(c.face), ch), 0u)
                << "face " << c.face << " lacks U+" << std::hex << static_cast<unsigned>(ch);
        }
    }
}

}  // namespace
