/*
 * Tests the SACD image reader and the database rows made from it, using images that
 * SacdImageBuilder assembles from a disc description. A test describes a disc, damages the
 * description or the built bytes, writes the result to a temporary folder and opens it with
 * SacdImage. A bad master TOC makes open fail, whereas a bad area or text costs just that part.
 * Tracks of both areas share one index, two-channel first, and buildSacdRows turns the two-channel
 * ones into rows. Code pages are global state, so the fixture resets them around each test.
 */
#include "library/sacd/SacdImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/charset/CodePages.h"
#include "library/sacd/AnalyzeSacd.h"
#include "library/support/IconvCodePage.h"
#include "library/support/SacdImageBuilder.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::SacdAreaSpec;
using testing::SacdDiscSpec;
using testing::SacdImageBuilder;
using testing::SacdTrackSpec;

// Track fields run title, genre table, genre, minutes, seconds, frames. {"So What", 1, 14, 9, 22,
// 10} is Jazz and lasts 9:22.
SacdAreaSpec twoChannel(std::vector<SacdTrackSpec> tracks) {
    SacdAreaSpec a;
    a.twoChannel = true;
    a.tracks = std::move(tracks);
    return a;
}

SacdAreaSpec multichannel(std::vector<SacdTrackSpec> tracks) {
    SacdAreaSpec a = twoChannel(std::move(tracks));
    a.twoChannel = false;
    return a;
}

// Three two-channel tracks and two multichannel ones with titles of their own, so a wrong area or
// index shows at once. The second track has neither title nor genre, which exercises the null
// results and the fallback name.
SacdDiscSpec twoAreaDisc() {
    SacdDiscSpec d;
    d.albumTitle = "Kind of Blue";
    d.albumArtist = "Miles Davis";
    d.areas.push_back(twoChannel(
        {{"So What", 1, 14, 9, 22, 10}, {"", 1, 0, 4, 30, 50}, {"Blue in Green", 1, 5, 5, 37, 0}}));
    d.areas.push_back(multichannel({{"So What (5.1)", 1, 14, 9, 22, 0}, {"Freddie 5.1", 1, 14, 9, 46, 0}}));
    return d;
}

class SacdImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CodePages::reset();
        // mkdtemp writes the generated name into its argument, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/velto-sacd-XXXXXX";
        mDir = mkdtemp(tmpl);
    }
    void TearDown() override {
        fs::remove_all(mDir);
        CodePages::reset();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = mDir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // With the default name a further call overwrites the earlier image, so a test that opens
    // twice reads new content under the same path.
    std::string writeDisc(const SacdDiscSpec& d, const std::string& name = "disc.iso") {
        return write(name, SacdImageBuilder::build(d));
    }
    std::string mDir;
};

TEST_F(SacdImageTest, ReadsBothAreasTextsGenresAndDurations) {
    SacdImage image;
    ASSERT_EQ(image.open(writeDisc(twoAreaDisc()).c_str()), 1);
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_TWO_CHANNEL), 3);
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_MULTICHANNEL), 2);
    EXPECT_STREQ(image.get_track_album_info(), "Kind of Blue");
    EXPECT_STREQ(image.get_track_artist_info(), "Miles Davis");
    EXPECT_STREQ(image.get_track_title_info(0), "So What");
    EXPECT_EQ(image.get_track_title_info(1), nullptr);
    EXPECT_STREQ(image.get_track_title_info(2), "Blue in Green");
    // The multichannel area follows the two-channel one, with its own titles.
    EXPECT_STREQ(image.get_track_title_info(3), "So What (5.1)");
    EXPECT_STREQ(image.get_track_title_info(4), "Freddie 5.1");
    // Three plus two tracks fill the indexes 0 to 4. Past the end, texts are null and durations
    // are 0.
    EXPECT_EQ(image.get_track_title_info(5), nullptr);
    EXPECT_STREQ(image.get_track_genre_info(0), "Jazz");
    EXPECT_EQ(image.get_track_genre_info(1), nullptr);  // genre 0
    EXPECT_STREQ(image.get_track_genre_info(2), "Classical");
    EXPECT_EQ(image.get_track_duration(0), 9 * 60000 + 22000);
    EXPECT_EQ(image.get_track_duration(1), 270000);  // 4:30:50, frames ignored
    EXPECT_EQ(image.get_track_duration(4), 9 * 60000 + 46000);
    EXPECT_EQ(image.get_track_duration(9), 0);
    image.close();
    // close drops the track data too, so counts fall back to 0 and do not keep the last disc's
    // values.
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_TWO_CHANNEL), 0);
}

