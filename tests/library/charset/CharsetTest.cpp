/*
 * Checks conversion between UTF-8, code-page bytes and 32-bit characters, together with Pinyin
 * sort keys, wide-string helpers and file-name matching. The tables live in shared CodePages
 * state, which the fixture resets around a test; a test installs what it needs from iconv, a
 * temporary directory or the built files and then calls Charset. Code page 0 in decodeText selects
 * the installed current table, while decodeTempText picks a separate table by language number.
 * Output capacities count the terminator, so a result holds at most capacity minus one units. Two
 * tests decode from several threads at once.
 */
#include "library/charset/Charset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/support/IconvCodePage.h"

namespace velto {
namespace {

using testing::codePageFileFromIconv;
using testing::codePageFromIconv;
using testing::toLegacy;

// The buffer starts as 0x55 throughout, so a zero at out[n] can only have been written by the
// decoder. It has one element more than the capacity passed on, which keeps that read in range
// even if n came back equal to capacity.
std::u32string decodeUtf8Bytes(const std::string& bytes, int capacity = 256) {
    std::vector<WideChar> out(static_cast<size_t>(capacity) + 1, 0x55);
    int n = Charset::decodeText(Charset::kCodePageUtf8, bytes.data(), static_cast<int>(bytes.size()),
                                out.data(), capacity);
    EXPECT_EQ(out[static_cast<size_t>(n)], 0u) << "output not terminated";
    return std::u32string(out.data(), static_cast<size_t>(n));
}

// CodePages keeps its tables outside the test object, so they are cleared on both sides of a test;
// otherwise a page set in one test would change what code page 0 means in the next.
class CharsetTest : public ::testing::Test {
  protected:
    void SetUp() override { CodePages::reset(); }
    void TearDown() override { CodePages::reset(); }
};

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
};

TEST_F(CharsetTest, DecodesRfc2279SequencesAndSkipsBrokenOnes) {
    // Broken input costs only its own bytes and decoding resumes after them. The five-byte case
    // works out as 0x88 & 0x3F = 8, shifted left by 18, which is 0x200000. Literals are split
    // after some escapes because a following hex digit such as b or A would be read as part of the
    // escape.
    const Utf8Case cases[] = {
        {"ascii", "abc", U"abc"},
        {"two bytes", "caf\xC3\xA9", U"caf\u00E9"},
        {"three bytes", "\xE4\xB8\xAD", U"\u4E2D"},
        {"four bytes", "\xF0\x9F\x8E\xB5", U"\U0001F3B5"},
        {"five bytes", "\xF8\x88\x80\x80\x80", std::u32string(1, char32_t(0x200000))},
        {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", std::u32string(1, char32_t(0x7FFFFFFF))},
        {"overlong slash skipped byte by byte",
         "a\xC0\xAF"
         "b",
         U"ab"},
        {"overlong three bytes",
         "\xE0\x80\xAF"
         "x",
         U"x"},
        {"missing continuation",
         "\xC3"
         "A",
         U"A"},
        {"lone continuation",
         "\x80\xBF"
         "z",
         U"z"},
        {"cut three-byte sequence at the end", "\xE4\xB8\xAD\xE6\x96", U"\u4E2D"},
        {"invalid lead bytes",
         "\xFE\xFF"
         "ok",
         U"ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8Bytes(c.bytes), c.expected) << c.name;
    }
}

// Capacity includes the terminator: 4 leaves room for three characters, and 1 leaves room for the
// terminator alone, giving an empty string rather than an error.
TEST_F(CharsetTest, DecodeStopsAtCapacity) {
    EXPECT_EQ(decodeUtf8Bytes("abcdef", 4), U"abc");
    EXPECT_EQ(decodeUtf8Bytes("abcdef", 1), U"");
}

TEST_F(CharsetTest, EncodesShortestFormAndRoundTrips) {
    // The values sit on either side of each length change, for example 0x7FF as the last two-byte
    // value and 0x800 as the first three-byte one. The lengths array runs parallel to this one, so
    // an entry added here needs its partner there.
    const char32_t points[] = {0x7F,    0x80,     0x7FF,    0x800,     0xFFFF,
                               0x10000, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000};
    const int lengths[] = {1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
    for (size_t i = 0; i < std::size(points); ++i) {
        WideChar text[2] = {points[i], 0};
        char out[16];
        int n = Charset::encodeUtf8(Charset::kCodePageUtf8, text, out, sizeof out);
        EXPECT_EQ(n, lengths[i]) << std::hex << uint32_t(points[i]);
        // The byte count is passed explicitly, so the decoder sees exactly what the encoder
        // reported and a wrong count fails here too.
        EXPECT_EQ(decodeUtf8Bytes(std::string(out, n)), std::u32string(1, points[i]));
    }
}

TEST_F(CharsetTest, EncodeSkipsWhatDoesNotFitAndTerminates) {
    const WideChar text[] = {U'a', 0x4E2D, U'b', 0};  // 1 + 3 + 1 bytes
    // Filled without a NUL, so the string comparisons below hold only if the encoder writes its
    // own terminator.
    char out[4] = {'x', 'x', 'x', 'x'};
    // Room for three bytes: the Chinese character is skipped, 'b' still fits.
    EXPECT_EQ(Charset::encodeUtf8(Charset::kCodePageUtf8, text, out, 4), 2);
    EXPECT_STREQ(out, "ab");
    // A code page other than UTF-8 is refused with 0, and the "ab" from the previous call must
    // still be replaced by an empty string.
    EXPECT_EQ(Charset::encodeUtf8(936, text, out, 4), 0);
    EXPECT_STREQ(out, "");
}

// Plain ASCII gives 0 because it says nothing about the encoding. The check is stricter than the
// decoder: F8 88 80 80 80 decodes to 0x200000 above but is not accepted here. The edges are tested
// in pairs, such as ED 9F BF (U+D7FF) against ED A0 80 (U+D800), and F4 8F BF BF (U+10FFFF)
// against F4 90 80 80.
TEST_F(CharsetTest, IsUtf8NeedsAMultiByteSequence) {
    struct {
        const char* text;
        int expected;
    } cases[] = {
        {"", 0},
        {"plain ascii", 0},
        {"Caf\xC3\xA9", 1},
        {"\xE4\xB8\xAD\xE6\x96\x87", 1},
        {"\xE4\xB8", 0},  // left open
        {"\x80"
         "abc",
         0},  // continuation where a lead is expected
        {"\xC3"
         "A",
         0},                      // lead without continuation
        {"\xD6\xD0\xCE\xC4", 0},  // GBK bytes
        {"\xFE\x80\x80\x80\x80\x80\x80", 0},
        // Well-formed means RFC 3629: no overlong forms, no surrogates, nothing
        // past U+10FFFF and no five- or six-byte forms.
        {"a\xC0\xAF", 0},
        {"\xE0\x80\xAF", 0},
        {"\xF0\x80\x80\xAF", 0},
        {"\xED\xA0\x80", 0},
        {"\xED\x9F\xBF", 1},
        {"\xF4\x90\x80\x80", 0},
        {"\xF4\x8F\xBF\xBF", 1},
        {"\xF8\x88\x80\x80\x80", 0},
        {"\xFC\x84\x80\x80\x80\x80", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Charset::isUtf8(c.text), c.expected) << c.text;
}

// n pairs, of which `good` look like the encoding and the rest do not.
std::string pairs(int good, int bad, const char* goodPair, const char* badPair) {
    // The ASCII prefix must stay out of the ratio. With 17 good and 3 bad pairs the tests expect
    // 17 of 20, or 85 %; counting these six characters as well would give 17 of 26, about 65 %.
    std::string s = "Track ";
    for (int i = 0; i < good; ++i) s += goodPair;
    for (int i = 0; i < bad; ++i) s += badPair;
    return s;
}

TEST_F(CharsetTest, Gb2312TestNeedsMoreThan80PercentHanziPairs) {
    // 0xD6D0 is a GB2312 hanzi; 0x81 0x40 is GBK but outside GB2312.
    EXPECT_EQ(Charset::is_GB2312(pairs(17, 3, "\xD6\xD0", "\x81\x40").c_str()), 1);  // 85 %
    EXPECT_EQ(Charset::is_GB2312(pairs(15, 5, "\xD6\xD0", "\x81\x40").c_str()), 0);  // 75 %
    // The limit itself fails: 16 of 20 pairs is exactly 80 %, and the share has to be greater.
    EXPECT_EQ(Charset::is_GB2312(pairs(16, 4, "\xD6\xD0", "\x81\x40").c_str()), 0);  // exactly 80 %
    // Text without any double-byte pair has no share to compute and answers 0.
    EXPECT_EQ(Charset::is_GB2312("ascii only"), 0);
    std::string gbk = toLegacy("GBK", "中文歌曲");
    EXPECT_EQ(Charset::is_GB2312(gbk.c_str()), 1);
}

TEST_F(CharsetTest, Big5TestAllowsOneBadPairInTwenty) {
    EXPECT_EQ(Charset::isBig5(pairs(19, 1, "\xA4\x40", "\x81\x40").c_str()), 1);  // 95 %
    // One bad pair in ten is already too many, so this test is much stricter than the GB2312 one,
    // which accepts 85 %.
    EXPECT_EQ(Charset::isBig5(pairs(9, 1, "\xA4\x40", "\x81\x40").c_str()), 0);   // 90 %
    // A short title passes when none of its pairs is bad; there is no minimum near twenty pairs.
    EXPECT_EQ(Charset::isBig5(pairs(3, 0, "\xA4\x40", "").c_str()), 1);
    EXPECT_EQ(Charset::isBig5("ascii only"), 0);
    EXPECT_EQ(Charset::isBig5(toLegacy("BIG5", "周杰倫").c_str()), 1);
    // Why a valid UTF-8 text must not be handed to the Big5 test's verdict:
    // accented Latin letters in UTF-8 look like Big5 pairs.
    EXPECT_EQ(Charset::isBig5("Caf\xC3\xA9 M\xC3\xBCller"), 1);
}

TEST_F(CharsetTest, CurrentCodePageDecodesDoubleByteText) {
    auto gbk = codePageFromIconv("GBK");
    ASSERT_TRUE(gbk);
    // Code page 0 in the calls below means the table set here, so this has to come before the
    // first decode.
    CodePages::setCurrent(1, gbk);
    std::string bytes = toLegacy("GBK", "Live 中文歌曲");
    WideChar out[64];
    int n = Charset::decodeText(0, bytes.data(), static_cast<int>(bytes.size()), out, 64);
    EXPECT_EQ(std::u32string(out, n), U"Live 中文歌曲");

    // A lead byte at the very end ends the conversion.
    std::string cut = bytes + "\xD6";
    n = Charset::decodeText(0, cut.data(), static_cast<int>(cut.size()), out, 64);
    EXPECT_EQ(std::u32string(out, n), U"Live 中文歌曲");

    // Seven units hold the five characters of "Live ", one hanzi and the terminator; the cut falls
    // between characters, not between the two bytes of a pair.
    n = Charset::decodeText(0, bytes.data(), static_cast<int>(bytes.size()), out, 7);
    EXPECT_EQ(std::u32string(out, n), U"Live 中");
}

// With no current table the two high bytes vanish without a replacement character, so the spaces
// on both sides of them end up next to each other.
TEST_F(CharsetTest, WithoutCodePageOnlyAsciiComesThrough) {
    std::string bytes = "Ab \xD6\xD0 c";
    WideChar out[16];
    int n = Charset::decodeText(0, bytes.data(), static_cast<int>(bytes.size()), out, 16);
    EXPECT_EQ(std::u32string(out, n), U"Ab  c");
}

// Owns a fresh directory for the lifetime of the object and deletes it with its contents at scope
// exit, also when an ASSERT leaves the test early.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/velto-charset-XXXXXX";
        mPath = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(mPath); }
    std::string file(const std::string& name) const { return mPath + "/" + name; }
    const std::string& path() const { return mPath; }

  private:
    std::string mPath;
};

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper; the calling
// test goes on and fails later, when the page cannot be loaded.
void writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

TEST_F(CharsetTest, TemporaryCodePageIsLoadedOnceAndSharedByWorkers) {
    TempDir dir;
    auto big5 = codePageFileFromIconv("BIG5");
    ASSERT_FALSE(big5.empty());
    writeFile(dir.file("c_950.bin"), big5.data(), big5.size());
    // The directory must be set before the first decodeTempText call, since that call is what
    // loads c_950.bin for language 2.
    CodePages::setDirectory(dir.path());

    std::string bytes = toLegacy("BIG5", "周杰倫 - 七里香");
    auto decodeOnce = [&] {
        WideChar out[64];
        int n = Charset::decodeTempText(2, bytes.data(), static_cast<int>(bytes.size()), out, 64);
        return std::u32string(out, n);
    };
    // Sized up front so that each worker writes only its own element; the vector never grows while
    // threads run, so no lock is needed.
    std::vector<std::u32string> results(8);
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        // Nothing is loaded yet when the workers start, so their first calls may meet in the
        // loading step; the 49 that follow exercise the shared table.
        workers.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) results[i] = decodeOnce();
        });
    }
    for (auto& w : workers) w.join();
    for (const auto& r : results) EXPECT_EQ(r, U"周杰倫 - 七里香");

    // Kept in memory: the file is not read again.
    std::filesystem::remove(dir.file("c_950.bin"));
    EXPECT_EQ(decodeOnce(), U"周杰倫 - 七里香");
    // The current code page is a different table and stays untouched.
    EXPECT_FALSE(CodePages::current());
}

