// The built resource file read back through the player's reader: the header
// and entry table have the layout the screens depend on, and what comes out
// is what the sources say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ImageTestPaths.h"
#include "image/lib/Manifest.h"
#include "image/lib/Png.h"
#include "image/lib/StringSource.h"
#include "toolkit/ResourceFile.h"

using namespace velto;
using namespace velto::image;

namespace {

// Opens the built resource file and the manifest afresh for each test, then compares the two. The
// tests go from the header and entry table to the strings and on to the pixels. Strings are held
// against their source maps and sampled pictures against the PNG files they were made from. Tests
// that look at pixels get them through picture(), which checks the size and header of what it
// reads on the way.
class BuiltResourceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(file.open(test::resourcePath().c_str()), 1) << test::resourcePath();
        std::string error;
        ASSERT_TRUE(loadManifest(test::manifestDir(), manifest, error)) << error;
    }
    std::vector<uint32_t> picture(int id, int* w, int* h) {
        // The ASSERT macros need a function that returns void, so the checks in here are EXPECTs
        // and a failure does not stop the read.
        EXPECT_TRUE(file.pictureSize(id, w, h)) << id;
        // Three extra words bring the capacity to the 12 + w * h * 4 bytes the reader reports,
        // though the header has its own array. A 40 by 40 picture gets 1603 words, or 6412 bytes.
        std::vector<uint32_t> px(static_cast<size_t>(*w) * *h + 3);
        uint32_t header[3] = {};
        int size = file.readPicture(id, header, px.data(), static_cast<int>(px.size() * 4));
        EXPECT_EQ(size, 12 + *w * *h * 4) << id;
        EXPECT_EQ(header[0], static_cast<uint32_t>(*w));
        EXPECT_EQ(header[1], static_cast<uint32_t>(*h));
        // Drops the three extra words so that callers can compare or count the pixels alone.
        px.resize(static_cast<size_t>(*w) * *h);
        return px;
    }
    ResourceFile file;
    Manifest manifest;
};

TEST_F(BuiltResourceFile, HeaderPutsStringsBelowThePictures) {
    // Entry 0, then 2240 strings, then 411 pictures with ids 2241 to 2651.
    EXPECT_EQ(file.entryCount(), 2652);
    EXPECT_EQ(file.firstStringId(), 1);
    EXPECT_EQ(file.languagesPerString(), 14);
    // String 160 in language 13 is the last string entry, right below the first picture.
    EXPECT_EQ(file.stringEntryIndex(160, 13), 2240);
    // The index is 1 + (id - 1) * 14 + language, which for the last string gives 1 + 159 * 14 + 13
    // = 2240.
    EXPECT_EQ(file.stringEntryIndex(1, 0), 1);
}

TEST_F(BuiltResourceFile, EveryEntryHasTheTypeItsIdRangeNeeds) {
    ResourceFile::Entry e;
    ASSERT_TRUE(file.entry(0, &e));
    EXPECT_EQ(e.size, 0u) << "entry 0 is the empty placeholder";
    // Offsets count from the start of the data area, so entry 1 has to begin at 0.
    uint64_t end = 0;
    for (int i = 1; i < file.entryCount(); ++i) {
        ASSERT_TRUE(file.entry(i, &e)) << i;
        EXPECT_EQ(e.type, i <= 2240 ? ResourceFile::kTypeString : ResourceFile::kTypePicture) << i;
        EXPECT_GT(e.size, 0u) << i;
        // Entries follow each other in the data area without overlapping.
        EXPECT_EQ(e.offset, end) << i;
        // Widened before adding, so the sum of two 32-bit values cannot wrap.
        end = uint64_t(e.offset) + e.size;
    }
    // The header and table take 32 + 2652 * 12 = 31856 bytes, and the data follows directly.
    EXPECT_EQ(file.fileSize(), uint64_t(32 + 2652 * 12) + end) << "the data area ends at the file's end";
}

TEST_F(BuiltResourceFile, EveryStringReadsBackAsItsSourceInEveryLanguage) {
    std::vector<StringMap> sources;
    std::string error;
    ASSERT_TRUE(loadAllStrings(test::stringsDir(), manifest, sources, error)) << error;
    for (int id = 1; id <= 160; ++id) {
        for (int lang = 0; lang < 14; ++lang) {
            char32_t buf[256];
            int n = file.readString(id, lang, buf, 256);
            // Has to stop the test on failure, because n is the end of the range copied from buf
            // on the next line.
            ASSERT_GT(n, 0) << "string " << id << " language " << lang;
            EXPECT_EQ(std::u32string(buf, buf + n), sources[lang].at(id))
                << "string " << id << " language " << lang;
        }
    }
}