TEST_F(SacdImageTest, GenreNamesCoverTheGeneralTable) {
    // The first argument picks the table and the second the entry. In table 1 the names run up to
    // 29; the entries 0 and 30 and table 2 give null.
    EXPECT_STREQ(SacdImage::genreName(1, 1), "Not defined");
    EXPECT_STREQ(SacdImage::genreName(1, 24), "Rhythm & Blues");
    EXPECT_STREQ(SacdImage::genreName(1, 29), "Blues");
    EXPECT_EQ(SacdImage::genreName(1, 0), nullptr);
    EXPECT_EQ(SacdImage::genreName(1, 30), nullptr);
    EXPECT_EQ(SacdImage::genreName(2, 5), nullptr);
}

TEST_F(SacdImageTest, QuickTestKnowsBothSectorSizesButOpenOnlyTheShortOne) {
    SacdDiscSpec raw = twoAreaDisc();
    raw.rawSectors = true;
    std::string rawPath = writeDisc(raw, "raw.iso");
    // The quick test accepts raw sectors as well, so a result of 1 does not promise that open will
    // succeed.
    EXPECT_EQ(SacdImage::isSacdImage(rawPath.c_str()), 1);
    SacdImage image;
    EXPECT_EQ(image.open(rawPath.c_str()), 0);
    EXPECT_FALSE(image.isOpen());

    // 2 MiB is 1024 sectors of 2048 bytes, so this file is refused for its content and not for its
    // length.
    std::string data = write("data.iso", std::string(2 * 1024 * 1024, 'x'));
    EXPECT_EQ(SacdImage::isSacdImage(data.c_str()), 0);
    EXPECT_EQ(image.open(data.c_str()), 0);
    EXPECT_EQ(SacdImage::isSacdImage((mDir + "/missing.iso").c_str()), 0);
    EXPECT_EQ(image.open((mDir + "/missing.iso").c_str()), 0);
    // Eight bytes at the start of a file that ends right after them: there is no whole sector to
    // read.
    std::string tiny = write("tiny.iso", "SACDMTOC");
    EXPECT_EQ(image.open(tiny.c_str()), 0);
}

TEST_F(SacdImageTest, RefusesBadMasterTocs) {
    // The lambdas capture nothing and so convert to plain function pointers. Each case damages a
    // fresh disc, which ties a refusal to that single change.
    struct {
        const char* name;
        void (*damage)(SacdDiscSpec&);
    } cases[] = {
        {"text sector without identifier", [](SacdDiscSpec& d) { d.brokenTextSector = 3; }},
        {"major version 2", [](SacdDiscSpec& d) { d.majorVersion = 2; }},
        {"minor version 21", [](SacdDiscSpec& d) { d.minorVersion = 21; }},
    };
    for (const auto& c : cases) {
        SacdDiscSpec d = twoAreaDisc();
        c.damage(d);
        SacdImage image;
        EXPECT_EQ(image.open(writeDisc(d).c_str()), 0) << c.name;
    }
    // Cut inside the master TOC.
    std::string whole = SacdImageBuilder::build(twoAreaDisc());
    // 515 sectors of 2048 bytes keep 1054720 bytes. A partly present master TOC fails as a whole,
    // unlike a cut area, which is read as far as it goes.
    SacdImage image;
    EXPECT_EQ(image.open(write("cut.iso", whole.substr(0, 515 * 2048)).c_str()), 0);
}

TEST_F(SacdImageTest, DamagedAreaIsLeftOutAndTheOtherStillCounts) {
    SacdDiscSpec d = twoAreaDisc();
    d.areas[0].id = "BADTOC!!";
    SacdImage image;
    ASSERT_EQ(image.open(writeDisc(d).c_str()), 1);
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_TWO_CHANNEL), 0);
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_MULTICHANNEL), 2);
    // With the first area left out, the multichannel tracks move down to index 0. A track index
    // therefore has meaning only together with the counts of the two areas.
    EXPECT_STREQ(image.get_track_title_info(0), "So What (5.1)");

    SacdDiscSpec zero = twoAreaDisc();
    zero.areas[0].sizeInMaster = 0;
    // The same reader is opened again without close, so open has to replace everything kept from
    // the previous disc.
    ASSERT_EQ(image.open(writeDisc(zero).c_str()), 1);
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_TWO_CHANNEL), 0) << "an area of size 0 is refused";
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_MULTICHANNEL), 2);
}

