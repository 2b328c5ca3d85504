/*
 * Checks the repair of text whose legacy bytes were read as Latin-1, and that text which was right
 * from the start is left alone. The fixture puts GBK and Big5 tables into the temporary slots, and
 * a test then selects a current language and page. Sample text is turned into legacy bytes,
 * widened to a false Latin-1 reading and handed to LegacyText, which returns 1 with the repaired
 * text or 0 when it declines.
 */
#include "library/charset/LegacyText.h"

#include <gtest/gtest.h>

#include "library/charset/Charset.h"
#include "library/support/IconvCodePage.h"

namespace velto {
namespace {

using testing::codePageFromIconv;
using testing::toLegacy;

// What FFmpeg hands back for an ID3 frame declared Latin-1: every byte
// widened to one character.
std::string asLatin1Reading(const std::string& bytes) {
    std::u32string wide;
    // The unsigned type matters: where char is signed, D6 would be extended to 0xFFFFFFD6 instead
    // of U+00D6. The bytes D6 D0 thus become two characters, stored in UTF-8 as C3 96 C3 90.
    for (unsigned char b : bytes) wide.push_back(b);
    return Charset::encodeUtf8(wide);
}

// Many of these look like double-byte text at first sight. In "El león" the bytes F3 6E have the
// form of a GBK pair, so pair form alone must not trigger a repair.
const char* const kGenuineLatin1[] = {
    "El le\u00F3n",
    "Bj\u00F6rk",
    "Mot\u00F6rhead",
    "\u00C7a plane pour moi",
    "Sigur R\u00F3s",
    "\u00BFQui\u00E9n ser\u00E1?",
    "M\u00FC\u00DFiggang",
    "Bl\u00E5b\u00E6rsyltet\u00F8y",
    "\u00D3 Pa\u00ED, \u00D3",
    "Caf\u00E9 \u00A9 1999",
    "Ag\u00E6tis byrjun",
    "Fran\u00E7oise Hardy",
};

struct LanguageSetup {
    int language;
    const char* currentEncoding;
};

class LegacyTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CodePages::reset();
        gbk = codePageFromIconv("CP936");
        big5 = codePageFromIconv("BIG5");
        // A fatal failure in SetUp keeps the test body from running, so no test starts without
        // both fallback tables.
        ASSERT_TRUE(gbk && big5);
        CodePages::setTemporary(1, gbk);
        CodePages::setTemporary(2, big5);
    }
    void TearDown() override { CodePages::reset(); }

    void useLanguage(int language, const char* encoding) {
        CodePages::setCurrent(language, codePageFromIconv(encoding));
    }

    std::shared_ptr<const CodePageTable> gbk, big5;
};

TEST_F(LegacyTextTest, GenuineLatin1StaysInEveryLanguage) {
    const LanguageSetup languages[] = {
        {1, "CP936"}, {2, "BIG5"}, {3, "SHIFT_JIS"}, {4, "CP949"}, {6, "CP1251"}, {7, "CP1252"},
    };
    for (const auto& l : languages) {
        useLanguage(l.language, l.currentEncoding);
        for (const char* text : kGenuineLatin1) {
            // The marker shows that a result of 0 leaves the output argument as the caller had it.
            std::string out = "untouched";
            EXPECT_EQ(LegacyText::recoverLatin1Mojibake(text, out), 0)
                << text << " under language " << l.language << " became " << out;
            EXPECT_EQ(out, "untouched");
        }
    }
}

// currentEncoding is the page installed for the language, textEncoding the one the sample is
// really in; where they differ, the repair has to come from a temporary table.
struct RecoveryCase {
    int language;
    const char* currentEncoding;
    const char* textEncoding;
    const char* text;
};

TEST_F(LegacyTextTest, RecoversLegacyBytesReadAsLatin1) {
    // One character can be enough: "Я" is the single byte DF, which reads as ß in Latin-1 and is
    // still recovered under language 6.
    const RecoveryCase cases[] = {
        // The current language's own code page.
        {1, "CP936", "CP936", "周杰伦 - 七里香"},
        {1, "CP936", "CP936", "爱"},
        {2, "BIG5", "BIG5", "周杰倫 - 七里香"},
        {2, "BIG5", "BIG5", "許功蓋"},  // trail bytes in the ASCII range
        {3, "SHIFT_JIS", "SHIFT_JIS", "日本語のうた"},
        {4, "CP949", "CP949", "한국어 노래"},
        {6, "CP1251", "CP1251", "Кино - Группа крови"},
        {6, "CP1251", "CP1251", "Я"},
        // Another language's text, found by the GB2312 and Big5 tests.
        {7, "CP1252", "CP936", "王菲 - 红豆"},
        {7, "CP1252", "BIG5", "張學友 - 吻別"},
        {3, "SHIFT_JIS", "CP936", "中文歌曲"},
    };
    for (const auto& c : cases) {
        useLanguage(c.language, c.currentEncoding);
        std::string bytes = toLegacy(c.textEncoding, c.text);
        ASSERT_FALSE(bytes.empty()) << c.text;
        std::string out;
        EXPECT_EQ(LegacyText::recoverLatin1Mojibake(asLatin1Reading(bytes), out), 1)
            << c.text << " (" << c.textEncoding << ") under language " << c.language;
        EXPECT_EQ(out, c.text) << c.textEncoding;
    }
}

TEST_F(LegacyTextTest, RecoversUtf8WrittenIntoALatin1Frame) {
    useLanguage(7, "CP1252");
    // These same UTF-8 bytes also pass the Big5 test, so the expected result requires the UTF-8
    // reading to win over Big5.
    EXPECT_EQ(LegacyText::recovered(asLatin1Reading("Caf\u00E9 M\u00FCller")), "Caf\u00E9 M\u00FCller");
    EXPECT_EQ(LegacyText::recovered(asLatin1Reading("周杰伦")), "周杰伦");
}

TEST_F(LegacyTextTest, LeavesRealUnicodeAndAsciiAlone) {
    useLanguage(1, "CP936");
    // The last sample mixes characters below U+0100 with U+4E2D, which no widened byte can
    // produce, so the whole string is left alone.
    for (const char* text : {"plain ascii", "周杰伦", "Кино", "", "\u00D6\u00DC\u4E2D"}) {
        std::string out;
        EXPECT_EQ(LegacyText::recoverLatin1Mojibake(text, out), 0) << text;
        EXPECT_EQ(LegacyText::recovered(text), text);
    }
}

TEST_F(LegacyTextTest, WithoutCodePagesNothingIsGuessed) {
    CodePages::reset();  // no current page, no temporary ones
    // The fixture's tables are gone after the reset, and a directory that does not exist keeps
    // them from being loaded again from disk.
    CodePages::setDirectory("/nonexistent-code-pages");
    std::string out;
    EXPECT_EQ(LegacyText::recoverLatin1Mojibake(asLatin1Reading(toLegacy("CP936", "周杰伦")), out), 0);
}

}  // namespace
}  // namespace velto
