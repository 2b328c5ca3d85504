/*
 * Loads cue sheets from disk through CCue::file_load and checks the tracks, texts, times and
 * encoding that come out. The first tests write small sheets into a temporary folder, while the
 * later ones read a corpus and skip themselves when it is absent. Every fixture test starts from
 * reset CodePages with slots 1 and 2 filled, and the Cyrillic tests also set the current code page
 * before they load. Reference files are read into one key-to-value map per track and compared with
 * the loaded tracks by position.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "library/charset/CodePages.h"
#include "library/cue/CCue.h"
#include "library/support/Corpus.h"
#include "library/support/IconvCodePage.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::codePageFromIconv;
using testing::corpusHas;
using testing::corpusPath;
using testing::toLegacy;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the first use of the file. The caller supplies the closing semicolon. It expands to an
// if without an else, so an else written after it would bind to this if.
#define REQUIRE_CORPUS(rel) \
    if (!corpusHas(rel))    \
    GTEST_SKIP() << "corpus file missing: " << corpusPath(rel) << " (set VELTO_CORPUS_DIR)"

std::vector<CueTrack> tracksOf(CCue& cue) {
    // The vector gets its full size first because getTrack fills an element that already exists. A
    // sheet without tracks gives an empty vector.
    std::vector<CueTrack> out(static_cast<size_t>(cue.getTrackCount()));
    for (int i = 0; i < cue.getTrackCount(); ++i) cue.getTrack(i, out[static_cast<size_t>(i)]);
    return out;
}

// CodePages is state shared by the whole process, so it is reset both before and after each test.
// Without that, a code page set by one test would still be there for the next.
class CueFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CodePages::reset();
        char tmpl[] = "/tmp/velto-cue-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable array. mDir
        // copies the name before the array goes out of scope.
        mDir = mkdtemp(tmpl);
        CodePages::setTemporary(1, codePageFromIconv("CP936"));
        CodePages::setTemporary(2, codePageFromIconv("BIG5"));
    }
    void TearDown() override {
        fs::remove_all(mDir);
        CodePages::reset();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = mDir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. An existing file of the same name is
        // overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string mDir;
};

TEST_F(CueFileTest, FileLoadRefusesMissingAndOversizeSheets) {
    CCue cue;
    EXPECT_EQ(cue.file_load((mDir + "/none.cue").c_str()), -1);
    EXPECT_EQ(cue.file_load(nullptr), -1);

    std::string body = "TRACK 01 AUDIO\r\nTITLE \"x\"\r\nINDEX 01 00:00:00\r\n";
    // The spaces bring the sheet to exactly kMaxFileBytes, the largest size that still loads. The
    // same text with one more space has to be refused.
    std::string exact = body + std::string(CCue::kMaxFileBytes - body.size(), ' ');
    EXPECT_EQ(cue.file_load(write("exact.cue", exact).c_str()), 0);
    EXPECT_EQ(cue.getTrackCount(), 1);
    EXPECT_EQ(cue.file_load(write("over.cue", exact + " ").c_str()), -1);
    EXPECT_EQ(cue.getTrackCount(), 1) << "a refused load keeps the earlier tracks";
    EXPECT_EQ(cue.file_load(mDir.c_str()), -1) << "a folder is not a sheet";
}

struct EncodingCase {
    const char* name;
    std::string bytes;
    CCue::Encoding encoding;
    const char* title;  // UTF-8
};

std::string sheetWithTitle(const std::string& titleBytes) {
    // Only the title carries encoded bytes. The INDEX 01 line is needed because a track without
    // one is not listed.
    return "PERFORMER \"x\"\r\nTRACK 01 AUDIO\r\n  TITLE \"" + titleBytes + "\"\r\n  INDEX 01 00:00:00\r\n";
}

TEST_F(CueFileTest, DecidesEncodingAndConvertsToUtf8) {
    // The CP1251 case is read through the current code page, so its table must be in place before
    // the loads below.
    CodePages::setCurrent(6, codePageFromIconv("CP1251"));
    // Plain ASCII would also pass as UTF-8, but it is expected to report ENCODING_CODEPAGE. The
    // sheet with a byte order mark reports ENCODING_UTF8.
    const EncodingCase cases[] = {
        {"utf-8 with accents stays utf-8", sheetWithTitle("Caf\xC3\xA9 M\xC3\xBCller"), CCue::ENCODING_UTF8,
         "Café Müller"},
        {"utf-8 chinese", sheetWithTitle("七里香"), CCue::ENCODING_UTF8, "七里香"},
        {"gb2312", sheetWithTitle(toLegacy("GBK", "七里香 周杰伦")), CCue::ENCODING_GB2312, "七里香 周杰伦"},
        {"big5", sheetWithTitle(toLegacy("BIG5", "七里香 周杰倫")), CCue::ENCODING_BIG5, "七里香 周杰倫"},
        {"cp1251 in the current code page", sheetWithTitle(toLegacy("CP1251", "Супер группа")),
         CCue::ENCODING_CODEPAGE, "Супер группа"},
        {"ascii", sheetWithTitle("Plain"), CCue::ENCODING_CODEPAGE, "Plain"},
        {"bom", "\xEF\xBB\xBF" + sheetWithTitle("Трек"), CCue::ENCODING_UTF8, "Трек"},
    };
    for (const auto& c : cases) {
        CCue cue;
        // All cases reuse one file name, each overwriting the last. ASSERT stops the test here
        // because the checks below mean nothing after a failed load.
        ASSERT_EQ(cue.file_load(write("sheet.cue", c.bytes).c_str()), 0) << c.name;
        EXPECT_EQ(cue.encoding(), c.encoding) << c.name;
        ASSERT_EQ(cue.getTrackCount(), 1) << c.name;
        CueTrack t;
        cue.getTrack(0, t);
        EXPECT_EQ(t.title, c.title) << c.name;
    }
}

TEST_F(CueFileTest, LibcueNinetyNineTracks) {
    REQUIRE_CORPUS("cue/libcue/99_tracks.cue");
    CCue cue;
    ASSERT_EQ(cue.file_load(corpusPath("cue/libcue/99_tracks.cue").c_str()), 0);
    auto tracks = tracksOf(cue);
    ASSERT_EQ(tracks.size(), 99u);
    EXPECT_EQ(tracks[0].title, "Pinion");
    EXPECT_EQ(tracks[0].performer, "Nine Inch Nails");
    EXPECT_EQ(tracks[0].album, "Broken");
    // A frame is 1/75 second and the division truncates: 12 frames are 160 ms, so track 2 starts
    // at 63160. For track 3, 67 frames are 893 ms, which gives 289893.
    EXPECT_EQ(tracks[1].start, 63000 + 12 * 1000 / 75);
    EXPECT_EQ(tracks[2].start, 4 * 60000 + 49000 + 67 * 1000 / 75);
    // Track 1 runs to the next start less one second, here 63160 - 1000 = 62160.
    EXPECT_EQ(tracks[0].length, tracks[1].start - 1000);
    for (size_t i = 1; i < tracks.size(); ++i) EXPECT_GE(tracks[i].start, tracks[i - 1].start) << i;
    // The last track has no next start to measure against, so its length stays 0.
    EXPECT_EQ(tracks[98].length, 0);
}

TEST_F(CueFileTest, LibcueSheetWithoutIndex01HasNoTracks) {
    REQUIRE_CORPUS("cue/libcue/issue10.cue");
    CCue cue;
    ASSERT_EQ(cue.file_load(corpusPath("cue/libcue/issue10.cue").c_str()), 0);
    EXPECT_EQ(cue.getTrackCount(), 0);
}

// "[DISC 01 / TRACK 01]" blocks of "KEY = value" lines.
std::vector<std::map<std::string, std::string>> readExpected(const std::string& path) {
    std::vector<std::map<std::string, std::string>> blocks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[' && line.find("TRACK") != std::string::npos) {
            // Each header opens a new map, so a block's place in the vector is its track's place
            // in the sheet. Lines ahead of the first header are dropped below.
            blocks.emplace_back();
            continue;
        }
        // The first " = " splits the line, so a later one stays in the value. The keys are trimmed
        // because the lines may be indented.
        size_t eq = line.find(" = ");
        if (eq == std::string::npos || blocks.empty()) continue;
        std::string key = line.substr(0, eq);
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(" \t") + 1);
        std::string value = line.substr(eq + 3);
        // Values that hold a quote or apostrophe are written quoted.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        blocks.back()[key] = value;
    }
    return blocks;
}

int32_t msOf(const std::string& msf) {
    // Parts that sscanf cannot read keep their zero, so an unreadable time counts as 0.
    int m = 0, s = 0, f = 0;
    std::sscanf(msf.c_str(), "%d:%d:%d", &m, &s, &f);
    // Each frame count is truncated to whole milliseconds on its own. For "04:10:50" this is 666 +
    // 10000 + 240000 = 250666.
    return f * 1000 / 75 + s * 1000 + m * 60000;
}

TEST_F(CueFileTest, FlaconSheetsMatchTheirExpectedTracks) {
    REQUIRE_CORPUS("cue/flacon/testCue");
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(corpusPath("cue/flacon/testCue"))) {
        std::string path = entry.path().string();
        // A sheet counts only if a file with the same full name plus ".expected" lies beside it.
        if (entry.path().extension() != ".cue" || !fs::exists(path + ".expected")) continue;
        auto expected = readExpected(path + ".expected");
        CCue cue;
        ASSERT_EQ(cue.file_load(path.c_str()), 0) << path;
        auto tracks = tracksOf(cue);
        ASSERT_EQ(tracks.size(), expected.size()) << path;
        for (size_t i = 0; i < tracks.size(); ++i) {
            auto& e = expected[i];
            SCOPED_TRACE(path + " track " + std::to_string(i + 1));
            // count is asked before each lookup because operator[] on the map would insert an
            // empty text for a missing key and turn it into a false expectation.
            if (e.count("INDEX CD 01")) {
                EXPECT_EQ(tracks[i].start, msOf(e["INDEX CD 01"]));
            }
            // The reference splits "Artist - Title" and "Artist / Title" of
            // various-artist sheets; the player shows the TITLE as written.
            bool splitTitle = e.count("TITLE") && e.count("PERFORMER") &&
                              (tracks[i].title == e["PERFORMER"] + " - " + e["TITLE"] ||
                               tracks[i].title == e["PERFORMER"] + " / " + e["TITLE"]);
            if (e.count("TITLE") && !splitTitle) {
                EXPECT_EQ(tracks[i].title, e["TITLE"]);
            }
            // When the title was split, the expected performer came out of the TITLE line, so it
            // cannot be held against the track's own performer either.
            if (e.count("PERFORMER") && !splitTitle) {
                EXPECT_EQ(tracks[i].performer, e["PERFORMER"]);
            }
            if (e.count("ALBUM")) {
                EXPECT_EQ(tracks[i].album, e["ALBUM"]);
            }
        }
        ++compared;
    }
    // A folder without pairs would pass without comparing anything, so at least six sheets must
    // have been compared.
    EXPECT_GT(compared, 5);
}

// "Track n" blocks of "KEY:value" lines.
std::vector<std::map<std::string, std::string>> readRuResult(const std::string& path) {
    std::vector<std::map<std::string, std::string>> blocks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can only match at the very start, which makes this a prefix test.
        if (line.rfind("Track ", 0) == 0) {
            blocks.emplace_back();
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos || blocks.empty()) continue;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        // Everything after the first colon is the value, untrimmed, so "TITLE:a:b" gives "a:b".
        blocks.back()[key] = line.substr(colon + 1);
    }
    return blocks;
}

TEST_F(CueFileTest, FlaconRussianSheetsReadAlikeInEveryEncoding) {
    REQUIRE_CORPUS("cue/flacon/ru.result");
    auto expected = readRuResult(corpusPath("cue/flacon/ru.result"));
    ASSERT_FALSE(expected.empty());
    // The Russian interface language's code page is CP1251.
    CodePages::setCurrent(6, codePageFromIconv("CP1251"));
    const std::pair<const char*, CCue::Encoding> sheets[] = {
        {"cue/flacon/ru_cp1251.cue", CCue::ENCODING_CODEPAGE},
        {"cue/flacon/ru_utf8.cue", CCue::ENCODING_UTF8},
        {"cue/flacon/ru_utf8_BOM.cue", CCue::ENCODING_UTF8},
    };
    // All three files are held against the same expected list, so they must agree in every title,
    // performer and album, whatever their encoding.
    for (const auto& [sheet, encoding] : sheets) {
        SCOPED_TRACE(sheet);
        CCue cue;
        ASSERT_EQ(cue.file_load(corpusPath(sheet).c_str()), 0);
        EXPECT_EQ(cue.encoding(), encoding);
        auto tracks = tracksOf(cue);
        ASSERT_EQ(tracks.size(), expected.size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            // A key missing from the result file reads as an empty text here, so the track's text
            // must then be empty as well.
            EXPECT_EQ(tracks[i].title, expected[i]["TITLE"]);
            EXPECT_EQ(tracks[i].performer, expected[i]["ARTIST"]);
            EXPECT_EQ(tracks[i].album, expected[i]["ALBUM"]);
        }
    }
}

TEST_F(CueFileTest, EverySheetOfTheCorpusLoadsWithinItsLimits) {
    REQUIRE_CORPUS("cue");
    int sheets = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpusPath("cue"))) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        if (ext != ".cue" && ext != ".CUE") continue;
        CCue cue;
        int r = cue.file_load(entry.path().c_str());
        // A sheet above the size limit must be refused, and it is left out of the count checked at
        // the end.
        if (fs::file_size(entry.path()) > static_cast<uintmax_t>(CCue::kMaxFileBytes)) {
            EXPECT_EQ(r, -1) << entry.path();
            continue;
        }
        EXPECT_EQ(r, 0) << entry.path();
        auto tracks = tracksOf(cue);
        for (size_t i = 0; i < tracks.size(); ++i) {
            EXPECT_GE(tracks[i].start, 0) << entry.path();
            EXPECT_GE(tracks[i].length, 0) << entry.path();
        }
        ++sheets;
    }
    EXPECT_GT(sheets, 50);
}

}  // namespace
}  // namespace velto