TEST_F(SacdImageTest, WalkStaysInsideWhatTheSizesAndTheFileAllow) {
    // The area's own size field ends the walk before the track lists.
    SacdDiscSpec shortOwn = twoAreaDisc();
    // Two sizes limit the walk: the one in the area's own head, used here, and the one the master
    // TOC gives for the area, used in the next two cases. One head sector, one text sector and two
    // genre sectors make 4, so titles and genres are found but durations are not.
    shortOwn.areas[0].ownSize = 4;  // head, text, genre list
    SacdImage image;
    ASSERT_EQ(image.open(writeDisc(shortOwn).c_str()), 1);
    EXPECT_STREQ(image.get_track_title_info(0), "So What");
    EXPECT_STREQ(image.get_track_genre_info(0), "Jazz");
    EXPECT_EQ(image.get_track_duration(0), 0);

    // The genre list is two sectors; with only its first inside, it is not used.
    SacdDiscSpec halfGenre = twoAreaDisc();
    // Three sectors hold the head, the text and the first half of the genre list. The title
    // survives, and the genre is null even though it belongs to the first track.
    halfGenre.areas[0].sizeInMaster = 3;
    ASSERT_EQ(image.open(writeDisc(halfGenre).c_str()), 1);
    EXPECT_EQ(image.get_track_genre_info(0), nullptr);
    EXPECT_STREQ(image.get_track_title_info(0), "So What");

    // The access list would pass the end.
    SacdDiscSpec cutAccess = twoAreaDisc();
    cutAccess.areas[0].sizeInMaster = 20;
    ASSERT_EQ(image.open(writeDisc(cutAccess).c_str()), 1);
    EXPECT_EQ(image.get_track_duration(0), 0);

    // A size far beyond the file: only the sectors that exist are walked.
    SacdDiscSpec huge;
    huge.areas.push_back(twoChannel({{"Only", 1, 14, 1, 2, 3}}));
    // 65535 sectors would need about 134 MB, so the end of the file has to stop the walk. The
    // track lists lie before that end, and 1:02 still reads as 62000 ms.
    huge.areas[0].sizeInMaster = 65535;
    huge.areas[0].ownSize = 65535;
    ASSERT_EQ(image.open(writeDisc(huge).c_str()), 1);
    EXPECT_STREQ(image.get_track_title_info(0), "Only");
    EXPECT_EQ(image.get_track_duration(0), 62000);

    // The image ends inside the area: the area is read as far as it goes.
    std::string whole = SacdImageBuilder::build(huge);
    // Keeps the area's head and text sectors plus 100 bytes of the genre list. The incomplete
    // sector is not used, so the title is there and the genre is null.
    std::string cut = whole.substr(0, (SacdImageBuilder::kFirstAreaSector + 2) * 2048 + 100);
    ASSERT_EQ(image.open(write("cut.iso", cut).c_str()), 1);
    EXPECT_STREQ(image.get_track_title_info(0), "Only");
    EXPECT_EQ(image.get_track_genre_info(0), nullptr);
}

// Byte offset of the area 1 TOC in a built image.
constexpr size_t kArea1 = SacdImageBuilder::kFirstAreaSector * 2048;
// The master text sector comes right after the master sector. The 16-bit values at 16 and 18 in it
// are the positions of album title and artist, counted from the start of that sector.
constexpr size_t kMasterText = (SacdImageBuilder::kMasterSector + 1) * 2048;

