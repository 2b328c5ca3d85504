// What a kill -9 leaves behind while a scan runs: each case forks a child
// that scans and writes, and the parent kills it and reads the database
// with a connection of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "library/db/DbTestSupport.h"
#include "library/db/mediaprovider.h"
#include "library/scan/ScanFixtures.h"
#include "runtime/Time.h"

namespace velto {
namespace {

using testing::TempDeviceRoot;

// Files the container layer refuses at once: each still gets a row, so a
// scan of many of them is mostly database work.
void writeJunkLibrary(const TempDeviceRoot& root, int files) {
    // Spreads the files evenly over 20 folders: 2000 files make 100 in each, and t41.mp3 lands in
    // F1.
    for (int i = 0; i < files; ++i)
        root.write("/data/media/0/F" + std::to_string(i % 20) + "/t" + std::to_string(i) + ".mp3", "junk");
}

// Returns the first column of the first row, or -1 if the database cannot be opened or the query
// fails, so an error cannot pass for a count of 0. SQLite rolls back what the killed process left
// uncommitted before this read sees the data.
int countRows(const std::string& dbHost, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(dbHost.c_str(), &db) != SQLITE_OK) return -1;
    sqlite3_stmt* stmt = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

// Loops because a pipe may hand over fewer bytes than asked for. The timeout applies to each wait,
// not to the whole read. A read of 0 means that the writer is gone, so a child that dies early
// gives false without waiting out the time.
bool readFully(int fd, void* data, size_t size, int timeoutMs) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
        ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Travels through the pipe as raw bytes between two processes of the same program, so it must stay
// free of pointers and strings. The -1 defaults differ from SQLITE_OK, which is 0.
struct SaveReport {
    int begin = -1;
    int commit = -1;
    int marker = -1;
    int scanning = 0;
};

// A save as the power-off path makes it: one transaction of several rows.
SaveReport saveFiveRows(mediaprovider& provider) {
    SaveReport r;
    // IMMEDIATE takes the write lock here and not at the first insert, so a conflict with the scan
    // shows in r.begin.
    r.begin = provider.exec("BEGIN IMMEDIATE;");
    for (int i = 0; i < 5; ++i)
        provider.exec("insert into playlistmem(playlist_id,audio_md5,audio_track) values(1,'m',1);");
    r.commit = provider.exec("COMMIT;");
    return r;
}

// Runs in the forked child and ends by the parent's SIGKILL, or by _exit if the report cannot be
// written. It must not return into the test framework, which the parent is still running.
[[noreturn]] void scanAndWriteChild(int reportFd) {
    mediaprovider provider;
    // Counts resetActivity calls. It is atomic because the scan's workers raise it while this
    // thread polls it.
    std::atomic<int> stored{0};
    ScanHooks hooks;
    hooks.notify = [](int, int, ScanAudience) {};
    // Slow workers keep the scan, and its open batches, going for a while.
    hooks.resetActivity = [&stored] {
        ++stored;
        sleepMs(3);
    };
    provider.setHooks(hooks);
    provider.initialize();
    provider.startVolumeScan("/data/media/0");
    while (stored.load() < 50) sleepMs(1);
    SaveReport r = saveFiveRows(provider);
    r.marker = provider.exec("insert into playlist(name,remark) values('marker','');");
    // Asked after the last write has returned, so 1 proves that the scan was still going during
    // all of them.
    r.scanning = provider.isStopped() ? 0 : 1;
    if (::write(reportFd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(3);
    // Saves go on until the kill lands in the middle of one.
    for (;;) saveFiveRows(provider);
}

TEST(ScanDurabilityTest, WritesBesideAScanAreDurableAtOnceAndSavesAreAllOrNothing) {
    TempDeviceRoot root;
    writeJunkLibrary(root, 2000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The parent creates no provider of its own in this test, so no open SQLite connection is
    // carried across the fork, which SQLite does not allow.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        scanAndWriteChild(fds[1]);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now. While it stayed open, a dead child
    // would not show as end of file and the read would wait for its timeout.
    SaveReport r;
    bool reported = readFully(fds[0], &r, sizeof r, 120000);
    // Gives the child time to get into its endless saves, so the kill can fall inside an open
    // transaction.
    if (reported) sleepMs(10);
    ::kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped, its file locks are gone and nothing writes to the database any
    // more.
    waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(reported) << "the child did not report";
    ASSERT_EQ(r.scanning, 1) << "the scan had ended before the writes; the case tested nothing";
    EXPECT_EQ(r.begin, SQLITE_OK);
    EXPECT_EQ(r.commit, SQLITE_OK);
    EXPECT_EQ(r.marker, SQLITE_OK);

    std::string db = root.host("/data/velto.db");
    EXPECT_EQ(countRows(db, "select count(*) from playlist where name='marker'"), 1);
    // Each save adds five rows or none. The reported one was committed, so there are at least 5,
    // and a kill after three inserts of the eighth save has to leave 35, not 38.
    int members = countRows(db, "select count(*) from playlistmem");
    EXPECT_GE(members, 5);
    EXPECT_EQ(members % 5, 0) << members;
}

// ---- a rescan killed at random moments ----

std::map<std::string, int> rowsByPath(const std::string& dbHost) {
    // Maps each path to its number of rows. A sheet's tracks share the path of their audio file,
    // so such an entry counts 3. The map stays empty if the database cannot be read.
    std::map<std::string, int> out;
    sqlite3* db = nullptr;
    if (sqlite3_open(dbHost.c_str(), &db) != SQLITE_OK) return out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select path,count(*) from music group by path", -1, &stmt, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = sqlite3_column_int(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// A scan of the internal root in a child process; returns its pid.
pid_t startRescan() {
    pid_t pid = fork();
    if (pid == 0) {
        {
            // The inner block destroys the provider before _exit, which itself runs no
            // destructors.
            mediaprovider provider;
            ScanHooks hooks;
            hooks.notify = [](int, int, ScanAudience) {};
            provider.setHooks(hooks);
            provider.initialize();
            provider.VolumeScannerRunnig("/data/media/0");
        }
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // program.
        _exit(0);
    }
    return pid;
}

// True when the child ended by itself with status 0; a crash by signal gives false. The time
// covers the whole child, from the fork to its end.
bool rescanToTheEnd(uint32_t* elapsedMs = nullptr) {
    uint32_t started = monotonicMs();
    pid_t pid = startRescan();
    int status = 0;
    waitpid(pid, &status, 0);
    if (elapsedMs) *elapsedMs = monotonicMs() - started;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class KilledRescanTest : public ::testing::Test {
  protected:
    // Each file: its device path and how many rows it makes.
    struct File {
        std::string path;
        int rows;
    };

    // The version goes into the content as well as the time stamp: version 2 of a junk file is
    // "junk vv" and its stamp lies two seconds ahead. A cue- file also gets a sheet with three
    // tracks and therefore makes three rows.
    void writeFile(const std::string& path, int version) {
        if (path.find("cue-") != std::string::npos) {
            root.write(path, testing::silentWav(3000 + version * 10, 800));
            // Swaps the last three letters, wav, for cue. The sheet has no FILE line, so the
            // shared base name is what points to its audio.
            std::string sheet = path.substr(0, path.size() - 3) + "cue";
            root.write(sheet,
                       "TITLE \"Album\"\r\n  TRACK 01 AUDIO\r\n    TITLE \"A\"\r\n    INDEX 01 00:00:00\r\n"
                       "  TRACK 02 AUDIO\r\n    TITLE \"B\"\r\n    INDEX 01 00:01:00\r\n"
                       "  TRACK 03 AUDIO\r\n    TITLE \"C\"\r\n    INDEX 01 00:02:00\r\n");
        } else if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0) {
            root.write(path, testing::silentWav(200 + version * 10, 800));
        } else {
            root.write(path, "junk " + std::string(static_cast<size_t>(version), 'v'));
        }
        // A retag within one second still shows in the stamp.
        namespace fs = std::filesystem;
        fs::last_write_time(root.host(path),
                            fs::last_write_time(root.host(path)) + std::chrono::seconds(version));
    }

    // The test for 40 comes first, so 120, which 3 divides as well, becomes a cue- file. The
    // numbers 0 to 599 give 15 cue- files, 195 plain wav files and 390 junk files over 30 folders.
    std::string newPath(int n) {
        std::string folder = "/data/media/0/D" + std::to_string(n % 30) + "/";
        if (n % 40 == 0) return folder + "cue-" + std::to_string(n) + ".wav";
        if (n % 3 == 0) return folder + "w" + std::to_string(n) + ".wav";
        return folder + "j" + std::to_string(n) + ".mp3";
    }

    TempDeviceRoot root;
    std::map<std::string, int> present;  // path -> rows it makes
    std::map<std::string, int> versions;
    // Goes up only, so the path of a deleted file is not used again.
    int next = 0;
};

TEST_F(KilledRescanTest, NeverFewerRowsThanUnchangedFilesAndTheNextScanRepairsAll) {
    const char* env = std::getenv("VELTO_SCAN_KILLS");
    // VELTO_SCAN_KILLS=50 for the long run; a few kills by default.
    const int kills = env ? std::max(1, std::atoi(env)) : 8;
    for (; next < 600; ++next) {
        std::string p = newPath(next);
        writeFile(p, 1);
        present[p] = p.find("cue-") != std::string::npos ? 3 : 1;
        versions[p] = 1;
    }
    uint32_t firstMs = 0;
    ASSERT_TRUE(rescanToTheEnd(&firstMs));
    const std::string db = root.host("/data/velto.db");
    ASSERT_EQ(rowsByPath(db).size(), present.size());

    // The fixed seed repeats the choice of files and delays, but where in the scan a kill lands
    // still depends on the machine.
    std::mt19937 rng(20261221);
    // Delays reach up to the time of the first full scan, so a kill can come before the child has
    // done anything or after it has finished.
    const uint32_t window = std::max<uint32_t>(firstMs, 40);
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        // About 3 % retagged, 2 % deleted, 2 % added.
        std::set<std::string> touched;
        std::vector<std::string> paths;
        for (const auto& e : present) paths.push_back(e.first);
        std::shuffle(paths.begin(), paths.end(), rng);
        size_t i = 0;
        // With 600 files this retags 18; the next loop deletes 12 and the last adds 12, so each
        // round ends with 600 again.
        for (; i < paths.size() * 3 / 100; ++i) {
            writeFile(paths[i], ++versions[paths[i]]);
            touched.insert(paths[i]);
        }
        for (size_t end = i + paths.size() * 2 / 100; i < end; ++i) {
            // For a cue- file this removes the audio and leaves the sheet behind, which must then
            // give no rows of its own.
            std::filesystem::remove(root.host(paths[i]));
            present.erase(paths[i]);
            touched.insert(paths[i]);
        }
        for (int n = 0; n < 12; ++n, ++next) {
            std::string p = newPath(next);
            writeFile(p, 1);
            present[p] = p.find("cue-") != std::string::npos ? 3 : 1;
            versions[p] = 1;
            touched.insert(p);
        }
        // Taken after the files changed but before the scan starts, so it shows what earlier kills
        // left in the database.
        std::map<std::string, int> before = rowsByPath(db);

        pid_t pid = startRescan();
        sleepMs(std::uniform_int_distribution<uint32_t>(0, window)(rng));
        ::kill(pid, SIGKILL);
        int status = 0;
        // A child that finished before the kill keeps its pid until it is reaped here, so the
        // signal cannot have hit another process.
        waitpid(pid, &status, 0);

        std::map<std::string, int> after = rowsByPath(db);
        size_t unchanged = 0, kept = 0;
        for (const auto& [path, rows] : present) {
            // Files touched in this round may be in any state. Files missing from before were
            // added in an earlier round whose scan did not get to them, so there was nothing to
            // keep.
            if (touched.count(path) || !before.count(path)) continue;
            ++unchanged;
            auto found = after.find(path);
            if (found != after.end() && found->second == rows) ++kept;
        }
        EXPECT_EQ(kept, unchanged);
        // Whatever was stored of a file is all of its rows.
        for (const auto& [path, rows] : after) {
            // A deleted file may still have rows if the kill came before they were removed, so
            // such paths are passed over until the final scan.
            if (present.count(path)) {
                EXPECT_EQ(rows, present[path]) << path;
            }
        }
    }
    // One scan left to finish has to make up for all the kills: rows of deleted files go, and
    // missing files get theirs.
    ASSERT_TRUE(rescanToTheEnd());
    std::map<std::string, int> final = rowsByPath(db);
    EXPECT_EQ(final.size(), present.size());
    // The index operator adds a 0 for a missing path, which then fails with that path in the
    // message. It has to come after the size check, which those entries would upset.
    for (const auto& [path, rows] : present) EXPECT_EQ(final[path], rows) << path;
}

}  // namespace
}  // namespace velto