// The decoded text is ASCII, which reads the same under GBK and CP1251. Whichever table is current
// at that moment the answer must be "Track 01", so a mismatch points to the switch itself.
TEST_F(CharsetTest, LanguageSwitchDoesNotDisturbWorkersDecoding) {
    auto gbk = codePageFromIconv("GBK");
    auto cp1251 = codePageFromIconv("CP1251");
    CodePages::setCurrent(1, gbk);
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        // Odd steps set language 6 with CP1251, even steps language 1 with GBK, so number and
        // table change together.
        for (int i = 0; i < 2000; ++i) CodePages::setCurrent(i % 2 ? 6 : 1, i % 2 ? cp1251 : gbk);
        done = true;
    });
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            const char text[] = "Track 01";
            while (!done) {
                WideChar out[16];
                int n = Charset::decodeText(0, text, 8, out, 16);
                if (std::u32string(out, n) != U"Track 01") ++wrong;
            }
        });
    }
    // The switcher is joined first because it sets done, which is what ends the workers' loops;
    // wrong is read only after they have stopped.
    switcher.join();
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(CharsetTest, LoadCurrentKeepsLanguageWhenFileIsMissing) {
    TempDir dir;
    auto cp = codePageFileFromIconv("CP1251");
    // The loader finds the page for language 6 by this file name; its content here is a CP1251
    // table, which is why the last check uses CP1251 bytes.
    writeFile(dir.file("c_866_ru.bin"), cp.data(), cp.size());
    CodePages::setDirectory(dir.path());
    EXPECT_EQ(CodePages::loadCurrent(6), 1);
    EXPECT_EQ(CodePages::currentLanguage(), 6);
    EXPECT_EQ(CodePages::loadCurrent(2), 0);  // no c_950.bin there
    EXPECT_EQ(CodePages::loadCurrent(14), 0);
    EXPECT_EQ(CodePages::currentLanguage(), 6);
    // The failed loads must leave the table in place as well as the language number, so Cyrillic
    // text still converts.
    EXPECT_EQ(Charset::codePageToUtf8(toLegacy("CP1251", "Кино")), "Кино");
}

