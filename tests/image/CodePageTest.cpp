// Every code page file must hold exactly what the system's iconv says of
// each byte sequence, in both directions.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageTestPaths.h"

namespace {

// Each table is 65792 little-endian words: 256 entries for single bytes, then 256 rows of 256 for
// two-byte sequences, one row to a first byte. kLead in the first part sends the lookup on to that
// byte's row, and kUnmapped marks a sequence without a character. The parameterised test walks a
// table in that order, passes the entries through one converter to UTF-32 and one back, and looks
// the returned bytes up in the same table. The last test needs no iconv and pins single bytes to
// fixed characters.
constexpr uint16_t kLead = 0xFFFE, kUnmapped = 0xFFFD;

struct Page {
    const char* file;
    const char* encoding;
    int minLeads;  // lead bytes the encoding has
};

class Iconv {
  public:
    Iconv(const char* to, const char* from) : mCd(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(mCd);
    }
    bool ok() const { return mCd != reinterpret_cast<iconv_t>(-1); }
    // Converted bytes, or nothing when iconv refuses the input.
    bool convert(const std::string& in, std::string& out) {
        // With no input this puts the converter back in its initial state, so a sequence refused
        // earlier cannot affect the next one.
        iconv(mCd, nullptr, nullptr, nullptr, nullptr);
        char buf[64];
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = buf;
        size_t ol = sizeof buf;
        // An incomplete sequence, such as a lead byte alone, also returns -1. Leftover input
        // counts as a refusal too, so out is written only after a full conversion.
        if (iconv(mCd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il) return false;
        // Lets the converter write what it still holds back; op moves past those bytes, so they
        // become part of out.
        iconv(mCd, nullptr, nullptr, &op, &ol);
        out.assign(buf, op);
        return true;
    }

  private:
    iconv_t mCd;
};

std::string utf32(uint16_t c) {
    // The braces build a string of exactly four bytes, zeros included: 0x20AC gives AC 20 00 00.
    return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), 0, 0};
}

std::vector<uint16_t> readTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> t(raw.size() / 2);
    // The low byte comes first. A file that cannot be opened gives an empty table, which the
    // callers' size checks catch.
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return t;
}

void PrintTo(const Page& p, std::ostream* os) {
    *os << p.file << " (" << p.encoding << ")";
}

class CodePages : public ::testing::TestWithParam<Page> {};

TEST_P(CodePages, EveryMappedCharacterRoundTripsThroughIconv) {
    const Page& page = GetParam();
    auto table = readTable(velto::image::test::imageDir() + "/codepage/" + page.file);
    // 256 + 256 * 256 entries. A mismatch must stop the test here, since the indexing below relies
    // on this size.
    ASSERT_EQ(table.size(), 65792u);
    Iconv decode("UTF-32LE", page.encoding), encode(page.encoding, "UTF-32LE");
    ASSERT_TRUE(decode.ok() && encode.ok());

    int leads = 0, mapped = 0;
    auto check = [&](const std::string& bytes, uint16_t entry) {
        std::string out;
        // Four bytes are one UTF-32 character; a sequence that decodes to two characters does not
        // count as known.
        bool known = decode.convert(bytes, out) && out.size() == 4;
        bool inBmp = known && out[2] == 0 && out[3] == 0;
        if (entry == kUnmapped) {
            // Unmapped means iconv has no single 16-bit character for it either.
            EXPECT_FALSE(inBmp && out != utf32(kUnmapped)) << page.file << " leaves a mapped sequence out";
            return;
        }
        ++mapped;
        ASSERT_TRUE(known) << page.file << ": iconv cannot decode a sequence the table maps";
        EXPECT_EQ(out, utf32(entry)) << page.file;
        // Back: iconv encodes the character to bytes that the table reads as
        // the same character (several sequences may share one character).
        std::string back;
        ASSERT_TRUE(encode.convert(utf32(entry), back)) << page.file << " U+" << std::hex << entry;
        ASSERT_GE(back.size(), 1u);
        // Bytes B0 A1, for example, are looked up at 256 + 176 * 256 + 161 = 45473.
        uint16_t again = back.size() == 1 ? table[static_cast<unsigned char>(back[0])]
                                          : table[256 + static_cast<unsigned char>(back[0]) * 256 +
                                                  static_cast<unsigned char>(back[1])];
        EXPECT_EQ(again, entry) << page.file << " U+" << std::hex << entry;
    };
    for (int b = 0; b < 256; ++b) {
        if (table[b] != kLead) {
            check(std::string(1, static_cast<char>(b)), table[b]);
            continue;
        }
        ++leads;
        for (int t = 0; t < 256; ++t)
            check(std::string{static_cast<char>(b), static_cast<char>(t)}, table[256 + b * 256 + t]);
    }
    EXPECT_GE(leads, page.minLeads) << page.file;
    EXPECT_GE(mapped, 128) << page.file;
}

// The encoding beside a file is what its contents are checked against, whatever number the file
// name carries: c_866_ru.bin is compared with CP1251.
INSTANTIATE_TEST_SUITE_P(Files, CodePages,
                         ::testing::Values(Page{"c_936.bin", "CP936", 126}, Page{"c_950.bin", "CP950", 80},
                                           Page{"c_932.bin", "CP932", 40}, Page{"c_949_kr.bin", "CP949", 120},
                                           Page{"c_874_th.bin", "CP874", 0},
                                           Page{"c_866_ru.bin", "CP1251", 0},
                                           Page{"c_850_la.bin", "CP1252", 0},
                                           Page{"c_860_pu.bin", "CP1252", 0},
                                           Page{"c_20280_it.bin", "CP1252", 0}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Test names may hold only letters, digits and underscores, so the
                             // prefix and extension go: c_949_kr.bin becomes 949_kr.
                             return n.substr(2, n.find('.') - 2);
                         });

TEST(CodePageFiles, AsciiIsItselfAndWindowsSpecificBytesAreMapped) {
    // The files exist to decode the Windows code pages people's files carry:
    // 0x80 is the euro sign in 1252, 0xC0 Cyrillic A in 1251, 0xA1 KO KAI in 874.
    struct Case {
        const char* file;
        unsigned char byte;
        uint16_t expected;
    };
    for (const Case& c : {Case{"c_850_la.bin", 0x80, 0x20AC}, Case{"c_860_pu.bin", 0xE3, 0x00E3},
                          Case{"c_20280_it.bin", 0x96, 0x2013}, Case{"c_866_ru.bin", 0xC0, 0x0410},
                          Case{"c_866_ru.bin", 0xA8, 0x0401}, Case{"c_874_th.bin", 0xA1, 0x0E01},
                          Case{"c_936.bin", 0x80, 0x20AC}, Case{"c_932.bin", 0xB1, 0xFF71}}) {
        auto table = readTable(velto::image::test::imageDir() + "/codepage/" + c.file);
        ASSERT_EQ(table.size(), 65792u) << c.file;
        EXPECT_EQ(table[c.byte], c.expected) << c.file << " byte " << std::hex << int(c.byte);
        // This also rules out a lead byte below 0x80, because kLead would differ from a.
        for (int a = 0; a < 0x80; ++a) ASSERT_EQ(table[a], a) << c.file;
    }
}

}  // namespace
