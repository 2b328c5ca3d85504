/*
 * Runs mediaprovider against a real SQLite database inside a throw-away device root. Each fixture
 * test gets a new root and an initialized provider, writes rows built by fileRow, and reads them
 * back through the provider's queries or through raw SQL. The tests cover exact storage, texts
 * with SQL characters, folder deletes and pruning, queries by id, batches and the shared times
 * counter. The last two manage their own provider to cover shutdown and a database that cannot be
 * opened.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "library/db/DbTestSupport.h"
#include "library/db/Md5.h"
#include "library/db/SqlText.h"
#include "library/db/mediaprovider.h"
#include "library/scan/AudioFileArray.h"

namespace velto {
namespace {

using testing::TempDeviceRoot;

// Builds a complete row from a path, with the file name standing in for the title and the keys.
// Artist, genre and pictures carry the kNullText marker, and track and disc_num are 1000. The md5
// is taken from the path text, so no file has to exist.
MediaInfo fileRow(const std::string& path, int times = 0) {
    MediaInfo m;
    m.path = path;
    // For a path without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
    std::string name = path.substr(path.rfind('/') + 1);
    m.name = name;
    m.name_key = name;
    m.title = name;
    m.title_key = name;
    m.artist = kNullText;
    m.artist_key = kNullText;
    m.album = "album";
    m.album_key = "album";
    m.genre = kNullText;
    m.genre_key = kNullText;
    m.track = 1000;
    m.img_path = kNullText;
    m.coverimg_path = kNullText;
    m.times = times;
    m.md5 = md5OfPath(path.c_str());
    m.disc_num = 1000;
    return m;
}

class MediaProviderTest : public ::testing::Test {
  protected:
    void SetUp() override { provider.initialize(); }

    std::vector<std::string> paths() {
        ArrayMediaInfo rows;
        // The argument is appended to the provider's select. The fixed order lets tests compare
        // the result with a sorted list.
        provider.queryMusicList("order by path", rows);
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(*r.path);
        return out;
    }

    // Members are built in this order and destroyed in reverse. The root must be set before the
    // provider is built and initialized, and its folder must outlast the provider.
    TempDeviceRoot root;
    mediaprovider provider;
};

TEST(Md5Test, MatchesTheStandardDigestInUpperCaseHex) {
    // A null path is digested like an empty text.
    EXPECT_EQ(md5OfPath(nullptr), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(md5OfPath(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(md5OfPath("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(md5OfPath("The quick brown fox jumps over the lazy dog"), "9E107D9D372BB6826BD81D3542A419D6");
}

TEST(SqlTextTest, LikeEscapeMakesWildcardsLiteral) {
    // The underscore, the percent sign and the backslash each get a backslash in front, so LIKE
    // takes them literally. A quote is doubled for use inside an SQL literal, unless the second
    // argument is false. The text a%b\c'd therefore becomes a\%b\\c''d.
    EXPECT_EQ(sqlLikeEscape("/mnt/media_rw"), "/mnt/media\\_rw");
    EXPECT_EQ(sqlLikeEscape("a%b\\c'd"), "a\\%b\\\\c''d");
    EXPECT_EQ(sqlLikeEscape("a'd", false), "a'd");
    EXPECT_EQ(sqlQuoteDoubled("It's"), "It''s");
}

TEST_F(MediaProviderTest, CreatesTheTablesWithTheirExactStatements) {
    Cursor c;
    provider.querySqlCursor("select name, sql from sqlite_master where type='table' order by name", c);
    std::map<std::string, std::string> sql;
    for (const auto& row : c) sql[row.getText("name")] = row.getText("sql");
    // The searched text is 27 characters long, so what remains starts at the table name.
    auto stripped = [](std::string s) { return s.substr(s.find("CREATE TABLE IF NOT EXISTS ") + 27); };
    // SQLite stores the statement without "IF NOT EXISTS" and the final ";".
    std::string music = stripped(mediaprovider::kMusicTableCreate);
    music.pop_back();
    EXPECT_EQ(sql["music"], "CREATE TABLE " + music);
    std::string playlist = stripped(mediaprovider::kPlaylistTableCreate);
    playlist.pop_back();
    EXPECT_EQ(sql["playlist"], "CREATE TABLE " + playlist);
    std::string mem = stripped(mediaprovider::kPlaylistMemTableCreate);
    mem.pop_back();
    EXPECT_EQ(sql["playlistmem"], "CREATE TABLE " + mem);
}

TEST_F(MediaProviderTest, EmptyTable) {
    {
        // loadMaxTimes is called with the provider's mutex held. The inner block releases it
        // before the queries that follow.
        MutexLock lock(provider.mutex());
        provider.loadMaxTimes();
    }
    EXPECT_EQ(provider.peekTimes(), 0);
    EXPECT_EQ(provider.getMusicCount(), 0);
    // The vector starts with one record to show that a query without rows returns 0 and leaves
    // what the caller already had.
    std::vector<MediaInfo> out(1);
    out[0].id = 77;
    EXPECT_EQ(provider.querymusic(nullptr, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 77);
}

TEST_F(MediaProviderTest, InsertedRecordReadsBackByPositionWithMarkersForMissingTexts) {
    MediaInfo m = fileRow("/data/media/0/a/b.flac", 41);
    m.track = 7;
    m.add_time = 1234;
    m.duration = 98765;
    m.inplay = 3;
    m.iscue = 1;
    m.cuestart = 250666;
    m.disc_num = 2;
    m.genre = MediaText();  // absent: stored as NULL, read back as the marker
    // The id is not set here, as the database assigns it. The check below only asks for a value
    // above 0.
    provider.insert("music", m);

    std::vector<MediaInfo> rows;
    ASSERT_EQ(provider.querymusic("track = 7", rows), 1);
    const MediaInfo& r = rows[0];
    EXPECT_GT(r.id, 0);
    EXPECT_EQ(*r.path, *m.path);
    EXPECT_EQ(*r.name, "b.flac");
    EXPECT_EQ(*r.album, "album");
    EXPECT_EQ(*r.genre, kNullText);
    EXPECT_EQ(r.track, 7);
    EXPECT_EQ(r.add_time, 1234);
    EXPECT_EQ(r.duration, 98765);
    EXPECT_EQ(r.inplay, 3);
    EXPECT_EQ(r.played, 0);
    EXPECT_EQ(r.times, 41);
    EXPECT_EQ(r.iscue, 1);
    EXPECT_EQ(r.cuestart, 250666);
    EXPECT_EQ(*r.md5, *m.md5);
    EXPECT_EQ(r.disc_num, 2);

    MediaInfo byId;
    // The record is filled in place, and reading cuestart back shows that this query decodes the
    // cue columns too.
    provider.queryMusicById(byId, r.id);
    EXPECT_EQ(*byId.path, *m.path);
    EXPECT_EQ(byId.cuestart, 250666);
}

TEST_F(MediaProviderTest, CursorItemIsBoundByPositionAndLeavesCueColumnsNull) {
    CursorRow row;
    row.putInt("times", 5);
    row.putText("path", "/data/media/0/x.mp3");
    row.putText("md5", md5OfPath("/data/media/0/x.mp3").c_str());
    row.putText("name", "x.mp3");
    row.putText("name_key", "x.mp3");
    row.putInt("inPlay", 0);
    row.putText("track", "3/12");  // integers are parsed from the text
    row.putInt("disc_num", 1000);
    // Each of these columns gets its own name as its value, so a value bound to the wrong column
    // would show: artist must read back as "artist".
    for (const char* n :
         {"title", "title_key", "album", "album_key", "artist", "artist_key", "genre", "genre_key"})
        row.putText(n, n);
    row.putInt("duration", 1500);
    row.putText("img_path", kNullText);
    row.putText("coverimg_path", kNullText);
    provider.insertCursorItem(row);

    Cursor raw;
    // Raw SQL is used here because the record queries would turn NULL into 0. typeof shows that
    // "3/12" was stored as the integer 3 and not as text.
    provider.querySqlCursor("select iscue, cuestart, add_time, typeof(track) as t, track, artist from music",
                            raw);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].getText("iscue"), nullptr);
    EXPECT_EQ(raw[0].getText("cuestart"), nullptr);
    EXPECT_EQ(raw[0].getText("add_time"), nullptr);
    EXPECT_STREQ(raw[0].getText("t"), "integer");
    EXPECT_EQ(raw[0].getInt("track"), 3);
    EXPECT_STREQ(raw[0].getText("artist"), "artist");

    ArrayMediaInfo rows;
    EXPECT_EQ(provider.queryMusicList("", rows), 1);
    // The NULL in iscue reads as 0 once the row is decoded into a record.
    EXPECT_EQ(rows[0].iscue, 0);
    EXPECT_EQ(rows[0].duration, 1500);
    EXPECT_EQ(provider.isMusicExist("/data/media/0/x.mp3"), 1);
    EXPECT_EQ(provider.isMusicExist("/data/media/0/y.mp3"), 0);
}

TEST_F(MediaProviderTest, OutsideTextsNeverChangeWhatAStatementDoes) {
    // Pasted into a statement unescaped, the quote would end the literal and the rest would run as
    // a second statement. A count of 2 after both inserts shows that it stayed plain data.
    const std::string hostile = "/data/media/0/It's/a'); delete from music; --.mp3";
    provider.insert("music", fileRow(hostile));
    provider.insert("music", fileRow("/data/media/0/other.mp3"));
    EXPECT_EQ(provider.getMusicCount(), 2);
    EXPECT_EQ(provider.isMusicExist(hostile.c_str()), 1);
    provider.deleteMusicOnPath(hostile.c_str());
    EXPECT_EQ(paths(), std::vector<std::string>{"/data/media/0/other.mp3"});
}

TEST_F(MediaProviderTest, InPlayAndAddTimeUpdates) {
    provider.insert("music", fileRow("/data/media/0/a.mp3"));
    provider.insert("music", fileRow("/data/media/0/b.mp3"));
    IntList ids;
    ASSERT_EQ(provider.queryIdList(ids, "order by _id"), 2);
    // Id 0 does reach the first row here, since no other call gives that row its 9. updateAddTime
    // treats id 0 differently and changes nothing.
    provider.updateInPlay(9, 0);
    provider.updateInPlay(4, ids.at(1));
    provider.updateAddTime(77, 0);  // no row: id 0 changes nothing
    provider.updateAddTime(55, ids.at(0));
    IntList values;
    provider.queryIntList(values, "select inplay, add_time from music order by _id");
    // The list holds the rows one after another, two values each: 9 and 55 for the first, 4 and 0
    // for the second. Reading outside the four values gives -1.
    EXPECT_EQ(values.values(), (std::vector<int32_t>{9, 55, 4, 0}));
    EXPECT_EQ(values.at(4), -1);
    EXPECT_EQ(values.at(-1), -1);
}

// Folder prefixes hold '_' and '%' (the card root itself has one); a
// sibling that only matches as a wildcard must survive.
TEST_F(MediaProviderTest, DeleteUnderAFolderMatchesThePrefixLiterally) {
    struct Case {
        const char* folder;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    };
    // Each kept path guards against one mistake. An unescaped "_" would match mediaXrw and an
    // unescaped "%" would match 100abc, while media_rwx.mp3 shares the prefix but does not lie in
    // the folder.
    const Case cases[] = {
        {"/mnt/media_rw",
         {"/mnt/media_rw/a.mp3", "/mnt/media_rw/x/b.mp3"},
         {"/mnt/mediaXrw/c.mp3", "/mnt/media_rwx.mp3"}},
        {"/data/media/0/100%",
         {"/data/media/0/100%/a.mp3"},
         {"/data/media/0/100abc/a.mp3", "/data/media/0/100%x/b.mp3"}},
        {"/data/media/0/a\\b", {"/data/media/0/a\\b/a.mp3"}, {"/data/media/0/ab/a.mp3"}},
        {"/data/media/0/It's", {"/data/media/0/It's/a.mp3"}, {"/data/media/0/Its/a.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The table is emptied first, so rows kept by one case cannot appear in the next.
        provider.exec("delete from music");
        for (const auto& p : c.gone) provider.insert("music", fileRow(p));
        for (const auto& p : c.kept) provider.insert("music", fileRow(p));
        provider.deleteMusicUnder(c.folder);
        std::vector<std::string> expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths(), expected);
    }
}

// Folders that differ only in case are different folders: neither the
// delete nor the check of one may touch the rows of another.
TEST_F(MediaProviderTest, FolderPrefixesMatchCaseExactly) {
    // SQLite's LIKE ignores the case of ASCII letters by default, so a plain LIKE would also hit
    // Case and CASE. The case0 folder checks that the match ends at a slash.
    const std::vector<std::string> others = {"/data/media/0/H/Case/b.mp3", "/data/media/0/H/CASE/c.mp3",
                                             "/data/media/0/H/case0/d.mp3"};
    for (bool viaCheckfile : {false, true}) {
        SCOPED_TRACE(viaCheckfile ? "checkfile" : "deleteMusicUnder");
        provider.exec("delete from music");
        provider.insert("music", fileRow("/data/media/0/H/case/a.mp3"));
        for (const auto& p : others) provider.insert("music", fileRow(p));
        // No file exists, so checkfile drops every row it looks at.
        if (viaCheckfile)
            provider.checkfile("/data/media/0/H/case", 0);
        else
            provider.deleteMusicUnder("/data/media/0/H/case");
        std::vector<std::string> expected = others;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths(), expected);
    }
}

TEST_F(MediaProviderTest, CheckfilePrunesVanishedFilesAndKeepsTheRest) {
    root.write("/mnt/media_rw/keep.flac");
    root.write("/mnt/mediaXrw/other.flac");
    // The times values tell the rows apart: a counter raised by the vanished row would end at 90
    // instead of 40.
    provider.insert("music", fileRow("/mnt/media_rw/keep.flac", 40));
    provider.insert("music", fileRow("/mnt/media_rw/gone.flac", 90));
    provider.insert("music", fileRow("/mnt/mediaXrw/gone.flac", 5));  // not under the folder
    // Sets inplay to 2 on the row with id 1. Finding both unchanged afterwards shows that the kept
    // row was left in place and not inserted anew.
    provider.updateInPlay(2, 1);
    // The picture folder is removed so that the last check can show checkfile making it again.
    std::filesystem::remove_all(root.host("/data/.album_img"));

    std::mutex m;
    std::vector<int> progress;
    ScanHooks hooks;
    hooks.notify = [&](int code, int arg, ScanAudience) {
        // The lock keeps the list intact even if the hook is called from another thread.
        std::lock_guard<std::mutex> l(m);
        if (code == MEDIA_SCANNER_PROGRESS) progress.push_back(arg);
    };
    // The hooks must be set before checkfile runs, or its progress would go unrecorded.
    provider.setHooks(hooks);
    provider.checkfile("/mnt/media_rw", 1);

    std::vector<MediaInfo> rows;
    ASSERT_EQ(provider.querymusic(nullptr, rows), 2);
    EXPECT_EQ(*rows[0].path, "/mnt/media_rw/keep.flac");
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].times, 40);
    EXPECT_EQ(rows[0].inplay, 2);
    // This file does not exist either, but its row lies outside the checked folder and stays.
    EXPECT_EQ(*rows[1].path, "/mnt/mediaXrw/gone.flac");
    // Only rows it kept raise the counter.
    EXPECT_EQ(provider.peekTimes(), 40);
    // Progress counts only the two rows under the folder, so it goes to 50 and then 100.
    EXPECT_EQ(progress, (std::vector<int>{50, 100}));
    EXPECT_TRUE(root.exists("/data/.album_img"));
}

TEST_F(MediaProviderTest, ClearCacheFileEmptiesTheTableAndThePictureCache) {
    provider.insert("music", fileRow("/data/media/0/a.mp3"));
    root.write("/data/.album_img/0123456789ABCDEF0123456789ABCDEF", "jpeg");
    // One call must clear both the rows and the stored pictures, since the pictures are files
    // outside the database.
    provider.clearCacheFile();
    EXPECT_EQ(provider.getMusicCount(), 0);
    EXPECT_FALSE(root.exists("/data/.album_img/0123456789ABCDEF0123456789ABCDEF"));
}

TEST_F(MediaProviderTest, QueryByUnknownIdLeavesTheRecord) {
    MediaInfo m = fileRow("/data/media/0/keep.mp3");
    m.id = 12;
    // A miss must not blank the record, so a caller cannot tell from the record alone that the id
    // was unknown.
    provider.queryMusicById(m, 999);
    EXPECT_EQ(m.id, 12);
    EXPECT_EQ(*m.path, "/data/media/0/keep.mp3");
}

TEST_F(MediaProviderTest, RowsByIdsSpanChunksSkipUnknownIdsAndDecodeLikeTheListQuery) {
    // Two full chunks and a remainder, so the ids cannot be handled in a single statement and the
    // joins between chunks are covered.
    const int n = static_cast<int>(mediaprovider::kIdChunk) * 2 + 7;
    provider.beginBatch();
    for (int i = 0; i < n; ++i)
        provider.insert("music", fileRow("/data/media/0/f" + std::to_string(i) + ".mp3", i));
    provider.endBatch();
    // Numbers stored as text, real and NULL read as the list query reads them.
    provider.exec("update music set track='12abc' where _id=3");
    // SQLite keeps a value that does not convert to an integer without loss as it is, so this
    // stays 2.75 in the table and is cut to 2 on reading.
    provider.exec("update music set duration=2.75 where _id=4");
    provider.exec("update music set times=NULL, title=NULL where _id=5");

    std::vector<int32_t> ids;
    // The ids run downwards and, with the next line, include three that have no row. The result is
    // compared by id, so its order is left open.
    for (int id = n; id >= 1; --id) ids.push_back(id);
    ids.insert(ids.begin() + 100, {0, -5, n + 1000});
    ArrayMediaInfo byIds;
    EXPECT_EQ(provider.queryMusicByIds(ids.data(), ids.size(), byIds), n);
    ASSERT_EQ(byIds.size(), static_cast<size_t>(n));

    ArrayMediaInfo listed;
    provider.queryMusicList("", listed);
    std::map<int, const MediaInfo*> expected;
    // The map points into listed, so that array must not change or go away while the map is in
    // use.
    for (const MediaInfo& m : listed) expected[m.id] = &m;
    std::set<int> seen;
    for (const MediaInfo& m : byIds) {
        ASSERT_TRUE(expected.count(m.id)) << m.id;
        // insert reports false for an id seen before. With the size already checked to be n, this
        // proves that each row came back exactly once.
        EXPECT_TRUE(seen.insert(m.id).second) << m.id;
        const MediaInfo& e = *expected[m.id];
        EXPECT_EQ(m.path, e.path);
        EXPECT_EQ(m.md5, e.md5);
        EXPECT_EQ(m.title, e.title);
        EXPECT_EQ(m.times, e.times);
        EXPECT_EQ(m.track, e.track);
        EXPECT_EQ(m.duration, e.duration);
    }
    const MediaInfo& odd3 = *expected[3];
    EXPECT_EQ(odd3.track, 12);
    EXPECT_EQ(expected[4]->duration, 2);
    EXPECT_EQ(expected[5]->times, 0);
    // A NULL title comes back as the kNullText marker, so the text is present and can be
    // dereferenced.
    EXPECT_EQ(*expected[5]->title, kNullText);

    ArrayMediaInfo none;
    EXPECT_EQ(provider.queryMusicByIds(ids.data(), 0, none), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(MediaProviderTest, TimesTakenByManyThreadsAreUnique) {
    std::vector<std::thread> threads;
    std::mutex m;
    std::set<int> seen;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // takeTimes is called outside the test's own lock, so the threads really compete
                // for the counter. The lock only protects the set.
                int v = provider.takeTimes();
                std::lock_guard<std::mutex> l(m);
                seen.insert(v);
            }
        });
    for (auto& t : threads) t.join();
    // Eight threads take 500 values each. 4000 different values between 0 and 3999 leave no room
    // for a gap or a repeat.
    EXPECT_EQ(seen.size(), 4000u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 3999);
}

TEST_F(MediaProviderTest, BatchedWritesAreVisibleAtOnceAndDurableAtTheEnd) {
    provider.beginBatch();
    for (int i = 0; i < 300; ++i)
        provider.insert("music", fileRow("/data/media/0/f" + std::to_string(i) + ".mp3"));
    // The provider sees its own rows while the batch is still open.
    EXPECT_EQ(provider.getMusicCount(), 300);
    provider.endBatch();
    // A second connection sees only committed rows.
    sqlite3* other = nullptr;
    // The database is opened by its host path, because SQLite here knows nothing of the device
    // root.
    ASSERT_EQ(sqlite3_open(root.host("/data/velto.db").c_str(), &other), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "select count(*) from music", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 300);
    // The statement has to be finalized first, as sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(other);
}

TEST(MediaProviderShutdownTest, CleanShutdownLeavesOneDatabaseFile) {
    TempDeviceRoot root;
    {
        // The inner block ends the first provider's life before the files are checked and the
        // database is opened again.
        mediaprovider provider;
        provider.initialize();
        provider.beginBatch();
        for (int i = 0; i < 50; ++i)
            provider.insert("music", fileRow("/data/media/0/s" + std::to_string(i) + ".mp3"));
        provider.endBatch();
        provider.shutdown();
        EXPECT_FALSE(provider.isOpen());
    }
    EXPECT_TRUE(root.exists("/data/velto.db"));
    // The -wal and -shm files belong to SQLite's write-ahead log, and the last clean close removes
    // them. If they were left behind, the main file might not yet hold all the rows.
    EXPECT_FALSE(root.exists("/data/velto.db-wal"));
    EXPECT_FALSE(root.exists("/data/velto.db-shm"));
    mediaprovider reopened;
    reopened.initialize();
    EXPECT_EQ(reopened.getMusicCount(), 50);
}

TEST(MediaProviderOpenTest, WithoutAConnectionOperationsDoNothing) {
    TempDeviceRoot root;
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
    mediaprovider provider("/no/such/folder/velto.db");
    provider.initialize();
    EXPECT_FALSE(provider.isOpen());
    // Without a connection exec reports 1, while counts, lookups and inserts give 0, so a 0 from
    // those does not tell an empty table from a closed database.
    EXPECT_EQ(provider.exec("select 1"), 1);
    EXPECT_EQ(provider.getMusicCount(), 0);
    AudioFileEntry entry{"/data/media/0/a.mp3", "", md5OfPath("/data/media/0/a.mp3")};
    EXPECT_EQ(provider.queryFile(entry), 0);
    EXPECT_EQ(provider.insert("music", fileRow("/data/media/0/a.mp3")), 0);
}

}  // namespace
}  // namespace velto
