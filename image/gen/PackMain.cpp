// mkres MANIFEST_DIR STRINGS_DIR PNG_DIR OUT: the resource file. Entry 0 is
// an empty placeholder, entries 1..2240 the strings (first string id 1, 14
// languages per string), entries 2241..2651 the pictures; the data area
// follows the entry table in entry order.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/gen/WriteFile.h"
#include "image/lib/Manifest.h"
#include "image/lib/Png.h"
#include "image/lib/StringSource.h"

using namespace velto::image;

namespace {

constexpr uint32_t kTypePicture = 2;
constexpr uint32_t kTypeString = 6;
constexpr uint32_t kHeaderSize = 32;
constexpr int kMaxStringLength = 255;  // the player reads strings into 256 characters

// Overwrites four bytes at a fixed place, lowest byte first, so 0x01020304 is stored as 04 03 02
// 01. The vector must already reach at + 4.
void put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void append32(std::vector<unsigned char>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: mkres MANIFEST_DIR STRINGS_DIR PNG_DIR OUT\n");
        return 2;
    }
    Manifest manifest;
    std::vector<StringMap> strings;
    std::string error;
    if (!loadManifest(argv[1], manifest, error) || !loadAllStrings(argv[2], manifest, strings, error)) {
        std::fprintf(stderr, "mkres: %s\n", error.c_str());
        return 1;
    }

    // offset counts from the start of the data area, not of the file; size is in bytes.
    struct Entry {
        uint32_t offset, size, type;
    };
    // Zero entries serve as the placeholder at index 0, which neither loop below fills.
    std::vector<Entry> entries(kEntryCount, Entry{0, 0, 0});
    std::vector<unsigned char> data;
    // Problems are counted rather than ending the run, so one run reports them together.
    int failures = 0;

    for (int id = kFirstStringId; id <= kLastStringId; ++id) {
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            // Strings are grouped by id, then language: id 2 in language 3 lands at 1 + 1 * 14 + 3
            // = 18, and id 160 in language 13 at 2240, just before the first picture.
            int index = kFirstStringId + (id - kFirstStringId) * kLanguageCount + lang;
            auto it = strings[lang].find(id);
            if (it == strings[lang].end() || it->second.empty()) {
                std::fprintf(stderr, "mkres: string %d has no %s text\n", id,
                             manifest.languages[lang].code.c_str());
                ++failures;
                continue;
            }
            if (it->second.size() > kMaxStringLength) {
                std::fprintf(stderr, "mkres: string %d (%s) is longer than %d characters\n", id,
                             manifest.languages[lang].code.c_str(), kMaxStringLength);
                ++failures;
                continue;
            }
            // The offset is taken before the text is appended. Each character takes 4 bytes and no
            // terminator is stored, so a 5-character string has size 20.
            entries[index] = {static_cast<uint32_t>(data.size()),
                              static_cast<uint32_t>(it->second.size() * 4), kTypeString};
            for (char32_t c : it->second) append32(data, c);
        }
    }

    for (const auto& p : manifest.pictures) {
        Pixels px;
        // A blank picture has no PNG to read; its pixels are all zero, which is fully transparent
        // in ARGB.
        if (p.isBlank()) {
            px.width = p.width;
            px.height = p.height;
            px.argb.assign(static_cast<size_t>(p.width) * p.height, 0);
        } else if (!readPng(std::string(argv[3]) + "/" + std::to_string(p.id) + ".png", px, error)) {
            std::fprintf(stderr, "mkres: %s\n", error.c_str());
            ++failures;
            continue;
        }
        if (px.width != p.width || px.height != p.height) {
            std::fprintf(stderr, "mkres: picture %d is %dx%d, the manifest says %dx%d\n", p.id, px.width,
                         px.height, p.width, p.height);
            ++failures;
            continue;
        }
        // Picture ids start right after the last string entry, so the id is the table index. The
        // 12 bytes are the three words appended before the pixels: a 24 x 24 picture takes 12 +
        // 576 * 4 = 2316.
        entries[p.id] = {static_cast<uint32_t>(data.size()), static_cast<uint32_t>(12 + px.argb.size() * 4),
                         kTypePicture};
        append32(data, static_cast<uint32_t>(px.width));
        append32(data, static_cast<uint32_t>(px.height));
        append32(data, 0);
        for (uint32_t v : px.argb) append32(data, v);
    }
    // Stops before OUT is touched, so an incomplete set does not replace an earlier file.
    if (failures) return 1;

    std::vector<unsigned char> file(kHeaderSize + entries.size() * 12, 0);
    std::memcpy(file.data(), "VELTORES", 8);  // the reader skips these bytes; they name the file for people
    put32(file, 8, static_cast<uint32_t>(entries.size()));
    put32(file, 12, 1);  // layout version, likewise not read
    put32(file, 16, kHeaderSize);
    // The data is not appended yet, so the size here is where the data area begins, the base for
    // the offsets in the table.
    put32(file, 20, static_cast<uint32_t>(file.size()));
    put32(file, 24, kFirstStringId);
    put32(file, 28, kLanguageCount);
    for (size_t i = 0; i < entries.size(); ++i) {
        put32(file, kHeaderSize + i * 12, entries[i].offset);
        put32(file, kHeaderSize + i * 12 + 4, entries[i].size);
        put32(file, kHeaderSize + i * 12 + 8, entries[i].type);
    }
    file.insert(file.end(), data.begin(), data.end());
    return writeIfChanged(argv[4], file.data(), file.size()) ? 0 : 1;
}
