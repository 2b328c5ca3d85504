// Rules of the music screens that need no running application: which files
// the folder browser lists, which library rows belong to a CUE sheet, and the
// folder delete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/DeleteDir.h"
#include "app/FinderView.h"

using namespace velto;
namespace fs = std::filesystem;

// Checks file rules, folder deletion and the text of the stream rows by calling the functions
// directly, with no application started. The rule tests walk tables of inputs and expected
// results. The delete tests work on real files: their fixture gives each test an empty folder of
// its own and removes it afterwards, so they do not depend on one another.
TEST(FinderFiles, KindsComeFromTheLastExtensionOfOneToFourCharacters) {
    // Letter case does not matter, and only the part after the last dot counts, so "h.flac.txt" is
    // no audio file. "trailing." has an empty extension and "flacc" has five letters, so both fall
    // to Other.
    const std::pair<const char*, FinderFileKind> cases[] = {
        {"a.flac", FinderFileKind::Audio},     {"b.MP3", FinderFileKind::Audio},
        {"c.aiff", FinderFileKind::Audio},     {"d.m3u8", FinderFileKind::Playlist},
        {"e.M3U", FinderFileKind::Playlist},   {"f.cue", FinderFileKind::Cue},
        {"g.ISO", FinderFileKind::Iso},        {"h.flac.txt", FinderFileKind::Other},
        {"noext", FinderFileKind::Other},      {"trailing.", FinderFileKind::Other},
        {"long.flacc", FinderFileKind::Other}, {"x.jpg", FinderFileKind::Other},
    };
    for (auto& [name, kind] : cases) EXPECT_EQ(finderFileKind(name), kind) << name;
}

TEST(FinderFiles, ACueSheetClaimsOnlyItsOwnFile) {
    const std::string base = "/mnt/media_rw/M/Album";
    // Sharing the start of the path is not enough. "Albums.flac" goes on with a letter where the
    // dot should be, "Album." has nothing after the dot, and "Album.flac.bak/x" lies inside a
    // folder.
    const std::pair<const char*, bool> cases[] = {
        {"/mnt/media_rw/M/Album.flac", true},
        {"/mnt/media_rw/M/Album.wv", true},
        {"/mnt/media_rw/M/Album (live).flac", false},
        {"/mnt/media_rw/M/Album.flac.bak/x", false},
        {"/mnt/media_rw/M/Album.", false},
        {"/mnt/media_rw/M/Album", false},
        {"/mnt/media_rw/M/Albums.flac", false},
        {"/mnt/media_rw/M/Album.fl ac", false},
    };
    for (auto& [path, own] : cases) EXPECT_EQ(isCueSheetFile(base, path), own) << path;
}

