// The canvas's text record: what the gallery's checker trusts to find a
// missing glyph or a cut text, so each kind of cut must be told apart.
#include "toolkit/TextRecord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TextFixture.h"
#include "toolkit/Canvas.h"

using namespace velto;

namespace {

// An empty last field is lost, because getline yields nothing after a final tab; a record with
// empty text would come out one field short.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) out.push_back(f);
    return out;
}

class TextRecordTest : public testing::Test {
  protected:
    // High enough for the 400-row rectangle among the cut cases.
    static constexpr int W = 128, H = 420;
    void SetUp() override {
        // install() sets its own renderer, so the replacement must follow it. The width tables
        // stay: advance 10 for letters, line height 20.
        font.install();
        // The box font with one character it has no glyph for.
        gFontFaces().setRenderer(
            [](int, int, uint32_t ch, int* w, int* h, int* top, std::vector<uint8_t>* bits) {
                // Reports failure for this one character, which is how a face without the glyph
                // looks to the canvas.
                if (ch == 0x4E00) return false;
                *w = 4;
                *h = 8;
                *top = 2;
                // 4 x 8 pixels, one coverage byte each.
                bits->assign(32, 255);
                return true;
            });
        pixels.assign(W * H, 0);
        canvas.resetToRect(nullptr);
        bitmap.set(W, H, 32, pixels.data());
        canvas.setBitmap(&bitmap);
        path = testing::TempDir() + "/textrecord_" + std::to_string(getpid()) + ".tsv";
        // Removes leftovers so that records() sees only what the current test draws.
        std::remove(path.c_str());
        textrecord::setFile(path.c_str());
    }
    void TearDown() override {
        // Recording is global and is switched off before the file is deleted, so later tests do
        // not write to it.
        textrecord::setFile(nullptr);
        std::remove(path.c_str());
        font.uninstall();
    }
    // A file that does not exist gives an empty list, which the test with recording off relies on.
    std::vector<std::vector<std::string>> records() const {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) out.push_back(fieldsOf(line));
        return out;
    }
    textfix::BoxFont font;
    std::vector<uint32_t> pixels;
    Bitmap bitmap;
    Canvas canvas;
    std::string path;
};

// Fields: 0 time, 1 kind, 2 rect, 3 flags, 4 size, 5 id, 6 faces, 7 missing, 8 cut, 9 breaks, 10 text.
TEST_F(TextRecordTest, EachKindOfCutIsNamed) {
    struct Case {
        const char32_t* text;
        Rect rect;
        int flags;
        const char* cut;
        const char* breaks;
    };
    // With 10 per letter, a width of 35 holds three letters, so "abcdef" breaks at index 3; a
    // newline in the text is not listed as a break. A height of 30 has room for one whole line of
    // 20, so the second counts as cut, and a height of 10 shows none. The last case needs only 12
    // * 20 = 240 of its 400 rows and is still cut, so there the number of lines decides, not the
    // height.
    const Case cases[] = {
        {U"abc", Rect(0, 0, 60, 20), DT_SINGLELINE, "none", "-"},
        {U"abcdefgh", Rect(0, 0, 50, 20), DT_SINGLELINE | DT_ELLIPSIS, "ellipsis", "-"},
        {U"abcdefgh", Rect(0, 0, 50, 20), DT_SINGLELINE, "overflow", "-"},
        {U"abcdef", Rect(0, 0, 35, 48), 0, "none", "3"},
        {U"ab cd ef", Rect(0, 0, 35, 60), 0, "none", "3,6"},
        {U"ab\ncd\nef\ngh", Rect(0, 0, 64, 40), 0, "lines", "-"},
        {U"ab\ncd\nef\ngh", Rect(0, 0, 64, 40), DT_ELLIPSIS, "ellipsis", "-"},
        {U"abcdef", Rect(0, 0, 35, 30), 0, "lines", "3"},
        {U"ab", Rect(0, 0, 64, 10), 0, "hidden", "-"},
        {U"a\na\na\na\na\na\na\na\na\na\nb\nb", Rect(0, 0, 64, 400), 0, "lines", "-"},
    };
    for (const Case& c : cases) canvas.drawText(c.text, -1, c.rect, c.flags);
    auto lines = records();
    // Each draw call writes one record, in call order, so record i belongs to case i.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 11u) << "record " << i;
        EXPECT_EQ(lines[i][1], "rect");
        EXPECT_EQ(lines[i][8], cases[i].cut) << "case " << i;
        EXPECT_EQ(lines[i][9], cases[i].breaks) << "case " << i;
    }
    // The newline is written as a backslash and an n, which keeps a record on one line of the
    // file.
    EXPECT_EQ(lines[5][10], "ab\\ncd\\nef\\ngh");
}

TEST_F(TextRecordTest, MissingGlyphsAndTheFacesAsked) {
    canvas.drawText(U"a\u4E00 b", -1, Rect(0, 0, 120, 20), DT_SINGLELINE);
    canvas.drawTextAt(U"\u0E01\uAC00", -1, 5, 7);
    auto lines = records();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][7], "U+4E00");
    // The faces field is a bit mask with bit n for face n. Only face 0 was asked here, giving 1;
    // the Hangul and Thai faces 1 and 2 below give 2 + 4 = 6.
    EXPECT_EQ(lines[0][6], "1");
    EXPECT_EQ(lines[0][10], "a\xE4\xB8\x80 b");
    EXPECT_EQ(lines[1][1], "at");
    EXPECT_EQ(lines[1][7], "-");
    EXPECT_EQ(lines[1][6], "6");  // Thai and Hangul faces
    // For text drawn at a point, the rect field begins with that point.
    EXPECT_EQ(lines[1][2].substr(0, 4), "5,7,");
}

TEST_F(TextRecordTest, NothingIsWrittenWhileOff) {
    // SetUp has switched recording on, so this tests turning it off again, not merely a state in
    // which it was never on.
    textrecord::setFile(nullptr);
    canvas.drawText(U"abc", -1, Rect(0, 0, 60, 20), DT_SINGLELINE);
    EXPECT_FALSE(textrecord::enabled());
    EXPECT_TRUE(records().empty());
}

}  // namespace