TEST_F(BuiltResourceFile, KnownStringsSitInTheirLanguageSlots) {
    struct Case {
        int id, lang;
        std::u32string text;
    };
    for (const Case& c : {Case{48, 0, U"English"}, Case{48, 1, U"English"}, Case{47, 9, U"简体中文"},
                          Case{1, 0, U"Settings"}, Case{1, 1, U"设置"}, Case{1, 2, U"設定"},
                          Case{99, 9, U"Ja"}, Case{100, 6, U"Нет"}, Case{54, 7, U"Español"},
                          Case{110, 9, U"Deutsch"}, Case{111, 10, U"Français"}, Case{117, 11, U"Nederlands"},
                          Case{127, 12, U"Svenska"}, Case{129, 13, U"Italiano"}, Case{22, 0, U"File: "}}) {
        char32_t buf[256];
        int n = file.readString(c.id, c.lang, buf, 256);
        // A negative result would make an invalid range; as 0 it gives an empty text, which then
        // fails the comparison.
        EXPECT_EQ(std::u32string(buf, buf + std::max(n, 0)), c.text) << c.id << "/" << c.lang;
    }
}

TEST_F(BuiltResourceFile, EveryPictureHasItsManifestSize) {
    for (const auto& p : manifest.pictures) {
        int w = 0, h = 0;
        ASSERT_TRUE(file.pictureSize(p.id, &w, &h)) << p.id;
        EXPECT_EQ(w, p.width) << p.id;
        EXPECT_EQ(h, p.height) << p.id;
    }
}

TEST_F(BuiltResourceFile, PicturesHoldTheRasterisedPixels) {
    for (int id : {2241, 2286, 2388, 2429, 2471, 2529, 2622, 2630, 2644}) {
        int w = 0, h = 0;
        auto px = picture(id, &w, &h);
        Pixels png;
        std::string error;
        ASSERT_TRUE(readPng(test::pngDir() + "/" + std::to_string(id) + ".png", png, error)) << error;
        ASSERT_EQ(png.width, w);
        ASSERT_EQ(png.height, h);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pixel vectors.
        EXPECT_TRUE(px == png.argb) << "picture " << id << " differs from its rasterised source";
    }
}

TEST_F(BuiltResourceFile, PicturesAreDrawnNotEmpty) {
    // Every drawn picture has visible pixels; placeholders are transparent.
    for (const auto& p : manifest.pictures) {
        int w = 0, h = 0;
        auto px = picture(p.id, &w, &h);
        size_t visible = 0;
        // Alpha is the top byte of a pixel, so anything not fully transparent counts.
        for (uint32_t v : px) visible += (v >> 24) > 0;
        // The bar for a drawn picture is one pixel in a hundred, capped at 20: a 40 by 40 picture
        // needs more than 16, a 376 by 376 one more than 20.
        if (p.isBlank())
            EXPECT_EQ(visible, 0u) << p.id;
        else
            EXPECT_GT(visible, std::min<size_t>(px.size() / 100, 20))
                << "picture " << p.id << " (" << p.family << ") is nearly empty";
    }
}

TEST_F(BuiltResourceFile, PressedStatesDifferFromNormalOnes) {
    // Pairs from the screens: normal, pressed.
    for (auto [normal, down] : {std::pair{2388, 2389},
                                {2429, 2430},
                                {2437, 2438},
                                {2424, 2425},
                                {2397, 2398},
                                {2450, 2451},
                                {2385, 2384},
                                {2416, 2415},
                                {2302, 2301},
                                {2435, 2436}}) {
        int w1, h1, w2, h2;
        auto a = picture(normal, &w1, &h1);
        auto b = picture(down, &w2, &h2);
        if (w1 != w2 || h1 != h2) continue;  // a bigger pressed thumb differs by size already
        size_t differing = 0;
        // The size check above also keeps b[i] in range.
        for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
        // More than a twentieth must change: over 80 of the 1600 pixels in a 40 by 40 picture.
        EXPECT_GT(differing, a.size() / 20) << normal << " vs " << down;
    }
}

TEST_F(BuiltResourceFile, VolumeLevelsLightMoreOfTheRingAsTheLevelRises) {
    // Ids follow the level's text in sorted order: "0", "1", "10", "100", ...
    std::vector<std::string> texts;
    for (int v = 0; v <= 150; ++v) texts.push_back(std::to_string(v));
    // Sorting as text puts "10" and "100" before "2", so level 2 is at position 63 and has id
    // 2534. The 151 levels take ids 2471 to 2621.
    std::sort(texts.begin(), texts.end());
    auto lit = [&](int level) {
        int id = 2471 + static_cast<int>(std::find(texts.begin(), texts.end(), std::to_string(level)) -
                                         texts.begin());
        int w, h;
        auto px = picture(id, &w, &h);
        size_t n = 0;
        // Only pixels more than about half opaque count as lit, so faint ones do not add to the
        // total.
        for (uint32_t v : px) n += (v >> 24) > 128;
        return n;
    };
    size_t previous = 0;
    // The ids do not rise with these levels: 99 is id 2621, 100 is 2474 and 101 is 2475. A wrong
    // order of ids therefore shows up as a drop in lit pixels.
    for (int level : {1, 10, 50, 99, 100, 101, 149, 150}) {
        size_t n = lit(level);
        EXPECT_GT(n, previous) << "level " << level;
        previous = n;
    }
}

}  // namespace