TEST_F(SacdImageTest, TextsOutsideTheirSectorAreIgnored) {
    SacdDiscSpec d = twoAreaDisc();
    std::string image = SacdImageBuilder::build(d);
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    // Album title beyond the sector; artist with no terminator before the end.
    SacdImageBuilder::put16(bytes + kMasterText + 16, 4000);
    // The artist starts at 2040 and the eight letters written next fill the bytes 2040 to 2047. No
    // terminator is left inside the sector, so the reader has to give up there and not run on into
    // the next one.
    SacdImageBuilder::put16(bytes + kMasterText + 18, 2040);
    std::memset(bytes + kMasterText + 2040, 'A', 8);
    // Track 1's text block beyond the sector, track 3's text never ends.
    uint8_t* text = bytes + kArea1 + 2048;
    // Text positions are two bytes per track from offset 8, so track 1 is at 8 and track 3 at 12.
    // 0xFFFF points far outside the 2048-byte sector.
    SacdImageBuilder::put16(text + 8, 0xFFFF);
    SacdImageBuilder::put16(text + 12, 2046);
    // The block of track 3 starts at 2046, which leaves two bytes, too few for a complete text.
    text[2046] = 1;
    text[2047] = 0;
    SacdImage reader;
    ASSERT_EQ(reader.open(write("texts.iso", image).c_str()), 1);
    EXPECT_EQ(reader.get_track_album_info(), nullptr);
    EXPECT_EQ(reader.get_track_artist_info(), nullptr);
    EXPECT_EQ(reader.get_track_title_info(0), nullptr);
    EXPECT_EQ(reader.get_track_title_info(2), nullptr);
    // Unusable texts become null, but the tracks themselves still count.
    EXPECT_EQ(reader.get_track_count(SacdImage::KIND_TWO_CHANNEL), 3);
}

TEST_F(SacdImageTest, MaximumTrackCountStaysInsideEveryRecord) {
    // 255 is the largest count that fits in one byte. The last track is the only one with a title
    // and all use genre 29, the last named entry, so index 254 checks the far end of each list.
    std::vector<SacdTrackSpec> tracks(255);
    for (size_t i = 0; i < tracks.size(); ++i) tracks[i] = {"", 1, 29, 1, 0, 0};
    tracks[254].title = "Last";
    SacdDiscSpec d;
    d.areas.push_back(twoChannel(tracks));
    SacdImage image;
    ASSERT_EQ(image.open(writeDisc(d).c_str()), 1);
    EXPECT_EQ(image.get_track_count(SacdImage::KIND_TWO_CHANNEL), 255);
    EXPECT_STREQ(image.get_track_title_info(254), "Last");
    EXPECT_STREQ(image.get_track_genre_info(254), "Blues");
    EXPECT_EQ(image.get_track_duration(254), 60000);
}

TEST_F(SacdImageTest, TextsAreConvertedFromTheDeclaredCharacterSet) {
    // The first argument is a slot of CodePages, not the character set stored on the disc: set 5
    // (GB2312) relies on slot 1 and set 3 (SHIFT_JIS) on slot 3. TearDown removes these pages
    // again.
    CodePages::setTemporary(1, testing::codePageFromIconv("CP936"));
    CodePages::setTemporary(2, testing::codePageFromIconv("BIG5"));
    CodePages::setTemporary(3, testing::codePageFromIconv("CP932"));
    CodePages::setTemporary(4, testing::codePageFromIconv("CP949"));
    struct {
        uint8_t set;
        const char* iconvName;
        const char* text;
    } cases[] = {
        {2, "ISO-8859-1", "Björk"},
        {7, "ISO-8859-1", "Motörhead"},
        {3, "SHIFT_JIS", "坂本龍一"},
        {4, "EUC-KR", "조수미"},
        {5, "GB2312", "王菲"},
        {6, "BIG5", "周杰倫"},
        {1, "ASCII", "Plain"},
        // Undeclared or damaged: UTF-8 kept, anything else read as Latin-1.
        {0, "UTF-8", "Björk 周"},
        {255, "ISO-8859-1", "Björk"},
    };
    // The same encoded text serves as album, artist and track title, so master and area texts are
    // both converted. For set 255 the ö is the single byte F6, which is not valid UTF-8, so the
    // text is read as Latin-1.
    for (const auto& c : cases) {
        SacdDiscSpec d;
        d.characterSet = c.set;
        d.albumTitle = testing::toLegacy(c.iconvName, c.text);
        d.albumArtist = d.albumTitle;
        // An empty string here means that the conversion for the test failed, and the comparisons
        // below would prove nothing.
        ASSERT_FALSE(d.albumTitle.empty()) << c.text;
        d.areas.push_back(twoChannel({{d.albumTitle, 1, 1, 1, 0, 0}}));
        SacdImage image;
        ASSERT_EQ(image.open(writeDisc(d).c_str()), 1) << c.text;
        EXPECT_EQ(image.characterSet(), c.set);
        EXPECT_STREQ(image.get_track_album_info(), c.text);
        EXPECT_STREQ(image.get_track_artist_info(), c.text);
        EXPECT_STREQ(image.get_track_title_info(0), c.text);
    }
}

