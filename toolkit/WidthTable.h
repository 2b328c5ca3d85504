#pragma once
// One advance-width table (/system/velto/cwidth/cwidth<size>.dat), exactly
// 65540 bytes: [0..65535] advance of each 16-bit character code (0 = the
// default advance), [65536] unused, [65537] line height, [65538] default
// advance times 4 (the tab advance, low two bits cleared), [65539] unused.
#include <cstdint>
#include <memory>

namespace velto {

class WidthTable {
  public:
    static constexpr int kFileSize = 65540;
    static constexpr int kLineHeightByte = 65537;
    static constexpr int kTabByte = 65538;

    WidthTable() = default;

    // Reads a host path; 1 on success, 0 when the file is missing or short
    // (the table stays empty: every advance and the height are 0).
    int load(const char* path);
    // Takes the bytes of a table from memory; size must be kFileSize.
    int loadMemory(const uint8_t* bytes, int size);
    void clear() { mBytes.reset(); }
    bool isLoaded() const { return mBytes != nullptr; }

    int advance(uint32_t ch) const {
        if (!mBytes) return 0;
        if (ch == 9) return mBytes[kTabByte] & ~3;
        uint8_t w = mBytes[ch & 0xFFFF];
        return w ? w : mBytes[kTabByte] / 4;
    }
    int lineHeight() const { return mBytes ? mBytes[kLineHeightByte] : 0; }
    int defaultAdvance() const { return mBytes ? mBytes[kTabByte] / 4 : 0; }
    const uint8_t* bytes() const { return mBytes.get(); }

  private:
    std::unique_ptr<uint8_t[]> mBytes;
};

}  // namespace velto