// Gives each test the empty folder root. The process id in its name keeps test programs running at
// the same time apart.
class DeleteDirTest : public testing::Test {
  protected:
    void SetUp() override {
        root = fs::path(testing::TempDir()) / ("delete_dir_" + std::to_string(getpid()));
        // Clears what an interrupted run with the same process id may have left behind.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // The unnamed stream is closed at the end of the statement, so the file is on disk when the
    // call returns.
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
    fs::path root;
};

TEST_F(DeleteDirTest, RemovesNestedFoldersAndFiles) {
    fs::create_directories(root / "gone/a/b");
    touch(root / "gone/1.flac");
    touch(root / "gone/a/b/2.flac");
    EXPECT_EQ(delete_dir((root / "gone").c_str()), 0);
    EXPECT_FALSE(fs::exists(root / "gone"));
    // A folder that does not exist is reported as a failure, not as already deleted.
    EXPECT_EQ(delete_dir((root / "missing").c_str()), -1);
}

TEST_F(DeleteDirTest, ALinkToAFolderIsRemovedItselfAndItsTargetKept) {
    fs::create_directories(root / "keep");
    touch(root / "keep/precious.flac");
    fs::create_directories(root / "gone");
    // One link to a folder and one to a file, both pointing out of the deleted tree: following
    // either could destroy precious.flac.
    fs::create_directory_symlink(root / "keep", root / "gone/link");
    fs::create_symlink(root / "keep/precious.flac", root / "gone/file-link");
    EXPECT_EQ(delete_dir((root / "gone").c_str()), 0);
    EXPECT_FALSE(fs::exists(root / "gone"));
    EXPECT_TRUE(fs::exists(root / "keep/precious.flac")) << "the link's target is outside the folder";
    // The folder itself given as a link: refused, nothing touched.
    fs::create_directory_symlink(root / "keep", root / "alias");
    EXPECT_EQ(delete_dir((root / "alias").c_str()), -1);
    EXPECT_TRUE(fs::exists(root / "keep/precious.flac"));
}

TEST_F(DeleteDirTest, PathsLongerThan256BytesAreRemovedWhole) {
    fs::path deep = root / "gone";
    // Six levels of 60 characters and a separator make 6 * 61 = 366 bytes below "gone", while each
    // single name stays within the usual limit of 255.
    for (int i = 0; i < 6; ++i) deep /= std::string(60, char('a' + i));
    fs::create_directories(deep);
    touch(deep / "track.flac");
    touch(root / "keep.flac");
    // Ends the test if the path is not long enough to prove anything.
    ASSERT_GT(deep.string().size(), 300u);
    EXPECT_EQ(delete_dir((root / "gone").c_str()), 0);
    EXPECT_FALSE(fs::exists(root / "gone"));
    // A file beside the deleted folder shows that nothing outside it was removed.
    EXPECT_TRUE(fs::exists(root / "keep.flac"));
}

TEST_F(DeleteDirTest, StopsAtTheFirstEntryThatCannotGoAndKeepsTheFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root removes read-only entries anyway";
    fs::create_directories(root / "gone/locked");
    touch(root / "gone/locked/in.flac");
    // Mode 0500 allows the folder to be listed and entered but not changed, so in.flac is found
    // and cannot be unlinked.
    chmod((root / "gone/locked").c_str(), 0500);
    EXPECT_EQ(delete_dir((root / "gone").c_str()), -1);
    EXPECT_TRUE(fs::exists(root / "gone"));
    // Write permission has to come back, or remove_all in TearDown could not empty the folder. The
    // checks above are EXPECT and not ASSERT, so this line is reached even when they fail.
    chmod((root / "gone/locked").c_str(), 0700);
}

#include "app/MusicInfoView.h"

TEST(StreamRows, ReadAsTheTrackInformationPageShowsThem) {
    // Values are cut, not rounded: 4608999 gives 4608Kbps and 59999 ms gives 00:59. Minutes are
    // not folded into hours, so 6000000 ms reads 100:00.
    struct Case {
        int rate, bps, bits, ms;
        const char *r, *b, *d, *t;
    } cases[] = {
        {44100, 1411000, 16, 65000, "44.1KHz", "1411Kbps", "16Bit", "01:05"},
        {96000, 4608999, 24, 600000, "96.0KHz", "4608Kbps", "24Bit", "10:00"},
        {0, 0, 0, 6000000, "0.0KHz", "0Kbps", "0Bit", "100:00"},
        {0, 0, 0, 0, "0.0KHz", "0Kbps", "0Bit", "00:00"},
        {2822400, 5644800, 1, 59999, "2822.4KHz", "5644Kbps", "1Bit", "00:59"},
    };
    for (const Case& c : cases) {
        StreamRows rows = formatStreamRows(c.rate, c.bps, c.bits, c.ms);
        EXPECT_EQ(rows.sampleRate, c.r);
        EXPECT_EQ(rows.bitRate, c.b);
        EXPECT_EQ(rows.bitDepth, c.d);
        EXPECT_EQ(rows.duration, c.t) << c.ms;
    }
}
