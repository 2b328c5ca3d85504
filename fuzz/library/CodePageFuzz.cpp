// Code page decoding: the input is both a (short, so mostly empty) code
// page file and the text decoded with it, and text for a full synthetic
// double-byte table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "library/charset/Charset.h"
#include "library/charset/CodePages.h"

namespace {

// Every byte from 0x81 leads; pairs map to a character made from both bytes.
std::shared_ptr<const velto::CodePageTable> syntheticDoubleByte() {
    std::vector<uint8_t> file(velto::CodePageTable::kFileBytes, 0);
    auto put = [&](size_t i, uint16_t v) {
        file[2 * i] = static_cast<uint8_t>(v);
        file[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    };
    for (int b = 0; b < 256; ++b) {
        put(static_cast<size_t>(b), b >= 0x81 ? velto::CodePageTable::kLeadByte : static_cast<uint16_t>(b));
        if (b < 0x81) continue;
        for (int t = 0x40; t < 256; ++t)
            put(256 + static_cast<size_t>(b) * 256 + t, static_cast<uint16_t>(0x4E00 + (b << 4) + (t & 0xF)));
    }
    return velto::CodePageTable::fromBytes(file.data(), file.size());
}

void decodeWithCapacities(const char* bytes, int count) {
    for (int capacity : {1, 3, count + 1}) {
        std::vector<velto::WideChar> out(static_cast<size_t>(capacity) + 1, 0xBEEF);
        int n = velto::Charset::decodeText(0, bytes, count, out.data(), capacity);
        if (n < 0 || n >= capacity || out[static_cast<size_t>(n)] != 0 ||
            out[static_cast<size_t>(capacity)] != 0xBEEF)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) return 0;
    static auto doubleByte = syntheticDoubleByte();
    const char* bytes = reinterpret_cast<const char*>(data);
    int count = static_cast<int>(size);

    velto::CodePages::setCurrent(1, velto::CodePageTable::fromBytes(data, size));
    decodeWithCapacities(bytes, count);
    velto::CodePages::setCurrent(1, doubleByte);
    decodeWithCapacities(bytes, count);
    velto::CodePages::setCurrent(1, nullptr);
    decodeWithCapacities(bytes, count);
    velto::Charset::codePageToUtf8(std::string_view(bytes, size));

    // The same bytes as a pinyin table file.
    velto::CodePages::setPinyin(velto::PinyinTable::fromText(std::string_view(bytes, size)));
    const velto::WideChar text[] = {U'a', 0x4E00, 0x4E01, U'b', 0x9FA5, 0x4E2D, 0};
    velto::WideChar key[32];
    int k = velto::Charset::makeSortKey(text, key, 32);
    if (k < 0 || k >= 32 || key[k] != 0) __builtin_trap();
    velto::CodePages::setPinyin(nullptr);
    return 0;
}