std::shared_ptr<const PinyinTable> pinyinFor(
    std::initializer_list<std::pair<char32_t, const char*>> entries) {
    std::vector<std::string> lines(PinyinTable::kLast - PinyinTable::kFirst + 2);
    lines[0] = "unused header";
    for (auto& [c, text] : entries) lines[c - PinyinTable::kFirst + 1] = text;
    std::string file;
    for (auto& l : lines) file += l + "\n";
    return PinyinTable::fromText(file);
}

std::u32string sortKey(const std::u32string& text, int capacity = 256) {
    std::vector<WideChar> out(static_cast<size_t>(capacity));
    int n = Charset::makeSortKey(text.c_str(), out.data(), capacity);
    return std::u32string(out.data(), n);
}

TEST_F(CharsetTest, SortKeySpellsChineseInPinyin) {
    CodePages::setPinyin(pinyinFor({{U'中', "zhong1"}, {U'文', "wen2"}, {U'龥', "yu4"}, {U'一', "yi1"}}));
    // A space is put in where Chinese follows other text, but not where other text follows
    // Chinese. That is why the key of "一 龥" below has two spaces, the original one and the added
    // one.
    EXPECT_EQ(sortKey(U"abc中文"), U"abc zhong1wen2");
    EXPECT_EQ(sortKey(U"中文abc"), U"zhong1wen2abc");
    EXPECT_EQ(sortKey(U"一 龥"), U"yi1  yu4");  // both ends of the table
    // A character with an empty line disappears from the key.
    EXPECT_EQ(sortKey(U"a丁b"), U"a b");
    EXPECT_EQ(sortKey(U"plain"), U"plain");
}