// Flattens a row to name and value pairs in column order. A null value becomes <absent>, because
// std::string cannot be built from a null pointer, and so differs from the stored marker text
// (null).
std::vector<std::pair<std::string, std::string>> pairsOf(const CursorRow& row) {
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < row.size(); ++i)
        out.emplace_back(row.nameAt(i), row.valueAt(i) ? row.valueAt(i) : "<absent>");
    return out;
}

TEST_F(SacdImageTest, RowsListOnlyTwoChannelTracksInInsertOrder) {
    std::string path = writeDisc(twoAreaDisc(), "Kind O'Blue.iso");
    auto rows = buildSacdRows(path.c_str(), 42);
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> names = {"times",     "path",      "md5",      "name",         "name_key",
                                            "inPlay",    "track",     "disc_num", "title",        "title_key",
                                            "album",     "album_key", "artist",   "artist_key",   "genre",
                                            "genre_key", "duration",  "img_path", "coverimg_path"};
    auto p = pairsOf(rows[1]);
    ASSERT_EQ(p.size(), names.size());
    // Names are compared position by position, so moving a column fails here even if its value
    // stays right.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(p[i].first, names[i]);
    EXPECT_EQ(rows[0].getInt("times"), 42);
    EXPECT_EQ(rows[2].getInt("times"), 42);
    EXPECT_STREQ(rows[0].getText("path"), path.c_str());
    EXPECT_EQ(std::strlen(rows[0].getText("md5")), 32u);
    EXPECT_STREQ(rows[0].getText("name"), "So What");
    EXPECT_STREQ(rows[0].getText("title_key"), "So What");  // keys hold the text unchanged
    // An empty title falls back to the file name without its extension plus the track number from
    // 1, so index 1 gives (2). The quote in the file name becomes a backquote here, while the path
    // keeps it.
    EXPECT_STREQ(rows[1].getText("name"), "Kind O`Blue (2)");
    EXPECT_STREQ(rows[1].getText("title"), "Kind O`Blue (2)");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].getInt("track"), i);
        EXPECT_EQ(rows[i].getInt("disc_num"), 1000);
        EXPECT_EQ(rows[i].getInt("inPlay"), 0);
        EXPECT_STREQ(rows[i].getText("album"), "Kind of Blue");
        EXPECT_STREQ(rows[i].getText("artist_key"), "Miles Davis");
        // No picture lies in the folder, and a missing value is stored as the text (null).
        EXPECT_STREQ(rows[i].getText("img_path"), "(null)");
    }
    EXPECT_STREQ(rows[1].getText("genre"), "(null)");
    EXPECT_STREQ(rows[1].getText("genre_key"), "(null)");
    EXPECT_STREQ(rows[0].getText("genre"), "Jazz");
    EXPECT_EQ(rows[1].getInt("duration"), 270000);
}

TEST_F(SacdImageTest, RowsTakeTheFolderPictureAndMissingTextsAsMarker) {
    SacdDiscSpec d = twoAreaDisc();
    d.albumTitle.clear();
    d.albumArtist.clear();
    std::string path = writeDisc(d);
    write("notes.txt", "x");
    // The upper-case extension still counts as a picture, while notes.txt is passed over.
    write("cover.JPG", "jpeg");
    auto rows = buildSacdRows(path.c_str(), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::string(rows[0].getText("img_path")), mDir + "/cover.JPG");
    EXPECT_EQ(std::string(rows[0].getText("coverimg_path")), mDir + "/cover.JPG");
    EXPECT_STREQ(rows[0].getText("album"), "(null)");
    EXPECT_STREQ(rows[0].getText("artist"), "(null)");
}

TEST_F(SacdImageTest, MultichannelOnlyImagesGiveNoRows) {
    SacdDiscSpec d;
    d.areas.push_back(multichannel({{"Surround", 1, 1, 1, 0, 0}}));
    // An image without two-channel tracks and one that cannot be opened look alike to the caller:
    // both give an empty list.
    EXPECT_TRUE(buildSacdRows(writeDisc(d).c_str(), 0).empty());
    EXPECT_TRUE(buildSacdRows((mDir + "/none.iso").c_str(), 0).empty());
}

}  // namespace
}  // namespace velto
