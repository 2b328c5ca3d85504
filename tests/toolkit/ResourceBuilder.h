/*
 * Serialises a list of typed entries into one byte image: a header of eight 32-bit words, a table
 * of 12-byte records, then the data of all entries back to back. The add methods append to the
 * table and the data together, and bytes() works out the offsets only at the end, so fields may be
 * changed until then.
 */
#pragma once
// Builds resource files in memory in the layout the reader expects, so tests
// can place exactly the entries a case needs.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace testing_res {

class ResourceBuilder {
  public:
    int firstStringId = 0;
    int languages = 1;

    int addRaw(uint32_t type, const std::vector<uint8_t>& data) {
        // The offset is relative to the data area and must be taken before the insert below makes
        // blob grow.
        entries.push_back({uint32_t(blob.size()), uint32_t(data.size()), type});
        blob.insert(blob.end(), data.begin(), data.end());
        return int(entries.size()) - 1;
    }
    int addPicture(uint32_t w, uint32_t h, const std::vector<uint32_t>& px) {
        std::vector<uint8_t> d;
        put(d, w);
        put(d, h);
        // Third word of the 12-byte picture header, ahead of the pixels.
        put(d, 0);
        for (uint32_t p : px) put(d, p);
        return addRaw(2, d);
    }
    // No terminator is stored; the length follows from the entry size, four bytes per character.
    int addString(const std::u32string& s) {
        std::vector<uint8_t> d;
        for (char32_t c : s) put(d, uint32_t(c));
        return addRaw(6, d);
    }
    void padTo(int count) {
        while (int(entries.size()) < count) addRaw(0, {});
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        uint32_t table = 32;
        uint32_t data = table + uint32_t(entries.size()) * 12;
        put(out, 0);
        put(out, 0);
        put(out, uint32_t(entries.size()));
        put(out, 0);
        put(out, table);
        put(out, data);
        put(out, uint32_t(firstStringId));
        put(out, uint32_t(languages));
        for (auto& e : entries) {
            put(out, e[0]);
            put(out, e[1]);
            put(out, e[2]);
        }
        out.insert(out.end(), blob.begin(), blob.end());
        return out;
    }
    void write(const std::string& path) const {
        auto b = bytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }

    // Least significant byte first, whatever the host's byte order.
    static void put(std::vector<uint8_t>& d, uint32_t v) {
        for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
    }

    std::vector<std::array<uint32_t, 3>> entries;
    std::vector<uint8_t> blob;
};

}  // namespace testing_res
