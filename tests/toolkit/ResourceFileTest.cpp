/*
 * Feeds built and deliberately damaged images to the resource reader and the width table. Most
 * cases build an image, open it from memory and look entries up by index or by string id and
 * language. Lookups report failure through 0, -1 or false, so the tests check that bad input ends
 * in those values and not in partial data.
 */
#include "toolkit/ResourceFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ResourceBuilder.h"
#include "toolkit/WidthTable.h"

using testing_res::ResourceBuilder;
using velto::ResourceFile;

namespace {

// String 1000 with first id 900, three languages, language 2 is entry 1202.
TEST(ResourceFile, StringEntryIndexFollowsLanguageStride) {
    // The index is 900 + (1000 - 900) * 3 + 2 = 1202: entries below the first id are not strings,
    // and each string takes one entry per language. padTo fills the places before it with empty
    // entries of type 0.
    ResourceBuilder b;
    b.firstStringId = 900;
    b.languages = 3;
    b.padTo(1202);
    b.addString(U"hello");
    auto bytes = b.bytes();
    ResourceFile f;
    ASSERT_EQ(f.openMemory(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(f.stringEntryIndex(1000, 2), 1202);
    EXPECT_EQ(f.stringEntryIndex(899, 0), -1);
    // Language 3 would give index 1203, one past the last entry.
    EXPECT_EQ(f.stringEntryIndex(1000, 3), -1);  // beyond the table
    char32_t buf[16];
    EXPECT_EQ(f.readString(1000, 2, buf, 16), 5);
    EXPECT_EQ(std::u32string(buf), U"hello");
    EXPECT_EQ(f.readString(1000, 1, buf, 16), 0);  // entry of type 0
}

TEST(ResourceFile, StringCapacityNeedsRoomForTerminator) {
    ResourceBuilder b;
    b.addString(U"abcd");
    auto bytes = b.bytes();
    ResourceFile f;
    ASSERT_EQ(f.openMemory(bytes.data(), bytes.size()), 1);
    char32_t buf[8] = {U'x', U'x'};
    // Four characters need a capacity of five. A text that does not fit is refused as a whole, not
    // shortened.
    EXPECT_EQ(f.readString(0, 0, buf, 4), 0);
    EXPECT_EQ(f.readString(0, 0, buf, 5), 4);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(std::u32string(buf), U"abcd");
}

TEST(ResourceFile, ReadsPictureFromFileOnDisk) {
    ResourceBuilder b;
    b.addString(U"x");
    b.addPicture(2, 3, {1, 2, 3, 4, 5, 0xff000006});
    // The process id keeps test processes running side by side from writing the same file.
    std::string path = testing::TempDir() + "/res_" + std::to_string(getpid()) + ".data";
    b.write(path);
    ResourceFile f;
    ASSERT_EQ(f.open(path.c_str()), 1);
    EXPECT_EQ(f.entryCount(), 2);
    uint32_t header[3];
    uint32_t px[6] = {};
    // The capacity counts the 12 header bytes although the header goes into its own array: 12 + 6
    // * 4 = 36, so 35 further down is one byte short.
    EXPECT_EQ(f.readPicture(1, header, px, sizeof px + 12), 36);
    EXPECT_EQ(header[0], 2u);
    EXPECT_EQ(header[1], 3u);
    EXPECT_EQ(px[5], 0xff000006u);
    EXPECT_EQ(f.readPicture(1, header, px, 35), 0);    // entry larger than capacity
    EXPECT_EQ(f.readPicture(0, header, px, 1000), 0);  // a string, not a picture
    EXPECT_EQ(f.readPicture(2, header, px, 1000), 0);  // out of range
    EXPECT_EQ(f.readPicture(-1, header, px, 1000), 0);
    unlink(path.c_str());
}

// A failed open leaves an object that can still be asked; its lookups return 0.
TEST(ResourceFile, MissingFileFailsEveryLookup) {
    ResourceFile f;
    EXPECT_EQ(f.open("/nonexistent/player.data"), 0);
    EXPECT_FALSE(f.isOpen());
    char32_t buf[4];
    uint32_t h[3], px[4];
    EXPECT_EQ(f.readString(0, 0, buf, 4), 0);
    EXPECT_EQ(f.readPicture(0, h, px, 16), 0);
}

// Damaged files: the reader must refuse, never read outside the file or
// hand out a header that promises more pixels than it filled.
TEST(ResourceFile, RefusesEntriesThatLieAboutTheirSize) {
    struct Case {
        const char* what;
        uint32_t width, height;
        int pixelsStored;
        uint32_t sizeOverride;  // 0 keeps the true size
    };
    // The first case stores 12 + 3 * 4 = 24 bytes where 4 x 4 pixels need 76. In the last one
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits, so a size check in 32-bit arithmetic
    // would let it pass.
    const Case cases[] = {
        {"header promises more pixels than stored", 4, 4, 3, 0},
        {"entry runs past the end of the file", 1, 1, 1, 4000},
        {"entry shorter than the picture header", 0, 0, 0, 8},
        {"width times height overflows", 0x10000, 0x10000, 1, 0},
    };
    for (const Case& c : cases) {
        ResourceBuilder b;
        b.addPicture(c.width, c.height, std::vector<uint32_t>(c.pixelsStored, 7));
        // Word 1 of a table record is the entry's size; the data itself stays as it was built.
        if (c.sizeOverride) b.entries[0][1] = c.sizeOverride;
        auto bytes = b.bytes();
        ResourceFile f;
        ASSERT_EQ(f.openMemory(bytes.data(), bytes.size()), 1) << c.what;
        uint32_t h[3];
        std::vector<uint32_t> px(64);
        // The capacity passed is far larger than px, so a refusal cannot be due to lack of room
        // and must come before pixels are copied.
        EXPECT_EQ(f.readPicture(0, h, px.data(), 1 << 20), 0) << c.what;
        EXPECT_FALSE(f.pictureSize(0, nullptr, nullptr)) << c.what;
    }
}

TEST(ResourceFile, EntryCountIsCutToWhatTheFileHolds) {
    ResourceBuilder b;
    b.addString(U"a");
    auto bytes = b.bytes();
    // Byte 8 is the low byte of the entry count. The image has 32 + 12 + 4 = 48 bytes, so no more
    // than 4 records of 12 bytes could fit in it.
    bytes[8] = 0xff;  // claims 255 entries
    ResourceFile f;
    ASSERT_EQ(f.openMemory(bytes.data(), bytes.size()), 1);
    EXPECT_LE(f.entryCount(), int(bytes.size() / 12));
    velto::ResourceFile::Entry e;
    EXPECT_FALSE(f.entry(f.entryCount(), &e));
}

TEST(ResourceFile, ShortHeaderIsNotOpened) {
    // One byte less than the 32-byte header.
    std::vector<uint8_t> bytes(31, 0);
    ResourceFile f;
    EXPECT_EQ(f.openMemory(bytes.data(), bytes.size()), 0);
    EXPECT_FALSE(f.isOpen());
}

TEST(WidthTable, AdvanceRules) {
    std::vector<uint8_t> t(velto::WidthTable::kFileSize, 0);
    t['A'] = 11;
    t[0x4E2D] = 20;
    t[velto::WidthTable::kLineHeightByte] = 19;
    // One byte carries two values: 31 >> 2 = 7 is the default advance, and 31 with its two low
    // bits cleared is the tab advance, 28.
    t[velto::WidthTable::kTabByte] = 4 * 7 + 3;  // default advance 7, tab 28
    velto::WidthTable w;
    ASSERT_EQ(w.loadMemory(t.data(), int(t.size())), 1);
    EXPECT_EQ(w.advance('A'), 11);
    EXPECT_EQ(w.advance('B'), 7);       // byte 0 -> default advance
    EXPECT_EQ(w.advance(9), 28);        // tab: four default advances, low bits cleared
    EXPECT_EQ(w.advance(0x14E2D), 20);  // only the low 16 bits index the table
    EXPECT_EQ(w.lineHeight(), 19);
    velto::WidthTable empty;
    EXPECT_EQ(empty.advance('A'), 0);
    EXPECT_EQ(empty.lineHeight(), 0);
    // The table must have its full size; one byte less is refused.
    EXPECT_EQ(empty.loadMemory(t.data(), int(t.size()) - 1), 0);
}

}  // namespace
