/*
 * Drives a mediaprovider against a temporary device root and checks the rows, cached pictures and
 * notifications its scans leave behind. Tests write files under device paths, scan, and read the
 * rows back through SQL conditions. Scans begun with startVolumeScan or startFileScan are followed
 * by waitForScans before anything is asserted, while mediascanner, filemediascanner and
 * VolumeScannerRunnig are checked as soon as they return. Rescan tests change files or rows
 * between two scans and often compare ids, because an unchanged file keeps its row while a changed
 * one gets a new row.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "library/db/DbTestSupport.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "library/scan/AudioFileArray.h"
#include "library/scan/CueTracks.h"
#include "library/scan/ScanFixtures.h"
#include "library/tags/AnalyzeAudio.h"

namespace velto {
namespace {

using testing::silentWav;
using testing::TempDeviceRoot;

class ScannerTest : public ::testing::Test {
  protected:
    // The hooks are installed before initialize() so that nothing the provider reports from then
    // on is missed.
    void SetUp() override {
        ScanHooks hooks;
        // notes and audiences grow together under one lock, so the same index in both describes
        // the same notification. onNotify runs with that lock still held: a callback that called
        // codes(), or caused another notification on the same thread, would deadlock on the
        // non-recursive mutex.
        hooks.notify = [this](int code, int arg, ScanAudience audience) {
            std::lock_guard<std::mutex> l(mutex);
            notes.push_back({code, arg});
            audiences.push_back(audience);
            if (onNotify) onNotify(code, arg);
        };
        hooks.setCpuFreq = [this](int lo, int hi) {
            std::lock_guard<std::mutex> l(mutex);
            cpu.push_back({lo, hi});
        };
        hooks.resetActivity = [this] { ++activity; };
        provider.setHooks(hooks);
        provider.initialize();
    }

    // Codes in order, runs of progress collapsed.
    std::vector<int> codes() {
        // Only repeated progress codes are collapsed. Two starts or two ends in a row stay
        // visible, so scans that overlap cannot pass for scans that ran one after the other.
        std::lock_guard<std::mutex> l(mutex);
        std::vector<int> out;
        for (auto& n : notes)
            if (out.empty() || out.back() != n.first || n.first != MEDIA_SCANNER_PROGRESS)
                out.push_back(n.first);
        return out;
    }

    // The text lands behind the WHERE of the query, so a caller can sort as well: "1 order by
    // track" is a condition that is true for every row, followed by an ordering. With a null
    // condition the tests expect the whole table.
    std::vector<MediaInfo> rows(const char* where = nullptr) {
        std::vector<MediaInfo> out;
        provider.querymusic(where, out);
        return out;
    }

    // Member order matters. Members are destroyed in reverse, so the provider goes first, while
    // the device root and the records its hooks write to through this still exist. A record
    // declared below the provider would already be gone while the provider is being destroyed.
    TempDeviceRoot root;
    std::mutex mutex;
    std::vector<std::pair<int, int>> notes;
    std::vector<ScanAudience> audiences;
    std::vector<std::pair<int, int>> cpu;
    // Atomic because its hook increments it without taking the mutex.
    std::atomic<int> activity{0};
    std::function<void(int, int)> onNotify;
    mediaprovider provider;
};

TEST_F(ScannerTest, StorageScanStoresEveryFileAndReportsStartProgressEnd) {
    for (int i = 0; i < 30; ++i)
        root.write("/mnt/media_rw/A" + std::to_string(i % 3) + "/t" + std::to_string(i) + ".mp3");
    // The picture sits among the audio files but must count neither as a row nor as a walked file,
    // hence 30 and not 31 below.
    root.write("/mnt/media_rw/A0/cover.jpg", "not a picture");
    provider.startVolumeScan("/mnt/media_rw");
    provider.waitForScans();

    EXPECT_EQ(provider.getMusicCount(), 30);
    EXPECT_EQ(provider.walkedFiles(), 30u);
    EXPECT_EQ(codes(), (std::vector<int>{MEDIA_SCANNER_START, MEDIA_SCANNER_PROGRESS, MEDIA_SCANNER_END}));
    // Starting at -1 lets a first progress of 0 pass the strict comparison. Each later value must
    // be larger than the one before, so a repeated percentage fails as well as a falling one.
    int last = -1;
    for (auto& n : notes)
        if (n.first == MEDIA_SCANNER_PROGRESS) {
            EXPECT_GT(n.second, last);
            EXPECT_LE(n.second, 100);
            last = n.second;
        }
    EXPECT_EQ(last, 100);
    // The pinned frequency is given back when the scan ends.
    ASSERT_GE(cpu.size(), 2u);
    // Equal low and high values pin the clock to one frequency for the length of the scan.
    EXPECT_EQ(cpu.front(), std::make_pair(816000, 816000));
    EXPECT_EQ(cpu.back(), std::make_pair(408000, 408000));
    // At least one activity reset per file; more are allowed.
    EXPECT_GE(activity.load(), 30);
    EXPECT_TRUE(provider.isStopped());

    // Rows built from names: garbage files still get their row.
    auto r = rows("name = 't4.mp3'");
    // File 4 went to folder A1 because 4 % 3 is 1. With no readable tags the title is the file
    // name without its extension, the album is the folder name, the artist is the null text, and
    // track and disc both take 1000.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(*r[0].title, "t4");
    EXPECT_EQ(*r[0].album, "A1");
    EXPECT_EQ(*r[0].artist, kNullText);
    EXPECT_EQ(r[0].track, 1000);
    EXPECT_EQ(r[0].disc_num, 1000);
    // A picture the decoder refuses leaves no cache file behind and no picture.
    EXPECT_EQ(*rows("name = 't0.mp3'")[0].img_path, kNullText);
    EXPECT_TRUE(std::filesystem::is_empty(root.host("/data/.album_img")));

    // Times are unique insertion numbers.
    std::vector<int> times;
    for (auto& m : rows()) times.push_back(m.times);
    std::sort(times.begin(), times.end());
    EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());
    // With 30 distinct values, a smallest of 0 and a largest of 29 leave no room for a gap.
    EXPECT_EQ(times.front(), 0);
    EXPECT_EQ(times.back(), 29);
}

TEST_F(ScannerTest, FilesOfOneFolderShareItsPictureDecodedOnce) {
    // A 4 x 4 red PNG: the eight workers meet at it, one decodes it and the
    // others' rows wait for its cache file instead of the workers.
    static const char kPng[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00"
        "\x00\x04\x08\x02\x00\x00\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63"
        "\xf8\xcf\xc0\x00\x47\x0c\xc4\x71\x00\xae\x93\x0f\xf1\xd0\x5f\x23\x9e\x00\x00\x00\x00\x49"
        "\x45\x4e\x44\xae\x42\x60\x82";
    for (const char* folder : {"/mnt/media_rw/A", "/mnt/media_rw/B"}) {
        for (int i = 0; i < 40; ++i)
            root.write(std::string(folder) + "/t" + std::to_string(i) + ".wav", silentWav(20));
        // The length is passed explicitly because the PNG data contains zero bytes, at which a
        // plain C string conversion would stop. The - 1 drops the terminator that the compiler
        // adds to the literal.
        root.write(std::string(folder) + "/cover.png", std::string(kPng, sizeof kPng - 1));
    }
    provider.startVolumeScan("/mnt/media_rw");
    provider.waitForScans();

    ASSERT_EQ(provider.getMusicCount(), 80);
    for (const char* folder : {"/mnt/media_rw/A", "/mnt/media_rw/B"}) {
        std::string picture = std::string(folder) + "/cover.png";
        // The cache file is named by the MD5 of the picture's device path, not of its content. The
        // two folders hold identical pictures and still get one cache file each.
        std::string cache = std::string(mediaprovider::kAlbumImageFolder) + "/" + md5OfPath(picture.c_str());
        std::string where = std::string("path like '") + folder + "/%'";
        auto r = rows(where.c_str());
        ASSERT_EQ(r.size(), 40u);
        for (const MediaInfo& m : r) {
            // img_path names the decoded cache file and coverimg_path the source picture. Both are
            // device paths, so root.host() is needed to reach the file itself.
            EXPECT_EQ(*m.img_path, cache) << *m.path;
            EXPECT_EQ(*m.coverimg_path, picture) << *m.path;
        }
        EXPECT_GT(std::filesystem::file_size(root.host(cache)), 8u);
    }
    // One cache file per picture, no temporary files left.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(root.host("/data/.album_img"))) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(ScannerTest, IncrementalScanKeepsKnownRowsDropsVanishedAddsNew) {
    root.write("/data/media/0/a.mp3");
    root.write("/data/media/0/b.mp3");
    provider.mediascanner("/data/media/0");
    auto before = rows("name = 'a.mp3'");
    ASSERT_EQ(before.size(), 1u);
    // The mark exists only in the database. It survives the second scan only if the row is kept,
    // since reading a.mp3 again could not bring it back.
    provider.updateInPlay(3, before[0].id);

    std::filesystem::remove(root.host("/data/media/0/b.mp3"));
    root.write("/data/media/0/c.mp3");
    provider.mediascanner("/data/media/0");

    auto a = rows("name = 'a.mp3'");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].id, before[0].id);
    EXPECT_EQ(a[0].times, before[0].times);
    EXPECT_EQ(a[0].inplay, 3);
    EXPECT_TRUE(rows("name = 'b.mp3'").empty());
    auto c = rows("name = 'c.mp3'");
    ASSERT_EQ(c.size(), 1u);
    // If a.mp3 had number 0 and b.mp3 number 1, c.mp3 gets 1 again, because b's row is gone by the
    // time the next number is chosen. The check also holds if the walk met b.mp3 first: a.mp3 is
    // then 1 and c.mp3 gets 2.
    EXPECT_EQ(c[0].times, a[0].times + 1);  // after the largest kept one
}

// A rescan keeps the rows of files whose size and time are unchanged (ids,
// numbers, now-playing marks), reads changed files again, adds new ones and
// drops vanished ones, and touches no other root.
TEST_F(ScannerTest, CardRescanUpdatesOnlyWhatChanged) {
    namespace fs = std::filesystem;
    root.write("/mnt/media_rw/A/same.wav", silentWav(1000));
    root.write("/mnt/media_rw/A/retagged.wav", silentWav(1000));
    root.write("/mnt/media_rw/A/touched.wav", silentWav(1000));
    root.write("/mnt/media_rw/A/gone.wav", silentWav(1000));
    root.write("/data/media/0/i.mp3");
    // This row lies outside the card. It must still be there after the card's rescan, which is
    // checked near the end.
    provider.mediascanner("/data/media/0");
    provider.VolumeScannerRunnig("/mnt/media_rw");
    // Queries afresh on each call, so after the rescan it returns the current rows. The copies
    // taken just below hold the earlier state to compare with.
    auto before = [&](const char* name) { return rows((std::string("name = '") + name + "'").c_str()); };
    MediaInfo same = before("same.wav").at(0), retagged = before("retagged.wav").at(0);
    MediaInfo touched = before("touched.wav").at(0);
    provider.updateInPlay(4, retagged.id);
    provider.updateAddTime(1234, retagged.id);

    // A step of ten seconds makes the time differ whatever the resolution of the file system's
    // timestamps.
    auto later = [&](const char* device) {
        fs::last_write_time(root.host(device),
                            fs::last_write_time(root.host(device)) + std::chrono::seconds(10));
    };
    root.write("/mnt/media_rw/A/retagged.wav", silentWav(2000));
    later("/mnt/media_rw/A/retagged.wav");
    // New content of the same size and time: by its stamp the file is unchanged.
    auto stamp = fs::last_write_time(root.host("/mnt/media_rw/A/touched.wav"));
    // 1000 ms at 8000 Hz and 500 ms at 16000 Hz are both 8000 samples, or 16000 data bytes, so the
    // size stays the same while the real duration halves. Writing the file moves its time, which
    // is why the saved stamp is put back afterwards.
    root.write("/mnt/media_rw/A/touched.wav", silentWav(500, 16000));
    fs::last_write_time(root.host("/mnt/media_rw/A/touched.wav"), stamp);
    fs::remove(root.host("/mnt/media_rw/A/gone.wav"));
    root.write("/mnt/media_rw/A/new.wav", silentWav(500));
    // Leaves only the second scan's notifications for the check of the codes.
    notes.clear();
    provider.VolumeScannerRunnig("/mnt/media_rw");

    EXPECT_EQ(codes(), (std::vector<int>{MEDIA_SCANNER_START, MEDIA_SCANNER_PROGRESS, MEDIA_SCANNER_END}));
    auto s = before("same.wav");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].id, same.id);
    EXPECT_EQ(s[0].times, same.times);
    auto t = before("touched.wav");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, touched.id);
    // Still the old duration: had the file been read again, this would be 500.
    EXPECT_EQ(t[0].duration, 1000);
    auto r = before("retagged.wav");
    ASSERT_EQ(r.size(), 1u);
    // The changed file's row is replaced, not edited, so its id differs. The insertion number,
    // now-playing mark and add time are carried over from the old row, while the duration comes
    // from the new content.
    EXPECT_NE(r[0].id, retagged.id);
    EXPECT_EQ(r[0].duration, 2000);
    EXPECT_EQ(r[0].times, retagged.times);
    EXPECT_EQ(r[0].inplay, 4);
    EXPECT_EQ(r[0].add_time, 1234);
    EXPECT_TRUE(before("gone.wav").empty());
    ASSERT_EQ(before("new.wav").size(), 1u);
    EXPECT_EQ(before("new.wav")[0].duration, 500);
    EXPECT_EQ(before("i.mp3").size(), 1u);
    // same, retagged, touched and new on the card, plus i.mp3 in internal storage.
    EXPECT_EQ(provider.getMusicCount(), 5);
}

// A volume scan's result is the walk's files: a row whose file exists but
// that the walk does not take (a hidden name, a FIFO) goes, as it would if
// the rows had been dropped and rebuilt.
TEST_F(ScannerTest, VolumeScanKeepsOnlyTheFilesTheWalkTakes) {
    root.write("/mnt/media_rw/A/seen.mp3");
    root.write("/mnt/media_rw/A/.hidden.mp3");
    ASSERT_EQ(mkfifo(root.host("/mnt/media_rw/A/pipe.mp3").c_str(), 0644), 0);
    // Both files exist on disk, so a scan that merely tested whether each row's path exists would
    // keep these rows. The FIFO must also never be opened for reading, since that would block
    // without a writer.
    for (const char* p : {"/mnt/media_rw/A/.hidden.mp3", "/mnt/media_rw/A/pipe.mp3"}) {
        CursorRow row;
        row.putInt("times", 1);
        row.putText("path", p);
        row.putText("md5", md5OfPath(p).c_str());
        provider.insertCursorItem(row);
    }
    provider.VolumeScannerRunnig("/mnt/media_rw");
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(*r[0].path, "/mnt/media_rw/A/seen.mp3");
}

// The rows of a file follow its sheet: one added beside a known file, one
// edited and one removed each make the file one to read again.
TEST_F(ScannerTest, RescanFollowsTheSheetBesideAFile) {
    // The sheet belongs to live.wav by its base name; the text below has no FILE line that could
    // tie them together.
    const char* sheet = "/mnt/media_rw/L/live.cue";
    auto sheetWith = [](const char* second) {
        return std::string(
                   "TITLE \"Live\"\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                   "  TRACK 02 AUDIO\r\n    TITLE \"") +
               second + "\"\r\n    INDEX 01 00:01:00\r\n";
    };
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& r : rows("1 order by track")) out.push_back(*r.title);
        return out;
    };
    auto touch = [&](const char* device, int seconds) {
        namespace fs = std::filesystem;
        fs::last_write_time(root.host(device),
                            fs::last_write_time(root.host(device)) + std::chrono::seconds(seconds));
    };
    // 800 Hz keeps the file small, and its three seconds leave room for the second track, which
    // starts at one second.
    root.write("/mnt/media_rw/L/live.wav", silentWav(3000, 800));
    provider.VolumeScannerRunnig("/mnt/media_rw");
    // Without a sheet there is a single row, titled after the file name.
    EXPECT_EQ(titles(), (std::vector<std::string>{"live"}));

    root.write(sheet, sheetWith("Two"));
    provider.VolumeScannerRunnig("/mnt/media_rw");
    EXPECT_EQ(titles(), (std::vector<std::string>{"One", "Two"}));

    root.write(sheet, sheetWith("Zwei"));
    // live.wav itself is untouched in this step, so only the sheet's size and time can reveal the
    // edit.
    touch(sheet, 10);
    provider.VolumeScannerRunnig("/mnt/media_rw");
    EXPECT_EQ(titles(), (std::vector<std::string>{"One", "Zwei"}));

    std::filesystem::remove(root.host(sheet));
    provider.VolumeScannerRunnig("/mnt/media_rw");
    EXPECT_EQ(titles(), (std::vector<std::string>{"live"}));
}

// A full rescan gives exactly the rows of the files present, without
// emptying the library (and its picture cache) first.
TEST_F(ScannerTest, FullRescanKeepsUnchangedRowsAndDropsEverythingElse) {
    root.write("/data/media/0/A/cover.bmp", std::string("BM") + std::string(60, '\0'));
    root.write("/data/media/0/A/a.wav", silentWav(1000));
    root.write("/mnt/media_rw/c.wav", silentWav(1000));
    // The argument "null" asks for the full scan, which covers both internal storage and the card:
    // one call stores a row from each.
    provider.VolumeScannerRunnig("null");
    int a = rows("name = 'a.wav'").at(0).id;
    int c = rows("name = 'c.wav'").at(0).id;
    CursorRow stray;
    stray.putInt("times", 99);
    // This path lies under neither storage root, so pruning root by root would never reach it.
    stray.putText("path", "/elsewhere/x.mp3");
    provider.insertCursorItem(stray);
    // No row refers to this cache file, and the full rescan is expected to delete it.
    root.write("/data/.album_img/0123456789ABCDEF0123456789ABCDEF", "orphan");
    provider.VolumeScannerRunnig("null");
    EXPECT_EQ(rows("name = 'a.wav'").at(0).id, a);
    EXPECT_EQ(rows("name = 'c.wav'").at(0).id, c);
    EXPECT_EQ(provider.getMusicCount(), 2);
    EXPECT_FALSE(root.exists("/data/.album_img/0123456789ABCDEF0123456789ABCDEF"));
}

TEST_F(ScannerTest, CueSheetSplitsTheFileIntoItsTracks) {
    root.write("/data/media/0/Live/concert.wav", silentWav(600000, 800));
    root.write(
        "/data/media/0/Live/concert.cue",
        "PERFORMER \"The Band\"\r\nTITLE \"Live Album\"\r\nFILE \"concert.wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n    TITLE \"Opening\"\r\n    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n    TITLE \"It's Second\"\r\n    INDEX 01 04:10:50\r\n"
        "  TRACK 03 AUDIO\r\n    TITLE \"Finale\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 01 08:00:00\r\n");
    provider.mediascanner("/data/media/0");
    auto r = rows("1 order by track");
    ASSERT_EQ(r.size(), 3u);
    // A cue time is minutes, seconds and frames, with 75 frames to the second: 04:10:50 is 250 s
    // plus 50/75 s, or 250666 ms after truncation.
    const int starts[] = {0, 250666, 480000};
    // A track ends one second before the next one starts: 250666 - 0 - 1000 = 249666 and 480000 -
    // 250666 - 1000 = 228334. The last runs to the end of the file: 600000 - 480000 = 120000.
    const int durations[] = {249666, 228334, 120000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].iscue, 1);
        EXPECT_EQ(r[i].track, i + 1);
        EXPECT_EQ(r[i].cuestart, starts[i]);
        EXPECT_EQ(r[i].duration, durations[i]);
        EXPECT_EQ(r[i].disc_num, 1000);
        EXPECT_EQ(*r[i].path, "/data/media/0/Live/concert.wav");
        EXPECT_EQ(*r[i].album, "Live Album");
        // The tracks share one insertion number, so times is unique per file, not per row.
        EXPECT_EQ(r[i].times, r[0].times);
    }
    // The apostrophe would break an insert that pasted the title into its SQL text unescaped.
    EXPECT_EQ(*r[1].title, "It's Second");
    // A track without its own PERFORMER takes the sheet's, and one that has it, like the third,
    // overrides it.
    EXPECT_EQ(*r[1].artist, "The Band");
    EXPECT_EQ(*r[2].artist, "Guest");
    EXPECT_EQ(*r[0].title_key, "opening");
}

// A batch commit must never fall between two tracks of one sheet: a file
// with some of its tracks stored counts as known and is never repaired.
TEST_F(ScannerTest, TheTracksOfOneSheetAreCommittedTogether) {
    root.write("/data/media/0/Live/concert.wav", silentWav(600000, 800));
    root.write("/data/media/0/Live/concert.cue",
               "TITLE \"Live\"\r\n  TRACK 01 AUDIO\r\n    TITLE \"A\"\r\n    INDEX 01 00:00:00\r\n"
               "  TRACK 02 AUDIO\r\n    TITLE \"B\"\r\n    INDEX 01 04:00:00\r\n"
               "  TRACK 03 AUDIO\r\n    TITLE \"C\"\r\n    INDEX 01 08:00:00\r\n");
    const std::string wav = "/data/media/0/Live/concert.wav";
    // A second connection sees only what has been committed, whereas a query through the provider
    // would also see its own open batch. A failed query gives -1, which neither expectation
    // accepts.
    auto committedRows = [&] {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(root.host("/data/velto.db").c_str(), &other), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(other, "select count(*) from music where path = ?", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, wav.c_str(), -1, SQLITE_TRANSIENT);
        int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(other);
        return n;
    };
    // Every position of the sheet's rows within a batch.
    for (int before = mediaprovider::kBatchRows - 3; before < mediaprovider::kBatchRows; ++before) {
        SCOPED_TRACE(before);
        // Runs before the batch opens so that the deletion is committed at once. Inside the batch,
        // the other connection could still see the three rows of the previous pass and accept
        // them.
        provider.exec("delete from music");
        provider.beginBatch();
        for (int i = 0; i < before; ++i) {
            CursorRow filler;
            std::string p = "/data/media/0/fill" + std::to_string(i) + ".mp3";
            filler.putInt("times", i);
            filler.putText("path", p.c_str());
            provider.insertCursorItem(filler);
        }
        CursorRow row;
        analyzeAudioID3(provider, AudioFileEntry{wav, "", md5OfPath(wav.c_str())}, row);
        ASSERT_EQ(loadCueFile(provider, row), 1);
        int seen = committedRows();
        // 0 means the batch is still open and 3 that it was committed after the whole sheet; 1 or
        // 2 would be a split.
        EXPECT_TRUE(seen == 0 || seen == 3) << seen;
        provider.endBatch();
        EXPECT_EQ(committedRows(), 3);
    }
}

TEST_F(ScannerTest, StoppedFullRescanSkipsTheCardAndStillEnds) {
    for (int i = 0; i < 40; ++i) root.write("/data/media/0/F/t" + std::to_string(i) + ".mp3");
    root.write("/mnt/media_rw/card.mp3");
    // Set before the scan starts, so the stop request is raised from within the very first
    // notification. How many of the internal files were still stored is left open; only the card
    // must stay untouched.
    onNotify = [this](int code, int) {
        if (code == MEDIA_SCANNER_START) provider.stopMediaScanner();
    };
    provider.startVolumeScan("null");
    provider.waitForScans();
    EXPECT_TRUE(rows("path like '/mnt/media_rw/%'").empty());
    std::vector<int> c = codes();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), MEDIA_SCANNER_START);
    // A stopped scan must still send its end code, or a listener would wait for it forever.
    EXPECT_EQ(c.back(), MEDIA_SCANNER_END);
    EXPECT_TRUE(provider.isStopped());
}

TEST_F(ScannerTest, OverlappingStartsRunOneAfterTheOther) {
    for (int i = 0; i < 60; ++i)
        root.write("/mnt/media_rw/D" + std::to_string(i % 6) + "/t" + std::to_string(i) + ".mp3");
    provider.startVolumeScan("/mnt/media_rw");
    provider.startVolumeScan("/mnt/media_rw");
    provider.startVolumeScan("/mnt/media_rw");
    provider.waitForScans();
    // Sixty rows, not 180: the later scans find the files already known.
    EXPECT_EQ(provider.getMusicCount(), 60);
    // Each scan ended before the next began.
    std::vector<int> c;
    for (int code : codes())
        if (code != MEDIA_SCANNER_PROGRESS) c.push_back(code);
    // 14 is the start code and 15 the end code. Overlapping scans would show two starts in a row.
    EXPECT_EQ(c, (std::vector<int>{14, 15, 14, 15, 14, 15}));
}

TEST_F(ScannerTest, FolderScanLeavesTheStorageStopFlagAlone) {
    root.write("/data/media/0/x_y/a.mp3");
    ASSERT_TRUE(provider.isStopped());
    provider.filemediascanner("/data/media/0/x_y", false);
    EXPECT_TRUE(provider.isStopped());
    EXPECT_EQ(provider.getMusicCount(), 1);
}

// The scanned folder's name holds '_': rows of a sibling it would match as
// a wildcard must not be checked (and pruned) by it.
TEST_F(ScannerTest, FolderScanPrunesOnlyItsOwnFolder) {
    root.write("/data/media/0/x_y/a.mp3");
    provider.filemediascanner("/data/media/0/x_y", false);
    MediaInfo ghost;
    // In a LIKE pattern 'x_y' also matches 'xzy'. This file was never created, so its row would be
    // dropped if the folder scan checked it.
    ghost.path = "/data/media/0/xzy/gone.mp3";
    ghost.md5 = "00";
    provider.insert("music", ghost);
    std::filesystem::remove(root.host("/data/media/0/x_y/a.mp3"));
    provider.filemediascanner("/data/media/0/x_y", false);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(*r[0].path, "/data/media/0/xzy/gone.mp3");
}

TEST_F(ScannerTest, FolderScanThreadFramesItsWorkAndReportsProgressToTheScannerScreen) {
    for (int i = 0; i < 4; ++i) root.write("/data/media/0/F/t" + std::to_string(i) + ".mp3");
    root.write("/data/media/0/F/Sub/deep.mp3");  // not recursive
    provider.startFileScan("/data/media/0/F");
    provider.waitForScans();
    EXPECT_EQ(provider.getMusicCount(), 4);
    EXPECT_EQ(codes(),
              (std::vector<int>{MEDIA_FILE_SCANNER_START, MEDIA_SCANNER_PROGRESS, MEDIA_FILE_SCANNER_END}));
    // The first of four files done is 25 percent.
    EXPECT_EQ(notes[1], std::make_pair(int(MEDIA_SCANNER_PROGRESS), 25));
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(audiences[i], AUDIENCE_FILE_SCAN);
    EXPECT_EQ(provider.isFileScanIdle(), 1);
}

TEST_F(ScannerTest, CardScanKeepsAScratchCopyOnTheCard) {
    root.write("/dev/block/mmcblk0p1", "");
    root.write("/mnt/media_rw/a.mp3");
    provider.VolumeScannerRunnig("/mnt/media_rw");
    // The copy's folder has a leading dot, so later walks of the card pass it over as hidden.
    EXPECT_TRUE(root.exists("/mnt/media_rw/.audio_data/audio.db"));
    EXPECT_TRUE(root.exists("/mnt/media_rw/.audio_data/album_img"));
    EXPECT_TRUE(root.exists("/data/velto-ex.db"));
}

TEST_F(ScannerTest, HostileCorpusFilesEachGetARow) {
    std::string corpus = testing::corpusDir() + "/tags";
    // The corpus lives outside the test's own files, so its absence skips the test instead of
    // failing it.
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    std::filesystem::copy(corpus, root.host("/data/media/0/corpus"),
                          std::filesystem::copy_options::recursive);
    provider.startVolumeScan("/data/media/0");
    provider.waitForScans();
    EXPECT_EQ(static_cast<size_t>(provider.getMusicCount()), provider.walkedFiles());
    // Guards against a nearly empty corpus, for which the equality above would prove little.
    EXPECT_GT(provider.walkedFiles(), 100u);
    auto seg = rows("name = 'segfault.wav'");
    ASSERT_EQ(seg.size(), 1u);
    EXPECT_EQ(*seg[0].album, "taglib");
}

}  // namespace
}  // namespace velto
