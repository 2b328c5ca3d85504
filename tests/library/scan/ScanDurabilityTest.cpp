// What a kill -9 leaves behind while a scan runs: each case forks a child
// that scans and writes, and the parent kills it and reads the database
// with a connection of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "library/db/DbTestSupport.h"
#include "library/db/mediaprovider.h"
#include "runtime/Time.h"

namespace velto {
namespace {

using testing::TempDeviceRoot;

// Files the container layer refuses at once: each still gets a row, so a
// scan of many of them is mostly database work.
void writeJunkLibrary(const TempDeviceRoot& root, int files) {
    for (int i = 0; i < files; ++i)
        root.write("/data/media/0/F" + std::to_string(i % 20) + "/t" + std::to_string(i) + ".mp3", "junk");
}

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

struct SaveReport {
    int begin = -1;
    int commit = -1;
    int marker = -1;
    int scanning = 0;
};

// A save as the power-off path makes it: one transaction of several rows.
SaveReport saveFiveRows(mediaprovider& provider) {
    SaveReport r;
    r.begin = provider.exec("BEGIN IMMEDIATE;");
    for (int i = 0; i < 5; ++i)
        provider.exec("insert into playlistmem(playlist_id,audio_md5,audio_track) values(1,'m',1);");
    r.commit = provider.exec("COMMIT;");
    return r;
}

[[noreturn]] void scanAndWriteChild(int reportFd) {
    mediaprovider provider;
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
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        scanAndWriteChild(fds[1]);
    }
    ::close(fds[1]);
    SaveReport r;
    bool reported = readFully(fds[0], &r, sizeof r, 120000);
    if (reported) sleepMs(10);
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(reported) << "the child did not report";
    ASSERT_EQ(r.scanning, 1) << "the scan had ended before the writes; the case tested nothing";
    EXPECT_EQ(r.begin, SQLITE_OK);
    EXPECT_EQ(r.commit, SQLITE_OK);
    EXPECT_EQ(r.marker, SQLITE_OK);

    std::string db = root.host("/data/velto.db");
    EXPECT_EQ(countRows(db, "select count(*) from playlist where name='marker'"), 1);
    int members = countRows(db, "select count(*) from playlistmem");
    EXPECT_GE(members, 5);
    EXPECT_EQ(members % 5, 0) << members;
}

}  // namespace
}  // namespace velto
