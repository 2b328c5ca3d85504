// Every translation fits every box it is drawn in, measured with the built
// width tables; and the layout that decides it behaves like the canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageTestPaths.h"
#include "image/lib/Manifest.h"
#include "image/lib/StringSource.h"
#include "image/lib/TextFit.h"

using namespace velto;
using namespace velto::image;

namespace {

// Lays out each manifest string in each language for every box it is listed with, using the built
// width tables, and requires a fit. The later tests check the tools that verdict rests on.
// Language names must not vary between languages, layoutText must break and refuse lines as its
// case table says, and ladderSize must pick the right font step. The layout cases use an
// artificial width table, so their pixel sums can be done by hand.
TEST(StringFit, EveryStringFitsItsBoxesInEveryLanguage) {
    Manifest manifest;
    std::vector<StringMap> strings;
    std::string error;
    ASSERT_TRUE(loadManifest(test::manifestDir(), manifest, error)) << error;
    ASSERT_TRUE(loadAllStrings(test::stringsDir(), manifest, strings, error)) << error;
    // Loaded in the order of kLadder, so the position ladderIndex returns also selects the
    // matching table.
    WidthTable tables[11];
    for (int i = 0; i < 11; ++i) {
        std::string path = test::imageDir() + "/cwidth/cwidth" + std::to_string(kLadder[i]) + ".dat";
        ASSERT_EQ(tables[i].load(path.c_str()), 1) << path;
    }
    int checked = 0;
    for (const auto& s : manifest.strings) {
        for (const auto& lang : manifest.languages) {
            // Stops the test before the at() below, which would throw on a missing string.
            ASSERT_TRUE(strings[lang.id].count(s.id)) << lang.code << " lacks string " << s.id;
            const std::u32string& text = strings[lang.id].at(s.id);
            EXPECT_LE(text.size(), 255u) << lang.code << " string " << s.id;
            for (const auto& name : s.boxes) {
                // at() throws if a string names a box that the manifest does not define.
                const TextBox& box = manifest.boxes.at(name);
                // The box's font size is first brought to a ladder step: a size of 25 is measured
                // with the table for 24.
                auto layout = layoutText(text, box, tables[ladderIndex(ladderSize(box.fontSize))]);
                EXPECT_TRUE(layout.fits) << lang.code << " string " << s.id << " in " << name << ": "
                                         << layout.problem << " \"" << encodeUtf8(text) << "\"";
                ++checked;
            }
        }
    }
    // Guards against a manifest that lists few strings or boxes, where the loops would pass with
    // little checked. The floor is 1820 layouts.
    EXPECT_GT(checked, 14 * 130);
}

// Language 0 serves as the reference for the other 13. The 14 ids are one name for each language.
TEST(StringFit, LanguageNamesAreTheSameInEveryLanguage) {
    Manifest manifest;
    std::vector<StringMap> strings;
    std::string error;
    ASSERT_TRUE(loadManifest(test::manifestDir(), manifest, error)) << error;
    ASSERT_TRUE(loadAllStrings(test::stringsDir(), manifest, strings, error)) << error;
    // The list shows every language in its own name, whatever the UI language.
    for (int id : {47, 48, 49, 50, 51, 52, 53, 54, 55, 110, 111, 117, 127, 129})
        for (int lang = 1; lang < 14; ++lang) EXPECT_EQ(strings[lang].at(id), strings[0].at(id)) << id;
}

// A table where every character is 10 px wide and lines are 20 px apart,
// with Thai marks given no room by the canvas's rule.
WidthTable fixedTable() {
    // Filling the whole table with 10 gives the common width; the line height and tab bytes are
    // then set apart from it.
    std::vector<uint8_t> bytes(WidthTable::kFileSize, 10);
    bytes[WidthTable::kLineHeightByte] = 20;
    bytes[WidthTable::kTabByte] = 40;
    WidthTable t;
    t.loadMemory(bytes.data(), static_cast<int>(bytes.size()));
    return t;
}

TEST(TextLayout, BreaksAndMisfitsFollowTheCanvas) {
    WidthTable table = fixedTable();
    struct Case {
        const char* name;
        std::u32string text;
        // The values in braces are name, font size, width, height and the one-line flag. With the
        // fixed table a box of 50 by 40 holds two lines of five characters.
        TextBox box;
        bool fits;
        // Counted for misfits as well: "abcdef" in a width of 50 is refused but still yields two
        // lines.
        size_t lines;
    };
    // Widths are inclusive, so five characters fill 50 px exactly. The Thai marks case has nine
    // code points, but its four marks add nothing, which leaves 50 px. A break can be judged by
    // who made it: the katakana word split after four characters is a misfit at the box edge, yet
    // fits when a line feed splits it at the same place. Chinese may leave one character alone on
    // a line, while Japanese and Thai may not.
    const Case cases[] = {
        {"fits on one line", U"abcde", {"b", 16, 50, 20, false}, true, 1},
        {"one character too wide breaks inside the word", U"abcdef", {"b", 16, 50, 40, false}, false, 2},
        {"a line feed breaks without a misfit", U"abc\ndef", {"b", 16, 50, 40, false}, true, 2},
        {"a break before a blank is fine", U"abcde fgh", {"b", 16, 50, 40, false}, true, 2},
        {"CJK may break anywhere", U"设置设置设置", {"b", 16, 50, 40, false}, true, 2},
        {"more lines than the box holds", U"a\nb\nc", {"b", 16, 50, 40, false}, false, 3},
        {"one-line box measures the whole text", U"abcdef", {"b", 16, 50, 20, true}, false, 1},
        {"one-line box refuses a line feed", U"ab\ncd", {"b", 16, 50, 20, true}, false, 1},
        {"Thai marks take no room",
         U"\u0E01\u0E34\u0E01\u0E34\u0E01\u0E34\u0E01\u0E34\u0E01",
         {"b", 16, 50, 20, true},
         true,
         1},
        {"a box lower than a line holds nothing", U"a", {"b", 16, 50, 10, false}, false, 1},
        // Thai: no blanks between words, so only the translation's own line feeds may break it.
        {"Thai broken between words by a line feed", U"เพลง\nของฉัน", {"b", 16, 50, 40, false}, true, 2},
        {"Thai broken by the box edge", U"เพลงของฉัน", {"b", 16, 60, 40, false}, false, 2},
        {"Thai line feed inside a word", U"เพลงขอ\nงฉัน", {"b", 16, 100, 40, false}, false, 2},
        {"Thai line feed between the words of a phrase", U"เพลงของ\nฉัน", {"b", 16, 100, 40, false}, true, 2},
        {"Thai line feed before a bracket", U"โหมดเครื่องเล่น\n(ชาร์จ/ดีบัก)", {"b", 16, 200, 40, false}, true, 2},
        {"Thai letter alone on a line", U"เพลงของฉั\nน", {"b", 16, 100, 40, false}, false, 2},
        {"Thai letter with its marks alone on a line", U"เล่นต่อเนื่อ\nง่", {"b", 16, 100, 40, false}, false, 2},
        {"Thai line opening with sara aa", U"เพลงของฉัน\nาก", {"b", 16, 100, 40, false}, false, 2},
        {"Thai line closing with a leading vowel", U"เพลงเ\nกม", {"b", 16, 100, 40, false}, false, 2},
        {"one Thai word is one line", U"เพลง", {"b", 16, 50, 20, false}, true, 1},
        // Japanese: line-start rules, whether the box or a line feed breaks.
        {"Japanese prolonged sound mark at a line start",
         U"マイミュ\nージック",
         {"b", 16, 100, 40, false},
         false,
         2},
        {"Japanese box edge leaves the prolonged sound mark first",
         U"マイミュージック",
         {"b", 16, 40, 40, false},
         false,
         2},
        {"Japanese small kana at a line start", U"マイミュージ\nック", {"b", 16, 100, 40, false}, false, 2},
        {"Japanese full stop at a line start", U"再起動します\n。", {"b", 16, 100, 40, false}, false, 2},
        {"Japanese comma at a line start", U"カードから\n、更新", {"b", 16, 100, 40, false}, false, 2},
        {"Japanese character alone on a line", U"マイミュージッ\nク", {"b", 16, 100, 40, false}, false, 2},
        {"Japanese character alone but for its full stop",
         U"元に戻せませ\nん。",
         {"b", 16, 100, 40, false},
         false,
         2},
        {"katakana word broken at the box edge", U"ギャップレス", {"b", 16, 40, 40, false}, false, 2},
        {"katakana word broken by a line feed between its parts",
         U"ギャップ\nレス",
         {"b", 16, 40, 40, false},
         true,
         2},
        {"Japanese broken at the box edge between kanji", U"再起動します", {"b", 16, 40, 40, false}, true, 2},
        {"Japanese broken before a kana that may open a line",
         U"マイ\nミュー\nジック",
         {"b", 16, 50, 60, false},
         true,
         3},
        {"Chinese may leave one character on a line", U"设置设置\n设", {"b", 16, 50, 40, false}, true, 2},
    };
    for (const Case& c : cases) {
        auto layout = layoutText(c.text, c.box, table);
        // Both checks are EXPECTs, so one wrong case does not hide the ones after it.
        EXPECT_EQ(layout.fits, c.fits) << c.name << ": " << layout.problem;
        EXPECT_EQ(layout.lines.size(), c.lines) << c.name;
    }
}

TEST(TextLayout, LadderSizesFollowTheFontRule) {
    struct Case {
        int requested, ladder;
    };
    // A size goes down to the nearest step that is not larger, so 71 gives 56 and 72 gives 72.
    // Sizes outside the ladder take its ends: 5 gives 8 and 100 gives 72.
    for (auto c : {Case{5, 8}, Case{11, 8}, Case{12, 12}, Case{18, 16}, Case{25, 24}, Case{40, 36},
                   Case{50, 48}, Case{56, 56}, Case{71, 56}, Case{72, 72}, Case{100, 72}})
        EXPECT_EQ(ladderSize(c.requested), c.ladder) << c.requested;
}

}  // namespace
