/*
 * Feeds cue sheets from memory to CCue::loadBytes and checks how lines become tracks. Most tests
 * build a sheet as text, pass it through parse, which expects the load to succeed, and compare the
 * copied tracks. Together they fix the rules for times, lengths, keywords, quoting, the limits of
 * a track block and the maximum number of tracks. No files and no code page set-up are needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/charset/CodePages.h"
#include "library/cue/CCue.h"

namespace velto {
namespace {

std::vector<CueTrack> tracksOf(CCue& cue) {
    std::vector<CueTrack> out;
    for (int i = 0; i < cue.getTrackCount(); ++i) {
        CueTrack t;
        // The index comes from the track count, so every call has to succeed. EXPECT records a
        // failure and still lets the loop finish.
        EXPECT_EQ(cue.getTrack(i, t), 0);
        out.push_back(t);
    }
    return out;
}

std::vector<CueTrack> parse(const std::string& sheet) {
    // The CCue ends with this function, so callers get copies of the tracks and never a view into
    // the parser.
    CCue cue;
    EXPECT_EQ(cue.loadBytes(sheet), 0);
    return tracksOf(cue);
}

std::string withLineEnds(const std::string& lfSheet, const std::string& eol) {
    std::string out;
    for (char c : lfSheet) {
        // The input must use bare LF. A CR already in it would be copied and end up doubled.
        if (c == '\n')
            out += eol;
        else
            out += c;
    }
    return out;
}

// Track 2 has both INDEX 00 and INDEX 01, and only the latter sets its start. Tracks 1 and 3 have
// no PERFORMER of their own and take the sheet's.
const char kThreeTracks[] =
    "PERFORMER \"The Band\"\n"
    "TITLE \"The Album\"\n"
    "FILE \"album.flac\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"One\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Two\"\n"
    "    PERFORMER \"Guest\"\n"
    "    INDEX 00 04:08:00\n"
    "    INDEX 01 04:10:50\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Three\"\n"
    "    INDEX 01 08:00:00\n";

TEST(CueParserTest, ThreeTracksGiveStartsLengthsAndTextsWithAnyLineEnd) {
    for (const char* eol : {"\r\n", "\n"}) {
        auto tracks = parse(withLineEnds(kThreeTracks, eol));
        ASSERT_EQ(tracks.size(), 3u) << "line end " << (eol[0] == '\r' ? "CR LF" : "LF");
        // 04:10:50 is 250000 ms plus 50 frames, 666 ms. Track 1 lasts 250666 - 1000 = 249666 and
        // track 2 lasts 480000 - 250666 - 1000 = 228334.
        const int32_t starts[] = {0, 250666, 480000};
        const int32_t lengths[] = {249666, 228334, 0};
        const char* titles[] = {"One", "Two", "Three"};
        const char* performers[] = {"The Band", "Guest", "The Band"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(tracks[i].start, starts[i]) << i;
            EXPECT_EQ(tracks[i].length, lengths[i]) << i;
            EXPECT_EQ(tracks[i].title, titles[i]) << i;
            EXPECT_EQ(tracks[i].performer, performers[i]) << i;
            EXPECT_EQ(tracks[i].album, "The Album") << i;
        }
    }
}

// One second is taken off only when two starts lie more than 1000 ms apart. A distance of exactly
// 1000 stays 1000, while 1200 becomes 200, so a later start can give a shorter length.
TEST(CueParserTest, LengthDropsOneSecondGapOnlyAboveOneSecond) {
    auto tracks = parse(
        "TRACK 01 AUDIO\nTITLE a\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nTITLE b\nINDEX 01 00:00:60\n"  // 800 ms later
        "TRACK 03 AUDIO\nTITLE c\nINDEX 01 00:01:60\n"  // 1000 ms later
        "TRACK 04 AUDIO\nTITLE d\nINDEX 01 00:03:00\n");
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].length, 800);
    EXPECT_EQ(tracks[1].length, 1000);
    EXPECT_EQ(tracks[2].length, 200);  // 1200 ms apart
    EXPECT_EQ(tracks[3].length, 0);
}

TEST(CueParserTest, IndexTimesTakeUpToThreeMinuteDigits) {
    // Frames truncate to whole milliseconds: 74 frames give 986 and one frame gives 13. The
    // largest time, 999:59:74, comes to 59940000 + 59000 + 986 = 59999986, which still fits in
    // int32_t.
    struct {
        const char* index;
        int32_t start;
    } cases[] = {
        {"INDEX 01 105:00:00", 6300000}, {"INDEX 01 05:00:74", 300986},    {"INDEX 01 5:01:00", 301000},
        {"INDEX 01 00:00:01", 13},       {"INDEX 01 999:59:74", 59999986},
    };
    for (const auto& c : cases) {
        auto tracks = parse(std::string("TRACK 01 AUDIO\r\nTITLE x\r\n") + c.index + "\r\n");
        ASSERT_EQ(tracks.size(), 1u) << c.index;
        EXPECT_EQ(tracks[0].start, c.start) << c.index;
    }
}

TEST(CueParserTest, BrokenIndexLinesFailTheirTrackWithoutReadingTheNextLine) {
    const char* broken[] = {
        "INDEX 01 00:00",     // no frames
        "INDEX 01 00:",       // colon at the line end
        "INDEX 01 00:0",      //
        "INDEX 01 00:-1:00",  // negative part
        "INDEX 01 00:1a:00",  //
        "INDEX 01",           // keyword at the line end
        "INDEX 01 no time",   //
    };
    // If the parser ran past the line end, "00:00" followed by ":12:34" would read as the valid
    // time 00:00:12. The broken track has to disappear while the track after it stays intact.
    for (const char* index : broken) {
        // The next line holds what an unbounded read would find.
        auto tracks = parse(std::string("TRACK 01 AUDIO\nTITLE x\n") + index +
                            "\n:12:34\nTRACK 02 AUDIO\nTITLE y\nINDEX 01 01:00:00\n");
        ASSERT_EQ(tracks.size(), 1u) << index;
        EXPECT_EQ(tracks[0].title, "y") << index;
        EXPECT_EQ(tracks[0].start, 60000) << index;
    }
}

TEST(CueParserTest, KeywordsCountOnlyAtLineStart) {
    // Keywords inside quoted text or a REM line must not open a track or set a time. The word must
    // also match in full, so TITLES does not replace the title.
    auto tracks = parse(
        "TITLE \"Music From The SOUNDTRACK \"\n"
        "TRACK 01 AUDIO\n"
        "  TITLE \"THEME FROM TRACK 5\"\n"
        "  REM COMMENT \"INDEX 01 09:09:09 PERFORMER x\"\n"
        "  INDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\n"
        "  TITLES are not titles\n"
        "  TITLE \"Second\"\n"
        "  INDEX 01 03:00:00\n");
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].title, "THEME FROM TRACK 5");
    EXPECT_EQ(tracks[0].start, 0);
    // The blank before the closing quote belongs to the value and is kept.
    EXPECT_EQ(tracks[0].album, "Music From The SOUNDTRACK ");
    EXPECT_EQ(tracks[1].title, "Second");
}

TEST(CueParserTest, TrackTextsComeOnlyFromTheirOwnBlock) {
    auto tracks = parse(
        "PERFORMER \"Sheet Artist\"\n"
        "TRACK 01 AUDIO\n"
        "  INDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\n"
        "  TITLE \"Has no index\"\n"
        "  PERFORMER \"Lost\"\n"
        "TRACK 03 AUDIO\n"
        "  TITLE \"Third\"\n"
        "  PERFORMER \"Own Artist\"\n"
        "  INDEX 01 02:00:00\n");
    // Track 2 has no INDEX 01: it is left out and takes nothing from track 3.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].title, "");  // the scanner keeps the file's title
    EXPECT_EQ(tracks[0].performer, "Sheet Artist");
    EXPECT_EQ(tracks[0].album, "");  // no TITLE before the first TRACK
    // The length is measured to the next track that was kept: track 3 starts at 120000, less the
    // one second gap gives 119000.
    EXPECT_EQ(tracks[0].length, 119000);
    EXPECT_EQ(tracks[1].title, "Third");
    EXPECT_EQ(tracks[1].performer, "Own Artist");
}

TEST(CueParserTest, SheetWithoutPerformerLeavesPerformerEmpty) {
    // REM GENRE and TITLE precede the track, and neither may be taken for a performer.
    auto tracks = parse("REM GENRE Rock\nTITLE \"A\"\nTRACK 01 AUDIO\nTITLE t\nINDEX 01 00:00:00\n");
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].performer, "");
}

TEST(CueParserTest, ValueRules) {
    struct {
        const char* line;
        const char* title;
    } cases[] = {
        {"TITLE \"Quoted Title\"", "Quoted Title"},
        {"TITLE \"Quoted\" trailing words", "Quoted"},
        {"TITLE Unquoted words", "Unquoted words"},
        {"TITLE Odes\"", "Odes"},  // a stray closing quote is dropped
        {"TITLE \"Never closed", "Never closed"},
        {"TITLE", ""},  // keyword at the line end
        {"TITLE   ", ""},
        {"TITLE \"\"", ""},
        {"\tTITLE\t\"Tabbed\"", "Tabbed"},
    };
    for (const auto& c : cases) {
        // Both line ends are tried because a CR left on the line would show up at the end of an
        // unquoted or unclosed value.
        for (const char* eol : {"\r\n", "\n"}) {
            auto tracks =
                parse(std::string("TRACK 01 AUDIO") + eol + c.line + eol + "INDEX 01 00:00:00" + eol);
            ASSERT_EQ(tracks.size(), 1u) << c.line;
            EXPECT_EQ(tracks[0].title, c.title) << c.line;
        }
    }
}

TEST(CueParserTest, KeepsAtMost128Tracks) {
    std::string sheet = "TITLE \"Many\"\n";
    for (int i = 0; i < 129; ++i) {
        char line[96];
        // The tracks lie one second apart, so the 129th starts at 02:08:00. Its number prints with
        // three digits, and the text still fits the buffer with room to spare.
        std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nTITLE \"T%d\"\nINDEX 01 %02d:%02d:00\n", i + 1,
                      i + 1, i / 60, i % 60);
        sheet += line;
    }
    CCue cue;
    // 129 short tracks stay below the 9999-byte limit only in memory, which
    // is why this goes through loadBytes.
    ASSERT_EQ(cue.loadBytes(sheet), 0);
    EXPECT_EQ(cue.getTrackCount(), CCue::kMaxTracks);
    CueTrack last;
    ASSERT_EQ(cue.getTrack(127, last), 0);
    EXPECT_EQ(last.title, "T128");
    // T128 has length 0 as the last kept track, even though the sheet goes on with a 129th.
    EXPECT_EQ(last.length, 0);
    EXPECT_EQ(cue.getTrack(128, last), -1);
    EXPECT_EQ(cue.getTrack(-1, last), -1);
    // The two refused calls above have not moved the current index, which is still that of the
    // last track.
    EXPECT_EQ(cue.currentIndex(), 127);
}

TEST(CueParserTest, EmptyAndGarbageSheetsGiveNoTracks) {
    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse("TRACK").empty());
    // The length is given because the text starts with NUL bytes. Built from the pointer alone,
    // the string would be empty and repeat the first case.
    EXPECT_TRUE(parse(std::string("\0\0\xFF\xFE TRACK 01\n", 14)).empty());
}

}  // namespace
}  // namespace velto
