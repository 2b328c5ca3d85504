/*
 * Checks the sort orders, growth and copying of ArrayMediaInfo, and then the small text-based
 * CursorRow that database rows are read into. The sorts are compared with a plain bubble sort that
 * uses the array's own comesAfter test, so both must also agree on where equal records end up.
 * Shorter tests fix the expected order by hand for missing keys, track 0 and cue tracks that share
 * one file.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "library/db/ArrayMediaInfo.h"
#include "library/db/Cursor.h"

namespace velto {
namespace {

// The reference: adjacent swaps with the same "comes after" test.
void bubbleSort(std::vector<MediaInfo>& v, int criterion) {
    // Writing pass + 1 < size avoids size() - 1, which would wrap around for an empty vector.
    // Neighbours are swapped only if the first comes after the second, so equal records keep their
    // order. Each pass settles one more record at the end.
    for (size_t pass = 0; pass + 1 < v.size(); ++pass)
        for (size_t j = 0; j + 1 < v.size() - pass; ++j)
            if (ArrayMediaInfo::comesAfter(criterion, v[j], v[j + 1])) std::swap(v[j], v[j + 1]);
}

MediaText randomKey(std::mt19937& rng) {
    // One value in seven gives no key at all, and the rest give only a, b or c. So few keys make
    // ties and missing keys frequent.
    int r = static_cast<int>(rng() % 7);
    if (r == 0) return MediaText();
    return std::string(1, static_cast<char>('a' + r % 3));
}

TEST(ArrayMediaInfoTest, TitleAndAlbumSortsGiveTheAdjacentSwapOrder) {
    // The fixed seed gives the same records on every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int criterion : {0, 1}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<MediaInfo> records;
            ArrayMediaInfo array;
            int n = 1 + static_cast<int>(rng() % 60);
            for (int i = 0; i < n; ++i) {
                MediaInfo m;
                m.id = i;  // identity, to see stability
                m.title_key = randomKey(rng);
                m.album_key = randomKey(rng);
                m.track = static_cast<int>(rng() % 4);  // 0 sorts last
                records.push_back(m);
                array.add(m);
            }
            bubbleSort(records, criterion);
            array.sort(criterion);
            ASSERT_EQ(array.size(), records.size());
            for (size_t i = 0; i < records.size(); ++i)
                ASSERT_EQ(array[i].id, records[i].id)
                    << "criterion " << criterion << " round " << round << " at " << i;
        }
    }
}

TEST(ArrayMediaInfoTest, RecordsWithoutAKeyComeFirstInTheirOrder) {
    ArrayMediaInfo a;
    auto add = [&](int id, MediaText key) {
        MediaInfo m;
        m.id = id;
        m.title_key = key;
        a.add(m);
    };
    add(1, std::string("b"));
    add(2, MediaText());
    add(3, std::string("a"));
    add(4, MediaText());
    a.sort(0);
    std::vector<int> ids;
    for (const auto& m : a) ids.push_back(m.id);
    // Records 2 and 4 have no key and stay in the order they were added; then "a" (3) precedes "b"
    // (1).
    EXPECT_EQ(ids, (std::vector<int>{2, 4, 3, 1}));
}

TEST(ArrayMediaInfoTest, AlbumSortPutsTrackZeroAfterTheNumberedTracks) {
    ArrayMediaInfo a;
    // Album and title keys are equal throughout, so the track number alone decides the order.
    for (int t : {0, 3, 1, 2}) {
        MediaInfo m;
        m.album_key = "x";
        m.track = t;
        m.title_key = "t";
        a.add(m);
    }
    a.sort(1);
    std::vector<int> tracks;
    for (const auto& m : a) tracks.push_back(m.track);
    EXPECT_EQ(tracks, (std::vector<int>{1, 2, 3, 0}));
}

TEST(ArrayMediaInfoTest, FolderSortOrdersCueTracksOfOneFileByTrack) {
    ArrayMediaInfo a;
    auto add = [&](const char* path, const char* nameKey, int cue, int track) {
        MediaInfo m;
        m.path = path;
        if (nameKey) m.name_key = nameKey;
        m.iscue = cue;
        m.track = track;
        a.add(m);
    };
    // The three cue rows share one path and must stay together in track order, with track 0 last.
    // The plain files all have track 1000, so their name keys order them, and the one without a
    // key leads.
    add("/f/disc.flac", "track b", 1, 2);
    add("/f/disc.flac", "track a", 1, 1);
    add("/f/disc.flac", "track c", 1, 0);  // no number: after the numbered ones
    add("/f/b.mp3", "b.mp3", 0, 1000);
    add("/f/a.mp3", "a.mp3", 0, 1000);
    add("/f/x.mp3", nullptr, 0, 1000);
    a.sort(2);
    std::vector<std::string> order;
    for (const auto& m : a) order.push_back(*m.path + "#" + std::to_string(m.track));
    EXPECT_EQ(order, (std::vector<std::string>{"/f/x.mp3#1000", "/f/a.mp3#1000", "/f/b.mp3#1000",
                                               "/f/disc.flac#1", "/f/disc.flac#2", "/f/disc.flac#0"}));
}

TEST(ArrayMediaInfoTest, GrowsFromSixteenByDoublingAndCopiesTexts) {
    ArrayMediaInfo a;
    MediaInfo m;
    m.title = "copied";
    a.add(m);
    EXPECT_EQ(a.capacity(), 16u);
    // One record is already stored, so these sixteen make seventeen, one more than the first
    // capacity holds.
    for (int i = 0; i < 16; ++i) a.add(m);
    EXPECT_EQ(a.capacity(), 32u);
    m.title = "changed";
    // The array holds its own copy, so changing the source record afterwards does not reach it.
    EXPECT_EQ(*a[0].title, "copied");
    a.clear();
    EXPECT_TRUE(a.empty());
}

TEST(CursorTest, RowOperations) {
    CursorRow row;
    row.putText("a", "1");
    row.putText("b", nullptr);
    // A row may hold the same column name twice. Lookup by name finds the first, so this value at
    // position 2 can only be reached by index.
    row.putInt("a", -42);
    EXPECT_STREQ(row.getText("a"), "1");  // first match
    EXPECT_EQ(row.getText("b"), nullptr);
    EXPECT_EQ(row.getText("zz"), nullptr);
    EXPECT_EQ(row.intAt(2), -42);
    EXPECT_EQ(row.replace("b", "7"), 1);
    // The values are kept as text, and getInt parses the "7" just put in place of the null.
    EXPECT_EQ(row.getInt("b"), 7);
    EXPECT_EQ(row.replace("none", "7"), 0);
    // A position past the end gives null, the same answer as a null value or an unknown name.
    EXPECT_EQ(row.valueAt(9), nullptr);
}

TEST(CursorTest, LeadingIntegerParsing) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Parsing skips leading blanks, stops at the first character that is no digit and gives 0 if
    // there is no number. A value too large is held at INT32_MAX and does not wrap.
    const Case cases[] = {
        {nullptr, 0}, {"", 0}, {"abc", 0}, {"12", 12}, {"3/12", 3}, {"-7x", -7}, {"99999999999", INT32_MAX},
        {" 5", 5}};
    for (const Case& c : cases) EXPECT_EQ(parseLeadingInt(c.text), c.value) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace velto
