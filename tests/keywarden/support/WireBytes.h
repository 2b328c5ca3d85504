#pragma once
// Expected parcel bytes, spelled out independently of the Parcel class so a
// layout fault in it cannot hide in both the reply and the expectation.
#include <cstdint>
#include <string>
#include <vector>

namespace kwtest {

class WireBytes {
  public:
    WireBytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            mBytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    WireBytes& i64(int64_t v) {
        for (int i = 0; i < 8; ++i)
            mBytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    // String8: length, bytes, NUL, zero padding to 4.
    WireBytes& str(const std::string& s) {
        i32(static_cast<int32_t>(s.size()));
        return raw(std::string(s) + '\0');
    }
    // A raw run padded to 4.
    WireBytes& raw(const std::string& s) {
        mBytes.insert(mBytes.end(), s.begin(), s.end());
        while (mBytes.size() % 4) mBytes.push_back(0);
        return *this;
    }
    WireBytes& raw(const std::vector<uint8_t>& b) { return raw(std::string(b.begin(), b.end())); }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

  private:
    std::vector<uint8_t> mBytes;
};

}  // namespace kwtest
