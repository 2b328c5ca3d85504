// The built code pages and pinyin table through the library's own decoder
// and sort keys: known texts come out as iconv says, Chinese sorts by pinyin.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "image/ImageTestPaths.h"
#include "library/charset/Charset.h"
#include "library/charset/CodePages.h"

using namespace velto;

namespace {

// Produces the reference bytes for a sample by converting its UTF-8 text with iconv. The buffer
// allows four output bytes per input byte; iconv lowers ol by what it writes, so out.size() - ol
// is the length kept.
std::string iconvBytes(const std::string& utf8, const char* encoding) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
    std::string out(utf8.size() * 4, '\0');
    // iconv wants a non-const input pointer although it only reads the text.
    char* in = const_cast<char*>(utf8.data());
    size_t il = utf8.size(), ol = out.size();
    char* op = out.data();
    EXPECT_NE(iconv(cd, &in, &il, &op, &ol), static_cast<size_t>(-1)) << encoding;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

struct Sample {
    int language;
    const char* file;
    const char* encoding;
    const char* text;
};

// GoogleTest finds this by its name and argument type, and prints the row as "c_936.bin (CP936)"
// instead of raw bytes.
void PrintTo(const Sample& s, std::ostream* os) {
    *os << s.file << " (" << s.encoding << ")";
}

class KnownTexts : public ::testing::TestWithParam<Sample> {
  protected:
    // The table is loaded through a static call and would otherwise still be there for the next
    // test.
    void TearDown() override { CodePages::reset(); }
};

TEST_P(KnownTexts, DecodeLikeIconv) {
    const Sample& s = GetParam();
    ASSERT_EQ(CodePages::loadCurrentFile(s.language, image::test::imageDir() + "/codepage/" + s.file), 1);
    std::string legacy = iconvBytes(s.text, s.encoding);
    // Bytes equal to the UTF-8 text, as with plain ASCII, would let the test pass without using
    // the table.
    ASSERT_NE(legacy, s.text) << "sample should need its code page";
    WideChar wide[256];
    int n = Charset::decodeText(Charset::kCodePageCurrent, legacy.data(), static_cast<int>(legacy.size()),
                                wide, 256);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Charset::encodeUtf8(std::u32string_view(wide, n)), s.text) << s.file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, KnownTexts,
    ::testing::Values(Sample{1, "c_936.bin", "CP936", "周杰伦 - 七里香 (Live) 第3首"},
                      Sample{2, "c_950.bin", "CP950", "周杰倫 - 葉惠美 繁體中文"},
                      Sample{3, "c_932.bin", "CP932", "宇多田ヒカル「First Love」ｶﾀｶﾅ"},
                      Sample{4, "c_949_kr.bin", "CP949", "아이유 - 좋은 날 (2010)"},
                      Sample{5, "c_874_th.bin", "CP874", "เพลงไทย ลูกทุ่ง"},
                      Sample{6, "c_866_ru.bin", "CP1251", "Кино - Группа крови, Ёлка"},
                      Sample{7, "c_850_la.bin", "CP1252", "Café Müller – naïve € “Señor”"},
                      Sample{8, "c_860_pu.bin", "CP1252", "São João, Coração"},
                      Sample{13, "c_20280_it.bin", "CP1252", "Perché è così? Già"}),
    [](const auto& info) { return std::string("language") + std::to_string(info.param.language); });

TEST(PinyinKeys, ChineseTitlesSortAmongLatinOnes) {
    ASSERT_EQ(CodePages::loadPinyinFile(image::test::imageDir() + "/apps/unicode_to_hanyu_pinyin.txt"), 1);
    char key[1024];
    Charset::sortKeyUtf8("周杰伦", key);
    EXPECT_STREQ(key, "zhoujielun");
    // "zhou" follows "zhang" because o comes after a, and precedes "zi" because h comes before i.
    EXPECT_GT(std::string(key), "zhang");
    EXPECT_LT(std::string(key), "zi");
    Charset::sortKeyUtf8("苏打绿", key);
    // The last syllable is lü; the key spells ü as v.
    EXPECT_STREQ(key, "sudalv");
    CodePages::reset();
}

}  // namespace
