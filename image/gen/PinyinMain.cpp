// mkpinyin UNIHAN_READINGS(.bz2) OUT: the pinyin table, one line per
// character U+4E00..U+9FA5 after a first line, each the character's most
// customary Mandarin reading in lower case without tone marks (u with
// diaeresis written as v), so sort keys order Chinese titles among Latin
// ones. Characters without a reading get an empty line.
#include <bzlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "image/gen/WriteFile.h"
#include "image/lib/StringSource.h"

using namespace velto::image;

static bool readBz2(const char* path, std::string& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    int err = 0;
    BZFILE* bz = BZ2_bzReadOpen(&err, f, 0, 0, nullptr, 0);
    char buf[1 << 16];
    while (err == BZ_OK) {
        int n = BZ2_bzRead(&err, bz, buf, sizeof buf);
        if (err == BZ_OK || err == BZ_STREAM_END) out.append(buf, n);
    }
    bool ok = err == BZ_STREAM_END;
    BZ2_bzReadClose(&err, bz);
    std::fclose(f);
    return ok;
}

static std::string toneless(const std::string& reading) {
    std::u32string wide;
    if (!decodeUtf8(reading, wide)) return {};
    static const std::map<char32_t, char> kBase = {
        {U'ā', 'a'}, {U'á', 'a'}, {U'ǎ', 'a'}, {U'à', 'a'}, {U'ē', 'e'}, {U'é', 'e'}, {U'ě', 'e'},
        {U'è', 'e'}, {U'ê', 'e'}, {U'ế', 'e'}, {U'ề', 'e'}, {U'ī', 'i'}, {U'í', 'i'}, {U'ǐ', 'i'},
        {U'ì', 'i'}, {U'ō', 'o'}, {U'ó', 'o'}, {U'ǒ', 'o'}, {U'ò', 'o'}, {U'ū', 'u'}, {U'ú', 'u'},
        {U'ǔ', 'u'}, {U'ù', 'u'}, {U'ü', 'v'}, {U'ǖ', 'v'}, {U'ǘ', 'v'}, {U'ǚ', 'v'}, {U'ǜ', 'v'},
        {U'ń', 'n'}, {U'ň', 'n'}, {U'ǹ', 'n'}, {U'ḿ', 'm'}, {U'm', 'm'}};
    std::string out;
    for (char32_t c : wide) {
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            if (c >= 'a' && c <= 'z') out += static_cast<char>(c);
            continue;
        }
        auto it = kBase.find(c);
        if (it != kBase.end()) out += it->second;
    }
    return out;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkpinyin Unihan_Readings.txt[.bz2] OUT\n");
        return 2;
    }
    std::string text;
    size_t len = std::strlen(argv[1]);
    bool ok = len > 4 && !std::strcmp(argv[1] + len - 4, ".bz2") ? readBz2(argv[1], text) : [&] {
        std::vector<unsigned char> raw;
        if (!readWholeFile(argv[1], raw)) return false;
        text.assign(raw.begin(), raw.end());
        return true;
    }();
    if (!ok) {
        std::fprintf(stderr, "mkpinyin: cannot read %s\n", argv[1]);
        return 1;
    }
    // Preference: kMandarin is the customary reading; the dictionary fields
    // only fill characters it leaves out.
    static const char* kFields[] = {"kMandarin", "kHanyuPinlu", "kXHC1983", "kHanyuPinyin"};
    std::map<int, std::pair<int, std::string>> best;  // code -> (field rank, reading)
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("U+", 0) != 0) continue;
        auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        int code = static_cast<int>(std::strtol(line.c_str() + 2, nullptr, 16));
        if (code < 0x4E00 || code > 0x9FA5) continue;
        std::string field = line.substr(t1 + 1, t2 - t1 - 1);
        int rank = -1;
        for (int i = 0; i < 4; ++i)
            if (field == kFields[i]) rank = i;
        if (rank < 0) continue;
        std::string value = line.substr(t2 + 1);
        // First reading; dictionary fields prefix it with a location ("10001.010:")
        // and pinlu follows it with a frequency ("yī(32747)").
        value = value.substr(0, value.find(' '));
        if (auto colon = value.find(':'); colon != std::string::npos) value = value.substr(colon + 1);
        value = value.substr(0, value.find(','));
        value = value.substr(0, value.find('('));
        std::string reading = toneless(value);
        if (reading.empty()) continue;
        auto it = best.find(code);
        if (it == best.end() || rank < it->second.first) best[code] = {rank, reading};
    }
    std::string out = "unicode to hanyu pinyin, toneless, U+4E00..U+9FA5\n";
    for (int c = 0x4E00; c <= 0x9FA5; ++c) {
        auto it = best.find(c);
        if (it != best.end()) out += it->second.second;
        out += '\n';
    }
    return writeIfChanged(argv[2], out) ? 0 : 1;
}
