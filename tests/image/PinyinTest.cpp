// The pinyin table: one line per character U+4E00..U+9FA5 after a first
// line, toneless lower-case readings that put Chinese titles among Latin ones.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ImageTestPaths.h"

namespace {

std::vector<std::string> tableLines() {
    std::ifstream in(velto::image::test::imageDir() + "/apps/unicode_to_hanyu_pinyin.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string reading(const std::vector<std::string>& lines, char32_t c) {
    return lines.at(c - 0x4E00 + 1);
}

TEST(PinyinTable, HasOneLineForEveryCharacterAfterTheFirst) {
    auto lines = tableLines();
    ASSERT_EQ(lines.size(), 1u + (0x9FA5 - 0x4E00 + 1));
    size_t empty = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Readers keep 89 bytes per line with its line feed.
        ASSERT_LE(lines[i].size(), 88u) << i;
        for (char ch : lines[i]) ASSERT_TRUE(ch >= 'a' && ch <= 'z') << "line " << i << ": " << lines[i];
        empty += lines[i].empty();
    }
    // Unihan reads nearly every one of these characters.
    EXPECT_LT(empty, 50u);
}

TEST(PinyinTable, GivesTheCommonReadings) {
    auto lines = tableLines();
    ASSERT_GT(lines.size(), 20000u);
    struct Case {
        char32_t c;
        std::vector<std::string> accepted;
    };
    for (const Case& c :
         {Case{U'苏', {"su"}}, Case{U'长', {"chang", "zhang"}}, Case{U'乐', {"le", "yue"}},
          Case{U'周', {"zhou"}}, Case{U'杰', {"jie"}}, Case{U'伦', {"lun"}}, Case{U'中', {"zhong"}},
          Case{U'绿', {"lv", "lu"}}, Case{U'一', {"yi"}}, Case{U'龥', {"yu"}}}) {
        std::string r = reading(lines, c.c);
        bool ok = false;
        for (auto& a : c.accepted) ok = ok || r == a;
        EXPECT_TRUE(ok) << "U+" << std::hex << static_cast<unsigned>(c.c) << " reads '" << r << "'";
    }
}

TEST(PinyinTable, ChineseNamesSortAmongLatinOnes) {
    auto lines = tableLines();
    std::string key;
    for (char32_t c : std::u32string(U"周杰伦")) key += reading(lines, c);
    EXPECT_EQ(key, "zhoujielun");
    EXPECT_GT(key, "zhang");
    EXPECT_LT(key, "zi");
}

}  // namespace