TEST_F(CharsetTest, SortKeyWithoutPinyinTableDropsChinese) {
    // The added space stays even though the hanzi yield nothing, so the two Latin parts do not run
    // together.
    EXPECT_EQ(sortKey(U"ab中文cd"), U"ab cd");
}

TEST_F(CharsetTest, SortKeyStopsAtCapacity) {
    CodePages::setPinyin(pinyinFor({{U'中', "zhong1"}}));
    std::u32string longTitle(200, U'中');
    // Nine characters fit beside the terminator: "zhong1" takes six and the next spelling is cut
    // after "zho".
    EXPECT_EQ(sortKey(longTitle, 10), U"zhong1zho");

    std::string utf8(600, 'x');
    for (int i = 0; i < 300; ++i) utf8 += "中";  // 900 bytes become 1800 of key
    char out[1024];
    int n = Charset::sortKeyUtf8(utf8.c_str(), out, sizeof out);
    // The full key would be 600 + 1 + 1800 = 2401 bytes, so it is cut to 1023 plus the terminator.
    // A key can outgrow its source text, so the input length is no guide to the buffer size.
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(std::string(out, 601), std::string(600, 'x') + " ");
}

TEST_F(CharsetTest, PinyinTableReadsLinesLikeTheDeviceFile) {
    // Position alone ties a line to its character: after the header come U+4E00, U+4E01 and
    // U+4E02. The blank line therefore has to be kept as an empty spelling, and the carriage
    // returns must not end up in the spellings.
    auto table = PinyinTable::fromText("header\r\nyi1\r\n\r\nqi1\n");
    EXPECT_EQ(table->spelling(U'一'), "yi1");
    EXPECT_EQ(table->spelling(U'丁'), "");
    EXPECT_EQ(table->spelling(U'\u4E02'), "qi1");
    EXPECT_EQ(table->spelling(U'七'), "");  // past the end of a short table
    EXPECT_EQ(table->spelling(U'a'), "");
}

