// The string files translators edit: what a line means, and which lines
// are refused with a message naming the file and line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "image/lib/StringSource.h"

using namespace velto::image;

namespace {

// Writes one string file per test and loads it back through loadStringFile, so a case is just the
// file's text and the expected map or message.
class StringFile : public ::testing::Test {
  protected:
    // Binary mode keeps \r\n and invalid UTF-8 exactly as given. The inner scope closes the
    // stream, so the text is on disk before loadStringFile opens the same path.
    bool load(const std::string& content, StringMap& out, std::string& error) {
        {
            std::ofstream f(path, std::ios::binary);
            f << content;
        }
        return loadStringFile(path, out, error);
    }
    void TearDown() override { std::remove(path.c_str()); }
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    std::string path = ::testing::TempDir() + "strings-" + std::to_string(getpid()) + ".tsv";
};

TEST_F(StringFile, ReadsTextsWithQuotesEscapesAndComments) {
    StringMap out;
    std::string error;
    ASSERT_TRUE(
        load("# comment\n1\tSettings\n22\t\"File: \"\n98\tLine one\\nLine two\n"
             "99\t\"say \\\"yes\\\"\"\r\n100\tNej\\\\Ja\n\n129\tItaliano\n",
             out, error))
        << error;
    EXPECT_EQ(out.at(1), U"Settings");
    EXPECT_EQ(out.at(22), U"File: ") << "quotes keep the trailing blank";
    EXPECT_EQ(out.at(98), U"Line one\nLine two");
    EXPECT_EQ(out.at(99), U"say \"yes\"");
    EXPECT_EQ(out.at(100), U"Nej\\Ja");
    EXPECT_EQ(out.at(129), U"Italiano");
    // Six entries: the comment line and the blank line before 129 add none.
    EXPECT_EQ(out.size(), 6u);
}

TEST_F(StringFile, RefusesMalformedLinesNamingTheLine) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"no tab", "1 Settings\n"},
        {"id out of range", "161\tToo far\n"},
        {"id zero", "0\tNone\n"},
        {"id not a number", "x1\tText\n"},
        {"empty id", "\tText\n"},
        {"unknown escape", "5\tBad \\q\n"},
        {"trailing backslash", "5\tBad \\\n"},
        {"not UTF-8", "5\tCaf\xE9\n"},
    };
    for (const Case& c : cases) {
        StringMap out;
        std::string error;
        EXPECT_FALSE(load("1\tfine\n" + c.content, out, error)) << c.name;
        EXPECT_NE(error.find(":2:"), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Utf8, DecodesStrictlyAndEncodesBack) {
    std::u32string wide;
    ASSERT_TRUE(decodeUtf8("A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5", wide));
    EXPECT_EQ(wide, U"A\u00E9\u4E2D\U0001F3B5");
    EXPECT_EQ(encodeUtf8(wide), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5");
    // In order: an overlong two-byte and an overlong three-byte "/", the surrogate D800, a
    // three-byte sequence cut short, a lone continuation byte and a five-byte form.
    for (const char* bad :
         {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xE4\xB8", "\x80", "\xF8\x88\x80\x80\x80"})
        EXPECT_FALSE(decodeUtf8(bad, wide)) << "accepted a malformed sequence";
}

}  // namespace
