#pragma once
// Code page tables in the device's file layout, built from the host's iconv,
// so tests of legacy decoding need no device image.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/charset/CodePages.h"

namespace velto::testing {

// Converts one legacy character; 0 when the bytes are not exactly one
// character of the encoding, -1 when they are an incomplete sequence.
inline long iconvOne(iconv_t cd, const unsigned char* bytes, size_t count) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[4];
    std::memcpy(in, bytes, count);
    char32_t out[4] = {};
    char* inp = in;
    size_t inLeft = count;
    char* outp = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1)) return errno == EINVAL ? -1 : 0;
    if (inLeft != 0 || sizeof out - outLeft != sizeof(char32_t)) return 0;
    return out[0] > 0xFFFF ? 0 : static_cast<long>(out[0]);
}

// The 0x20200-byte file image of an iconv encoding ("GBK", "BIG5", "CP1251").
inline std::vector<uint8_t> codePageFileFromIconv(const char* encoding) {
    std::vector<uint8_t> file(CodePageTable::kFileBytes, 0);
    iconv_t cd = iconv_open("UTF-32LE", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    auto put = [&](size_t index, long value) {
        file[2 * index] = static_cast<uint8_t>(value & 0xFF);
        file[2 * index + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    };
    for (int b = 0; b < 256; ++b) {
        unsigned char one = static_cast<unsigned char>(b);
        long c = iconvOne(cd, &one, 1);
        if (c == -1) {
            put(b, CodePageTable::kLeadByte);
            for (int t = 0; t < 256; ++t) {
                unsigned char two[2] = {one, static_cast<unsigned char>(t)};
                long pair = iconvOne(cd, two, 2);
                if (pair > 0) put(256 + b * 256 + t, pair);
            }
        } else {
            put(b, c);
        }
    }
    iconv_close(cd);
    return file;
}

inline std::shared_ptr<const CodePageTable> codePageFromIconv(const char* encoding) {
    auto file = codePageFileFromIconv(encoding);
    if (file.empty()) return nullptr;
    return CodePageTable::fromBytes(file.data(), file.size());
}

// Bytes of a UTF-8 text in a legacy encoding, for building fixtures.
inline std::string toLegacy(const char* encoding, const std::string& utf8) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(utf8.size() * 4 + 16, '\0');
    char* inp = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

// The device image's code page folder when some build has generated it
// (this build's, or the tree's shared build), else "".
inline std::string builtCodePageDirectory() {
    const std::string candidates[] = {
        std::string(VELTO_BINARY_DIR) + "/image/system/velto/codepage/",
        std::string(VELTO_SOURCE_DIR) + "/build/image/system/velto/codepage/",
    };
    for (const auto& dir : candidates) {
        if (FILE* f = std::fopen((dir + "c_936.bin").c_str(), "rb")) {
            std::fclose(f);
            return dir;
        }
    }
    return {};
}

}  // namespace velto::testing