TEST_F(CharsetTest, WideCompareReportsFirstDifference) {
    EXPECT_EQ(Charset::wideCompare(U"abc", U"abc"), 0);
    EXPECT_LT(Charset::wideCompare(U"abc", U"abd"), 0);
    EXPECT_GT(Charset::wideCompare(U"abcd", U"abc"), 0);
    // The result is the difference of the first unequal characters, here 0x4E2D - 0x6587 = -5978,
    // and not merely a sign.
    EXPECT_EQ(Charset::wideCompare(U"a中", U"a文"), int(U'中') - int(U'文'));
    EXPECT_EQ(Charset::wideCompareNoCase(U"Hello", U"hELLO"), 0);
    EXPECT_LT(Charset::wideCompareNoCase(U"Apple", U"banana"), 0);
    EXPECT_NE(Charset::wideCompareNoCase(U"\u00C9", U"\u00E9"), 0);  // only ASCII folds
}

TEST_F(CharsetTest, WideCopyAndConcatNeverOverrun) {
    WideChar buffer[6] = {};
    // Returns the number of characters stored, 5, and not the source length of 8; the sixth
    // element is for the terminator.
    EXPECT_EQ(Charset::wideCopy(buffer, U"abcdefgh", 6), 5);
    EXPECT_EQ(std::u32string(buffer), U"abcde");
    EXPECT_EQ(Charset::wideCopy(buffer, U"ab", 6), 2);
    // Returns the total length after appending, so "ab" plus the "cde" that fits gives 5.
    // Appending to the full buffer below gives 5 again and drops the x.
    EXPECT_EQ(Charset::wideConcat(buffer, U"cdefg", 6), 5);
    EXPECT_EQ(std::u32string(buffer), U"abcde");
    EXPECT_EQ(Charset::wideConcat(buffer, U"x", 6), 5);
    EXPECT_EQ(Charset::wideLength(buffer), 5);
}

