/*
 * Checks the import of m3u playlists in two layers. m3uLinePath is tested from a table: a raw line
 * and the folder of the list go in, and an absolute device path or an empty string comes out.
 * importM3u then runs against a mediaprovider over a temporary device root, where it has to
 * resolve the lines, scan the folders they name and store the playlist. The fixture records
 * notifications, split into progress values and other codes, so the tests can compare the stored
 * rows with the events sent on the way.
 */
#include "library/m3u/M3uImport.h"

#include <gtest/gtest.h>

#include <mutex>

#include "library/db/DbTestSupport.h"
#include "library/db/StoredPlaylists.h"
#include "library/db/mediaprovider.h"

namespace velto {
namespace {

using testing::TempDeviceRoot;

TEST(M3uLineTest, LineRules) {
    struct Case {
        const char* line;
        // Empty when the line names no file, as for directives and blank lines.
        const char* path;
    };
    const char* base = "/data/media/0/Lists";
    // Backslashes become slashes, dot segments are resolved and trailing blanks are dropped. A
    // removable volume loses its ID: /storage/1A2B-3C4D/Music/b.mp3 becomes
    // /mnt/media_rw/Music/b.mp3.
    const Case cases[] = {
        {"a.mp3\n", "/data/media/0/Lists/a.mp3"},
        {"Album/01.flac\r\n", "/data/media/0/Lists/Album/01.flac"},
        {"Album\\Disc 1\\01.flac  \r\n", "/data/media/0/Lists/Album/Disc 1/01.flac"},
        {"..\\Other\\x.mp3", "/data/media/0/Other/x.mp3"},
        {"./Album//02.flac", "/data/media/0/Lists/Album/02.flac"},
        {"/data/media/0/abs.mp3\n", "/data/media/0/abs.mp3"},
        {"/storage/emulated/0/Music/a.mp3\n", "/data/media/0/Music/a.mp3"},
        {"/storage/emulated/legacy/a.mp3", "/storage/emulated/legacy/a.mp3"},  // no "0": kept as written
        {"/storage/1A2B-3C4D/Music/b.mp3", "/mnt/media_rw/Music/b.mp3"},
        {"/storage/sdcard1", "/storage/sdcard1"},  // no third separator: kept as written
        {"\xEF\xBB\xBF"
         "first.mp3",
         "/data/media/0/Lists/first.mp3"},
        {"#EXTM3U\n", ""},
        {"#EXTINF:123,Artist - Title\r\n", ""},
        {"\r\n", ""},
        {"   \n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(m3uLinePath(c.line, base), c.path) << c.line;
}

TEST(M3uLineTest, RelativeLinesNamingStorageAreNotRewritten) {
    // Without a leading slash, storage is an ordinary folder below the one that holds the list.
    EXPECT_EQ(m3uLinePath("storage/a.mp3", "/data/media/0/x"), "/data/media/0/x/storage/a.mp3");
}

class M3uImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScanHooks hooks;
        hooks.notify = [this](int code, int arg, ScanAudience) {
            // The hook can run on the import thread while the test thread is active, hence the
            // lock.
            std::lock_guard<std::mutex> l(mutex);
            if (code == MEDIA_SCANNER_PROGRESS)
                progress.push_back(arg);
            else
                codes.push_back(code);
        };
        provider.setHooks(hooks);
        provider.initialize();
    }
    TempDeviceRoot root;
    std::mutex mutex;
    std::vector<int> progress;
    std::vector<int> codes;
    // Declared last and so destroyed first: the hook uses the mutex and the vectors above, which
    // have to outlive the provider.
    mediaprovider provider;
};

TEST_F(M3uImportTest, ImportsListedFilesOnceScanningTheirFolders) {
    root.write("/data/media/0/Music/A/1.mp3");
    root.write("/data/media/0/Music/A/2.mp3");
    root.write("/data/media/0/Music/A/unlisted.mp3");
    root.write("/mnt/media_rw/B/3.flac");
    // 2.mp3 is listed twice, with backslashes and with slashes. Both lines resolve to one path, so
    // it is stored once, at its first position, and the repeat does not count as skipped.
    root.write("/data/media/0/Lists/Road Trip.m3u8",
               "#EXTM3U\r\n#EXTINF:1,x\r\n..\\Music\\A\\2.mp3\r\n/storage/emulated/0/Music/A/1.mp3\r\n"
               "/storage/ABCD-1234/B/3.flac\r\nmissing.mp3\r\n../Music/A/2.mp3\r\n");
    M3uImportResult r;
    ASSERT_EQ(importM3u(provider, "/data/media/0/Lists/Road Trip.m3u8", &r), 1);
    EXPECT_EQ(r.name, "Road Trip");
    EXPECT_GT(r.playlistId, 0);
    EXPECT_EQ(r.members, (std::vector<std::string>{"/data/media/0/Music/A/2.mp3",
                                                   "/data/media/0/Music/A/1.mp3", "/mnt/media_rw/B/3.flac"}));
    EXPECT_EQ(r.skipped, (std::vector<std::string>{"missing.mp3"}));
    // Folders were scanned: both files of A are in the library, not only the listed ones.
    EXPECT_EQ(provider.getMusicCount(), 4);
    StoredPlaylists playlists(provider);
    ArrayMediaInfo members;
    playlists.queryPlaylistMusic(members, r.playlistId);
    EXPECT_EQ(members.size(), 3u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    // Importing again reuses the playlist and adds no duplicates.
    M3uImportResult again;
    importM3u(provider, "/data/media/0/Lists/Road Trip.m3u8", &again);
    EXPECT_EQ(again.playlistId, r.playlistId);
    // members holds what this run added, not the whole content of the playlist.
    EXPECT_TRUE(again.members.empty());
    PlaylistItemArray all;
    playlists.queryPlaylists(all);
    EXPECT_EQ(all.size(), 1u);
}

TEST_F(M3uImportTest, NamesWithQuotesAreStoredAsTheyAre) {
    // A single quote ends an SQL string literal, so these names show whether text reaches the
    // database and comes back unchanged.
    root.write("/data/media/0/L/it's.mp3");
    root.write("/data/media/0/L/Rock'n'Roll.m3u", "it's.mp3\n");
    M3uImportResult r;
    ASSERT_EQ(importM3u(provider, "/data/media/0/L/Rock'n'Roll.m3u", &r), 1);
    EXPECT_EQ(r.name, "Rock'n'Roll");
    EXPECT_EQ(r.members.size(), 1u);
    StoredPlaylists playlists(provider);
    EXPECT_EQ(playlists.playlistIdByName("Rock'n'Roll"), r.playlistId);
}

TEST_F(M3uImportTest, UnreadableListEndsAtOnceButTheThreadStillFramesIt) {
    M3uImportResult r;
    EXPECT_EQ(importM3u(provider, "/data/media/0/none.m3u", &r), 0);
    provider.startM3uImport("/data/media/0/none.m3u");
    provider.waitForScans();
    // One pair in all: the direct call above sent neither code. Reading without the lock is fine
    // once waitForScans has returned.
    EXPECT_EQ(codes, (std::vector<int>{MEDIA_FILE_SCANNER_START, MEDIA_FILE_SCANNER_END}));
    EXPECT_FALSE(provider.isM3uRunning());
    EXPECT_EQ(provider.isFileScanIdle(), 1);
}

TEST_F(M3uImportTest, OverlongLinesAreSkippedWhole) {
    root.write("/data/media/0/L/ok.mp3");
    // The line comes to 1504 characters. If it were read in pieces, its tail would turn up among
    // the skipped entries.
    std::string longLine(1500, 'a');
    root.write("/data/media/0/L/list.m3u", longLine + ".mp3\nok.mp3\n");
    M3uImportResult r;
    importM3u(provider, "/data/media/0/L/list.m3u", &r);
    EXPECT_EQ(r.members, (std::vector<std::string>{"/data/media/0/L/ok.mp3"}));
    EXPECT_TRUE(r.skipped.empty());
}

}  // namespace
}  // namespace velto