TEST_F(CharsetTest, MatchExtensionComparesLastComponentIgnoringCase) {
    struct {
        const char* name;
        const char* patterns;
        int expected;
    } cases[] = {
        {"/mnt/media_rw/disc.ISO", "*.iso", 1},
        {"disc.iso.bak", "*.iso", 0},
        {"song.flac", "*.mp3;*.flac;*.ape", 1},
        {"song.flac", "*.mp3;*.ape", 0},
        {"/a.b/README", "*.b", 0},  // the dot belongs to a folder
        {"noext", "*.*", 1},
        {"any.thing", "*", 1},
        {"x.cue", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Charset::matchExtension(c.name, c.patterns), c.expected) << c.name << " " << c.patterns;
        // The same table runs through the wide-character overload, so the two versions cannot
        // drift apart.
        std::u32string wideName = Charset::decodeUtf8(c.name), widePattern = Charset::decodeUtf8(c.patterns);
        EXPECT_EQ(Charset::matchExtension(wideName.c_str(), widePattern.c_str()), c.expected) << c.name;
    }
}

TEST_F(CharsetTest, BuiltDeviceCodePagesDecodeTheirLanguages) {
    std::string dir = testing::builtCodePageDirectory();
    // The built pages are optional, so their absence skips the test instead of failing it.
    if (dir.empty()) GTEST_SKIP() << "device image code pages not built (build/image/system/velto/codepage)";
    CodePages::setDirectory(dir);
    EXPECT_EQ(Charset::tempCodePageToUtf8(1, toLegacy("GBK", "中文歌曲")), "中文歌曲");
    EXPECT_EQ(Charset::tempCodePageToUtf8(2, toLegacy("BIG5", "周杰倫")), "周杰倫");
    EXPECT_EQ(Charset::tempCodePageToUtf8(3, toLegacy("SHIFT_JIS", "日本語")), "日本語");
    EXPECT_EQ(Charset::tempCodePageToUtf8(1, "plain"), "plain");
    ASSERT_EQ(CodePages::loadCurrent(6), 1);
    EXPECT_EQ(Charset::codePageToUtf8(toLegacy("CP1251", "Супер группа")), "Супер группа");

    // The relative path is joined without a separator, so dir has to end in a slash.
    std::string pinyin = dir + "../apps/unicode_to_hanyu_pinyin.txt";
    ASSERT_EQ(CodePages::loadPinyinFile(pinyin), 1) << pinyin;
    char key[64];
    Charset::sortKeyUtf8("abc中文", key, sizeof key);
    // The spellings in this file carry no tone digits, unlike the hand-made tables above, so the
    // key ends in "zhongwen" and not "zhong1wen2".
    EXPECT_EQ(std::string(key), "abc zhongwen");
}

}  // namespace
}  // namespace velto
