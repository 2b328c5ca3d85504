/*
 * Keeps the music library in one SQLite file, reached through two connections with a mutex each:
 * threads inside a ScannerThread scope or a batch get the scanner's from conn(), others get the
 * main one. A write announces itself with ForeignWrite, locks the mutex and, on the scanner's
 * connection, passes beforeScannerWriteLocked and noteWriteLocked, which group writes into
 * transactions and cut them short when a main-connection writer waits. Reads lock, step a cached
 * or one-off statement, and decode rows by column position or as named text. initialize() has to
 * open the connections first; shutdown() commits and closes them.
 */
#include "library/db/mediaprovider.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "library/db/Md5.h"
#include "library/db/SqlText.h"
#include "library/scan/AudioFileArray.h"
#include "library/scan/ScanState.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Shell.h"
#include "runtime/Time.h"

namespace velto {

namespace {

// Column positions of "select *" on music, the table's own order.
enum MusicColumn {
    // Starts at 0, as SQLite numbers result columns. A column added in the middle of the table has
    // to be added here at the same place, or decodeRow reads shifted cells.
    COL_ID,
    COL_PATH,
    COL_NAME,
    COL_NAME_KEY,
    COL_TITLE,
    COL_TITLE_KEY,
    COL_ARTIST,
    COL_ARTIST_KEY,
    COL_ALBUM,
    COL_ALBUM_KEY,
    COL_GENRE,
    COL_GENRE_KEY,
    COL_TRACK,
    COL_IMG_PATH,
    COL_COVERIMG_PATH,
    COL_ADD_TIME,
    COL_DURATION,
    COL_INPLAY,
    COL_TIMES,
    COL_ISCUE,
    COL_CUESTART,
    COL_MD5,
    COL_DISC_NUM,
    COL_COUNT
};

// The returned text belongs to the statement and dies at its next step, reset or finalize, so
// callers copy what they keep. A NULL cell gives a null pointer.
const char* columnText(sqlite3_stmt* stmt, int col) {
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
}

// A NULL cell and a column the result does not have both become kNullText, so a decoded field
// holds a string in either case.
void assignText(MediaText& out, sqlite3_stmt* stmt, int col, int columns) {
    const char* t = col < columns ? columnText(stmt, col) : nullptr;
    if (!t) {
        out.emplace(kNullText);
        return;
    }
    // The text ends at its first NUL, as the stored C string does.
    out.emplace(t, std::strlen(t));
}

// Integer cells are read as integers: converting them to text and back
// cost more than the rest of the row. Other cells keep the text rule.
int32_t intColumn(sqlite3_stmt* stmt, int col, int columns) {
    if (col >= columns) return 0;
    if (sqlite3_column_type(stmt, col) == SQLITE_INTEGER) {
        sqlite3_int64 v = sqlite3_column_int64(stmt, col);
        // Clamped, because a plain cast would wrap: a stored 3000000000 reads as 2147483647, not
        // as a negative number.
        if (v > INT32_MAX) return INT32_MAX;
        if (v < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(v);
    }
    return parseLeadingInt(columnText(stmt, col));
}

// Rows are decoded by position, whatever the result's column names are.
void decodeRow(sqlite3_stmt* stmt, MediaInfo& m) {
    // The real width of the result guards each read below: a select with fewer columns leaves the
    // missing fields at 0 or kNullText.
    int n = sqlite3_column_count(stmt);
    m.id = intColumn(stmt, COL_ID, n);
    assignText(m.path, stmt, COL_PATH, n);
    assignText(m.name, stmt, COL_NAME, n);
    assignText(m.name_key, stmt, COL_NAME_KEY, n);
    assignText(m.title, stmt, COL_TITLE, n);
    assignText(m.title_key, stmt, COL_TITLE_KEY, n);
    assignText(m.artist, stmt, COL_ARTIST, n);
    assignText(m.artist_key, stmt, COL_ARTIST_KEY, n);
    assignText(m.album, stmt, COL_ALBUM, n);
    assignText(m.album_key, stmt, COL_ALBUM_KEY, n);
    assignText(m.genre, stmt, COL_GENRE, n);
    assignText(m.genre_key, stmt, COL_GENRE_KEY, n);
    m.track = intColumn(stmt, COL_TRACK, n);
    assignText(m.img_path, stmt, COL_IMG_PATH, n);
    assignText(m.coverimg_path, stmt, COL_COVERIMG_PATH, n);
    m.add_time = intColumn(stmt, COL_ADD_TIME, n);
    m.duration = intColumn(stmt, COL_DURATION, n);
    m.inplay = intColumn(stmt, COL_INPLAY, n);
    // No column stores this one, so a decoded row starts at 0.
    m.played = 0;
    m.times = intColumn(stmt, COL_TIMES, n);
    m.iscue = intColumn(stmt, COL_ISCUE, n);
    m.cuestart = intColumn(stmt, COL_CUESTART, n);
    assignText(m.md5, stmt, COL_MD5, n);
    m.disc_num = intColumn(stmt, COL_DISC_NUM, n);
}

// SQLite counts parameters from 1, so params[0] goes to the first "?". The length -1 ends a text
// at its first NUL, unlike stepBound, which binds the full size.
void bindParams(sqlite3_stmt* stmt, const std::vector<MediaText>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        int pos = static_cast<int>(i) + 1;
        if (params[i])
            sqlite3_bind_text(stmt, pos, params[i]->c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, pos);
    }
}

// The id select's text: one parameter per id of a chunk.
std::string idSelectSql() {
    // The number of places is fixed at kIdChunk, so one cached statement serves full and partly
    // filled chunks alike. With a chunk of 3 the text would end in "(?,?,?)".
    std::string sql = "select * from music where _id in (";
    for (size_t i = 0; i < mediaprovider::kIdChunk; ++i) sql += i ? ",?" : "?";
    return sql + ")";
}

// Takes a device path and asks about its host counterpart. A folder counts as existing too, and
// every stat error counts as missing.
bool hostFileExists(const std::string& devicePathText) {
    struct stat st;
    return ::stat(platform::devicePath(devicePathText).c_str(), &st) == 0;
}

// Positions of insertCursorItem's parameters that are bound as integers.
bool isCursorIntegerPosition(size_t pos) {
    // Counted from 0 in kInsertCursorSql's column list: times, inPlay, track, disc_num and
    // duration. Moving a column there means changing these numbers as well.
    return pos == 0 || pos == 5 || pos == 6 || pos == 7 || pos == 16;
}

// The column order is a contract with whoever fills a CursorRow, since values are bound by
// position. Columns not listed, such as add_time, iscue and cuestart, take the table's defaults.
constexpr const char* kInsertCursorSql =
    "insert into music "
    "(times,path,md5,name,name_key,inPlay,track,disc_num,title,title_key,album,album_key,artist,artist_key,"
    "genre,"
    "genre_key,duration,img_path,coverimg_path) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";

}  // namespace

namespace {

// Nesting depth of ScannerThread scopes (and batches) on this thread.
thread_local int tScannerDepth = 0;

// A foreign writer waits at most this long in SQLite's busy handler; the
// scanner commits as soon as it sees one waiting, so this covers only
// another process holding the file.
constexpr int kMainBusyMs = 10000;
// The scanner waits for a long foreign transaction (a power-off save) rather
// than lose a row it has already read.
constexpr int kScannerBusyMs = 30000;
// How long the scanner lets foreign writers go first before it writes again.
constexpr int kYieldMaxMs = 2000;

// Folder rows are the paths in ["folder/", "folder0"): '0' follows '/', and
// text compares byte by byte, so this is an exact, case-sensitive prefix
// match that the path index answers.
std::pair<std::string, std::string> folderRange(const char* folder) {
    // "/a/b" gives "/a/b/" and "/a/b0": "/a/b/c.mp3" lies inside, "/a/bc.mp3" and "/a/b" itself do
    // not. The folder has to come without a trailing slash, or the range starts at a double slash
    // and misses its files.
    std::string lo = std::string(folder) + "/";
    std::string hi = std::string(folder) + "0";
    return {lo, hi};
}

}  // namespace

// A counter rather than a flag, so scopes can nest with each other and with beginBatch. It is per
// thread, so a scope has to end on the thread that opened it.
mediaprovider::ScannerThread::ScannerThread() {
    ++tScannerDepth;
}

mediaprovider::ScannerThread::~ScannerThread() {
    --tScannerDepth;
}

// Counts only writers on the main connection. Callers create it before they lock the mutex, so a
// writer still waiting for its turn is already visible to the scanner; being declared first, it is
// also destroyed after the mutex is released.
mediaprovider::ForeignWrite::ForeignWrite(mediaprovider& p, const Connection& c)
    : mProvider(p), mCounted(&c == &p.mMain) {
    if (mCounted) ++mProvider.mForeignWriters;
}

mediaprovider::ForeignWrite::~ForeignWrite() {
    if (!mCounted) return;
    {
        // Lowered under the mutex that the waiter's check uses. Otherwise the count could reach
        // zero between that check and the wait, and the wake-up would be lost.
        std::lock_guard<std::mutex> lock(mProvider.mForeignMutex);
        --mProvider.mForeignWriters;
    }
    // Sent after unlocking, so the woken scanner does not run straight into a held mutex.
    mProvider.mForeignDone.notify_all();
}

// Opens nothing: the connections stay null until initialize().
mediaprovider::mediaprovider(std::string databasePath)
    : mDatabasePath(std::move(databasePath)), mScan(std::make_unique<ScanState>()) {}

// The scan state goes first, while both connections are still open to take its statements.
mediaprovider::~mediaprovider() {
    if (mScan) mScan->shutdown(*this);
    shutdown();
}

// Created on first use and not deleted, so its destructor does not run at process exit. The final
// commit and the folding back of the log therefore depend on an explicit shutdown().
mediaprovider& gMediaProvider() {
    static mediaprovider* provider = new mediaprovider();
    return *provider;
}

// Falls back to the main connection if the scanner's did not open. That is why writers compare the
// returned address with mScanner instead of looking at the thread's depth.
mediaprovider::Connection& mediaprovider::conn() {
    return tScannerDepth > 0 && mScanner.db ? mScanner : mMain;
}

bool mediaprovider::openConnection(Connection& c, int busyMs) {
    std::string host = platform::devicePath(mDatabasePath);
    // Every use of a connection is under its own mutex, so SQLite's
    // per-call locking only doubled the cost of each column read.
    if (sqlite3_open_v2(host.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed; the
        // null pointer then marks the connection as unusable for the other methods.
        if (c.db) sqlite3_close(c.db);
        c.db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(c.db, busyMs);
    // Write-ahead logging with NORMAL sync: a commit appends to the log
    // without waiting for the disk, which made the eight workers' first scan
    // run 1.7 times faster than with the rollback journal (bench-library),
    // and readers on one connection never wait for the writer on the other.
    // The log is folded back when the connections close (shutdown), so a
    // clean shutdown leaves the single database file.
    execLocked(c, "PRAGMA journal_mode=WAL;", nullptr, nullptr);
    // Unlike WAL mode, which is stored in the database file, this setting belongs to one
    // connection, so each one opened needs it.
    execLocked(c, "PRAGMA synchronous=NORMAL;", nullptr, nullptr);
    return true;
}

// Called with the connection's mutex held. Statements go first: sqlite3_close refuses to close a
// connection that still has prepared ones. Emptied slots make cachedStatement prepare afresh after
// a reopen.
void mediaprovider::closeConnection(Connection& c) {
    for (auto*& s : c.statements) {
        if (s) sqlite3_finalize(s);
        s = nullptr;
    }
    if (c.db) sqlite3_close(c.db);
    c.db = nullptr;
}

void mediaprovider::initialize() {
    MutexLock lock(mMain.mutex);
    // A second call finds the connection open and changes nothing.
    if (mMain.db) return;
    if (!openConnection(mMain, kMainBusyMs)) {
        VLOGE("sqlite3_exec open error path: %s\n", mDatabasePath.c_str());
        return;
    }
    // The tables are made on the main connection before the scanner's is opened, so the scanner
    // starts with a complete schema.
    int rc = execLocked(mMain, kMusicTableCreate, nullptr, nullptr);
    VLOGI("create music table: %d", rc);
    // A process-wide switch that applies to connections opened from here on, so the scanner's gets
    // a page cache of its own instead of sharing one with mMain.
    sqlite3_enable_shared_cache(0);
    execLocked(mMain, kPlaylistTableCreate, nullptr, nullptr);
    execLocked(mMain, kPlaylistMemTableCreate, nullptr, nullptr);
    // A rescan asks "is this file known?" once per file by md5; without an
    // index every question reads the whole table.
    execLocked(mMain, "CREATE INDEX IF NOT EXISTS music_md5 ON music(md5);", nullptr, nullptr);
    // Serves the folder ranges of fileStamps, checkfile and deleteMusicUnder, and the lookups of a
    // single path in storeFile and deleteMusicOnPath.
    execLocked(mMain, "CREATE INDEX IF NOT EXISTS music_path ON music(path);", nullptr, nullptr);
    execLocked(mMain, kFileStatTableCreate, nullptr, nullptr);
    // Taken while the main mutex is held. Code that needs both has to lock them in this order,
    // main and then scanner, or two threads can block each other.
    MutexLock scanLock(mScanner.mutex);
    // Without its own connection the scanner would share the main one and
    // its batches again (the statements still run, only less safely).
    if (!openConnection(mScanner, kScannerBusyMs))
        VLOGE("scanner connection failed: %s", mDatabasePath.c_str());
}

// Can be called twice, since closed connections are skipped. The scanner's mutex is released
// before the main one is taken, so the lock order of initialize() is not reversed.
void mediaprovider::shutdown() {
    {
        MutexLock lock(mScanner.mutex);
        mBatchDepth = 0;
        // Closing a connection with an open transaction rolls it back, so the rows of an
        // unfinished batch are committed first.
        commitLocked(mScanner);
        closeConnection(mScanner);
    }
    MutexLock lock(mMain.mutex);
    closeConnection(mMain);
}

int mediaprovider::setJournalMode(const char* mode, const char* synchronous) {
    int rc = 1;
    for (Connection* c : {&mMain, &mScanner}) {
        MutexLock lock(c->mutex);
        if (!c->db) continue;
        std::string sql = std::string("PRAGMA journal_mode=") + mode + ";";
        rc = execLocked(*c, sql.c_str(), nullptr, nullptr);
        if (synchronous) {
            sql = std::string("PRAGMA synchronous=") + synchronous + ";";
            rc = execLocked(*c, sql.c_str(), nullptr, nullptr);
        }
    }
    return rc;
}

// The caller holds c.mutex. A closed connection returns 1, the value of SQLITE_ERROR, so callers
// need only compare with SQLITE_OK.
int mediaprovider::execLocked(Connection& c, const char* sql, RowCallback callback, void* context) {
    if (!c.db) return 1;
    char* err = nullptr;
    int rc = sqlite3_exec(c.db, sql, callback, context, &err);
    if (rc != SQLITE_OK) {
        VLOGE("sqlite3_exec error : %s", sql);
        VLOGE("sqlite3_exec pErrMsg : %s", err ? err : "");
    }
    // SQLite allocates the message, so its own free has to release it; null is accepted when there
    // was no error.
    sqlite3_free(err);
    return rc;
}

// Shows the order that writes follow: announce, lock, prepare the batch, run, count. The text is
// not inspected, so even a select passed here is announced and counted as a write.
int mediaprovider::exec(const char* sql, RowCallback callback, void* context) {
    if (!sql) return 1;
    Connection& c = conn();
    ForeignWrite announce(*this, c);
    MutexLock lock(c.mutex);
    if (&c == &mScanner) beforeScannerWriteLocked(c);
    int rc = execLocked(c, sql, callback, context);
    if (&c == &mScanner) noteWriteLocked(c);
    return rc;
}

// Runs a prepared statement to its end and drops any rows it returns. The caller keeps ownership
// and has to reset or finalize it.
int mediaprovider::stepBound(sqlite3_stmt* stmt, const std::vector<MediaText>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        int pos = static_cast<int>(i) + 1;
        if (params[i])
            sqlite3_bind_text(stmt, pos, params[i]->c_str(), static_cast<int>(params[i]->size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, pos);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // SQLITE_DONE is the normal end of stepping; it is turned into SQLITE_OK so that callers can
    // test the result as they do for sqlite3_exec.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int mediaprovider::execBound(const char* sql, const std::vector<MediaText>& params) {
    Connection& c = conn();
    ForeignWrite announce(*this, c);
    MutexLock lock(c.mutex);
    if (!c.db) return 1;
    if (&c == &mScanner) beforeScannerWriteLocked(c);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        VLOGE("sqlite3_exec error : %s", sql);
        VLOGE("sqlite3_exec pErrMsg : %s", sqlite3_errmsg(c.db));
        return rc;
    }
    rc = stepBound(stmt, params);
    // Logged before the finalize, because sqlite3_errmsg describes the connection's latest call.
    if (rc != SQLITE_OK) VLOGE("sqlite3_exec pErrMsg : %s", sqlite3_errmsg(c.db));
    // The statement ends before noteWriteLocked, which may commit the transaction it ran in.
    sqlite3_finalize(stmt);
    noteWriteLocked(c);
    return rc;
}

// The text is read only while the slot is empty, so a slot has to be used with one text
// throughout. The connection owns the statement: callers reset it, and closeConnection finalizes
// it. The caller holds c.mutex.
sqlite3_stmt* mediaprovider::cachedStatement(Connection& c, int slot, const char* sql) {
    sqlite3_stmt*& s = c.statements[slot];
    if (!s) {
        if (sqlite3_prepare_v2(c.db, sql, -1, &s, nullptr) != SQLITE_OK) {
            VLOGE("********sql=%s,sqlite3_exec pErrMsg =%s", sql, sqlite3_errmsg(c.db));
            s = nullptr;
            return nullptr;
        }
    }
    // Makes a reused statement like new. Clearing matters as well as resetting: old values would
    // otherwise stay bound, including pointers bound as SQLITE_STATIC whose memory may be gone.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return s;
}

// ---- batches ----

void mediaprovider::beginBatch() {
    // Raised first, so that conn() below and this thread's later calls pick the scanner's
    // connection. Each call needs an endBatch on the same thread. No transaction starts here: the
    // first write opens it in beforeScannerWriteLocked. mBatchDepth is shared by all threads, so
    // only the first of overlapping batches changes the checkpoint setting.
    ++tScannerDepth;
    Connection& c = conn();
    MutexLock lock(c.mutex);
    // Folding the log back into the database syncs the disk while every
    // writer waits; during a scan that happens once, at its end.
    if (mBatchDepth++ != 0 || !c.db) return;
    execLocked(c, "PRAGMA wal_autocheckpoint=0;", nullptr, nullptr);
    mBatchPending = 0;
}

// Only the end of the last overlapping batch commits and checkpoints; an inner end leaves the
// shared transaction open.
void mediaprovider::endBatch() {
    {
        Connection& c = conn();
        MutexLock lock(c.mutex);
        if (mBatchDepth > 0 && --mBatchDepth == 0) {
            // Committed before the checkpoint, which can copy only committed pages from the log.
            commitLocked(c);
            if (c.db) {
                execLocked(c, "PRAGMA wal_autocheckpoint=1000;", nullptr, nullptr);
                // PASSIVE copies what it can and does not wait for readers or writers, so some of
                // the log may stay for a later checkpoint.
                sqlite3_wal_checkpoint_v2(c.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
        }
    }
    // Lowered last, because conn() in the block above still has to return the scanner's
    // connection.
    if (tScannerDepth > 0) --tScannerDepth;
}

// With autocommit on there is no open transaction, so calling this without one does no harm. The
// caller holds c.mutex.
void mediaprovider::commitLocked(Connection& c) {
    if (c.db && !sqlite3_get_autocommit(c.db)) execLocked(c, "COMMIT;", nullptr, nullptr);
    mBatchPending = 0;
}

// Commits before waiting, because the main connection cannot write while this one holds the
// database's write lock. The scanner's mutex stays held meanwhile, which pauses other scanner
// threads but not main-connection writers. After kYieldMaxMs the scanner goes on even if writers
// remain.
void mediaprovider::yieldToForeignWritersLocked(Connection& c) {
    if (mForeignWriters.load() == 0) return;
    commitLocked(c);
    std::unique_lock<std::mutex> lock(mForeignMutex);
    mForeignDone.wait_for(lock, std::chrono::milliseconds(kYieldMaxMs),
                          [this] { return mForeignWriters.load() == 0; });
}

// Before each scanner write, with the scanner mutex held. The batch takes
// the write lock at its first write (IMMEDIATE, so it never finds its read
// snapshot outdated by another connection's commit half-way).
void mediaprovider::beforeScannerWriteLocked(Connection& c) {
    if (!c.db) return;
    yieldToForeignWritersLocked(c);
    // Tested after the yield, which may just have committed the batch; a new transaction is then
    // opened for the coming write. If BEGIN fails, the write still runs and commits on its own.
    if (mBatchingEnabled && mBatchDepth > 0 && sqlite3_get_autocommit(c.db)) {
        if (execLocked(c, "BEGIN IMMEDIATE;", nullptr, nullptr) == SQLITE_OK) {
            // The age limit counts from the start of the transaction, not from its latest write.
            mBatchStartedMs = monotonicMs();
            mBatchPending = 0;
        }
    }
}

// After every scanner write with its mutex held. Outside a batch each
// statement commits on its own, as SQLite does by default.
void mediaprovider::noteWriteLocked(Connection& c) {
    // Does nothing for the main connection or outside a transaction, so writers can call it
    // without checking.
    if (&c != &mScanner || !c.db || sqlite3_get_autocommit(c.db)) return;
    // Any one of three things ends the transaction: enough writes, enough age, or a waiting
    // foreign writer. A call counts as one write however many rows it stored, so an insertAll of
    // 500 rows adds 1.
    if (++mBatchPending >= kBatchRows || isDue(monotonicMs(), mBatchStartedMs, kBatchMaxAgeMs) ||
        mForeignWriters.load() > 0)
        commitLocked(c);
}

// Covers the pause between writes. noteWriteLocked checks the age only when something is written,
// so without this an idle scanner would keep its transaction, and the write lock, open. It
// addresses mScanner directly and thus works from any thread.
void mediaprovider::flushBatchIfDue() {
    Connection& c = mScanner;
    MutexLock lock(c.mutex);
    if (!c.db || sqlite3_get_autocommit(c.db)) return;
    if (mForeignWriters.load() > 0 || isDue(monotonicMs(), mBatchStartedMs, kBatchMaxAgeMs)) commitLocked(c);
}

// ---- operations ----

void mediaprovider::clearCacheFile() {
    {
        Connection& c = conn();
        ForeignWrite announce(*this, c);
        MutexLock lock(c.mutex);
        if (&c == &mScanner) beforeScannerWriteLocked(c);
        // If the rows cannot be deleted, the stamps and the image folder are left alone too.
        if (execLocked(c, "delete from music", nullptr, nullptr) != SQLITE_OK) return;
        execLocked(c, "delete from music_file", nullptr, nullptr);
        noteWriteLocked(c);
    }
    // Run after the mutex is released, so a slow removal does not hold up other database work.
    callShell("busybox rm -rf /data/.album_img/");
}

void mediaprovider::loadMaxTimes() {
    Connection& c = conn();
    if (!c.db) {
        mTimes = 0;
        return;
    }
    sqlite3_stmt* stmt = nullptr;
    // Stays -1 for an empty table, so numbering starts at 0; a highest stored value of 41 makes
    // the next number 42.
    int value = -1;
    if (sqlite3_prepare_v2(c.db, "select times from music order by times desc limit 1", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        if (sqlite3_step(stmt) == SQLITE_ROW) value = parseLeadingInt(columnText(stmt, 0));
        sqlite3_finalize(stmt);
    }
    // Another scan's workers may hold numbers above the stored ones (taken,
    // not yet inserted): while one runs beside this, only raise.
    if (mBatchDepth > 1)
        raiseTimes(value + 1);
    else
        mTimes = value + 1;
}

// Hands out the current number and moves on in one atomic step, so two workers asking at the same
// moment get different numbers.
int mediaprovider::takeTimes() {
    return mTimes.fetch_add(1);
}

int mediaprovider::peekTimes() {
    return mTimes.load();
}

// Only moves upwards: with 10 stored, 12 raises it and 8 changes nothing. A failed exchange
// reloads current, so the loop also ends when another thread has meanwhile stored an equal or
// higher number.
void mediaprovider::raiseTimes(int value) {
    int current = mTimes.load();
    while (value > current && !mTimes.compare_exchange_weak(current, value)) {
    }
}

// Returns 0 in every case; a failed insert shows only in the log. The table name becomes part of
// the SQL text.
int mediaprovider::insert(const char* table, const MediaInfo& info) {
    Connection& c = conn();
    ForeignWrite announce(*this, c);
    MutexLock lock(c.mutex);
    if (!c.db || !table) return 0;
    if (&c == &mScanner) beforeScannerWriteLocked(c);
    insertLocked(c, table, info);
    noteWriteLocked(c);
    return 0;
}

int mediaprovider::insertAll(const char* table, const std::vector<MediaInfo>& rows) {
    Connection& c = conn();
    ForeignWrite announce(*this, c);
    MutexLock lock(c.mutex);
    if (!c.db || !table) return 0;
    // On the scanner's connection this may open the batch transaction, and then the test below
    // finds autocommit off and starts none.
    if (&c == &mScanner) beforeScannerWriteLocked(c);
    // Inside an open batch the rows share its transaction, and no commit
    // comes between them; outside one they get a transaction of their own.
    bool own =
        sqlite3_get_autocommit(c.db) && execLocked(c, "BEGIN IMMEDIATE;", nullptr, nullptr) == SQLITE_OK;
    // A row that fails is logged by insertLocked and the rest still go in. If BEGIN failed outside
    // a batch, each row commits on its own.
    for (const MediaInfo& info : rows) insertLocked(c, table, info);
    // Only the transaction started here is ended here; an open batch is left to noteWriteLocked.
    if (own) execLocked(c, "COMMIT;", nullptr, nullptr);
    noteWriteLocked(c);
    return 0;
}

void mediaprovider::insertLocked(Connection& c, const char* table, const MediaInfo& info) {
    // The column list, the 22 places and the bind numbers below have to agree. A new column needs
    // a name, a "?" and a bind at the matching position.
    std::string sql =
        std::string("insert into ") + table +
        " (path,name,name_key,title,title_key,artist,artist_key,album,album_key,genre,genre_key,track,"
        "img_path,coverimg_path,add_time,duration,inplay,times,iscue,cuestart,md5,disc_num) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
    sqlite3_stmt* stmt = nullptr;
    // Compares the characters, not the pointers. Only "music" uses the cache, because a slot holds
    // a single text and other tables need a different one.
    bool cached = std::string_view(table) == "music";
    if (cached) {
        stmt = cachedStatement(c, STMT_INSERT_MUSIC, sql.c_str());
    } else if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        VLOGE("sqlite3_exec pErrMsg %s", sqlite3_errmsg(c.db));
        stmt = nullptr;
    }
    if (!stmt) return;
    auto text = [&](int pos, const MediaText& t) {
        if (t)
            sqlite3_bind_text(stmt, pos, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, pos);
    };
    text(1, info.path);
    text(2, info.name);
    text(3, info.name_key);
    text(4, info.title);
    text(5, info.title_key);
    text(6, info.artist);
    text(7, info.artist_key);
    text(8, info.album);
    text(9, info.album_key);
    text(10, info.genre);
    text(11, info.genre_key);
    sqlite3_bind_int(stmt, 12, info.track);
    text(13, info.img_path);
    text(14, info.coverimg_path);
    sqlite3_bind_int(stmt, 15, info.add_time);
    sqlite3_bind_int(stmt, 16, info.duration);
    sqlite3_bind_int(stmt, 17, info.inplay);
    sqlite3_bind_int(stmt, 18, info.times);
    sqlite3_bind_int(stmt, 19, info.iscue);
    sqlite3_bind_int(stmt, 20, info.cuestart);
    text(21, info.md5);
    sqlite3_bind_int(stmt, 22, info.disc_num);
    if (sqlite3_step(stmt) != SQLITE_DONE) VLOGE("sqlite3_exec pErrMsg %s", sqlite3_errmsg(c.db));
    // A cached statement is only reset, as its slot still owns it; a one-off statement is
    // finalized here or it would leak.
    if (cached)
        sqlite3_reset(stmt);
    else
        sqlite3_finalize(stmt);
}

// The -1 says there is no earlier number to keep, so times comes from the row itself. As in
// insert, the result is 0 whatever happens.
int mediaprovider::insertCursorItem(const CursorRow& row) {
    Connection& c = conn();
    ForeignWrite announce(*this, c);
    MutexLock lock(c.mutex);
    if (!c.db) return 0;
    if (&c == &mScanner) beforeScannerWriteLocked(c);
    insertCursorLocked(c, row, -1);
    noteWriteLocked(c);
    return 0;
}

void mediaprovider::insertCursorLocked(Connection& c, const CursorRow& row, int keepTimes) {
    sqlite3_stmt* stmt = cachedStatement(c, STMT_INSERT_CURSOR, kInsertCursorSql);
    if (!stmt) return;
    // By position, not by name: the producers put the 19 pairs in order.
    size_t n = row.size() < 19 ? row.size() : 19;
    // A row with fewer than 19 pairs leaves the other places NULL, since cachedStatement cleared
    // them; pairs beyond the 19th are ignored.
    for (size_t i = 0; i < n; ++i) {
        int pos = static_cast<int>(i) + 1;
        const char* v = row.valueAt(i);
        if (isCursorIntegerPosition(i))
            sqlite3_bind_int(stmt, pos, parseLeadingInt(v));
        else if (v)
            sqlite3_bind_text(stmt, pos, v, -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, pos);
    }
    // Replaces the times bound in the loop, which is allowed until the first step. 0 is a valid
    // number to keep, so only a negative value means none.
    if (keepTimes >= 0) sqlite3_bind_int(stmt, 1, keepTimes);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        VLOGE("********sql=%s,sqlite3_exec pErrMsg =%s", kInsertCursorSql, sqlite3_errmsg(c.db));
    sqlite3_reset(stmt);
}

// Reads the stamps of a folder's files into a map keyed by path. A null folder, a closed
// connection and a failed prepare all give an empty map, the same as a folder without stamps.
std::unordered_map<std::string, mediaprovider::FileStamp> mediaprovider::fileStamps(const char* folder) {
    std::unordered_map<std::string, FileStamp> out;
    if (!folder) return out;
    Connection& c = conn();
    MutexLock lock(c.mutex);
    if (!c.db) return out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(
            c.db,
            "select path,size,mtime,sheet_size,sheet_mtime from music_file where path >= ? and path < ?", -1,
            &stmt, nullptr) != SQLITE_OK)
        return out;
    auto range = folderRange(folder);
    sqlite3_bind_text(stmt, 1, range.first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, range.second.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const char* path = columnText(stmt, 0);
        if (!path) continue;
        // The key is a copy of the path, because the column's text is gone after the next step.
        out[path] = FileStamp{sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2),
                              sqlite3_column_int64(stmt, 3), sqlite3_column_int64(stmt, 4)};
    }
    sqlite3_finalize(stmt);
    return out;
}

namespace {

// The path is bound as SQLITE_STATIC, without a copy, so the entry has to stay alive and unchanged
// until the statement has been stepped. The numbers follow kStampSql's column order.
void bindStamp(sqlite3_stmt* stmt, const AudioFileEntry& e) {
    sqlite3_bind_text(stmt, 1, e.path.data(), static_cast<int>(e.path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 2, e.size);
    sqlite3_bind_int64(stmt, 3, e.mtimeNs);
    sqlite3_bind_int64(stmt, 4, e.sheetSize);
    sqlite3_bind_int64(stmt, 5, e.sheetMtimeNs);
}

constexpr const char* kStampSql =
    "insert or replace into music_file(path,size,mtime,sheet_size,sheet_mtime) values(?,?,?,?,?)";

}  // namespace

// Exact equality, so a file whose time moved backwards counts as changed too. The sheet's size and
// time are compared as well, so an edited sheet is noticed even if the audio file is untouched.
bool mediaprovider::FileStamp::matches(const AudioFileEntry& e) const {
    return size == e.size && mtimeNs == e.mtimeNs && sheetSize == e.sheetSize &&
           sheetMtimeNs == e.sheetMtimeNs;
}

// Stores one file's rows together with its stamp. cueRows, if given, is used instead of row. With
// replace the file's old rows are deleted first, and some of their values carry over to the new
// ones.
void mediaprovider::storeFile(const AudioFileEntry& entry, const CursorRow& row,
                              const std::vector<MediaInfo>* cueRows, bool replace) {
    Connection& c = conn();
    ForeignWrite announce(*this, c);
    MutexLock lock(c.mutex);
    if (!c.db) return;
    if (&c == &mScanner) beforeScannerWriteLocked(c);
    // The delete, the inserts and the stamp share one transaction. Otherwise a stop half-way could
    // leave the old rows gone with no new ones in their place.
    bool own =
        sqlite3_get_autocommit(c.db) && execLocked(c, "BEGIN IMMEDIATE;", nullptr, nullptr) == SQLITE_OK;
    // keepTimes at -1 means no old row was found, because 0 can be a real number.
    int keepTimes = -1, keepInplay = 0, keepAddTime = 0, oldRows = 0;
    if (replace) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(c.db, "select times,inplay,add_time from music where path = ? order by _id",
                               -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, entry.path.data(), static_cast<int>(entry.path.size()), SQLITE_STATIC);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                // The row with the lowest _id supplies the values to keep. The loop still runs to
                // the end, because the number of old rows decides below whether inplay and
                // add_time are restored.
                if (oldRows++ == 0) {
                    keepTimes = intColumn(stmt, 0, 3);
                    keepInplay = intColumn(stmt, 1, 3);
                    keepAddTime = intColumn(stmt, 2, 3);
                }
            }
            sqlite3_finalize(stmt);
        }
        if (sqlite3_prepare_v2(c.db, "delete from music where path = ?", -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, entry.path.data(), static_cast<int>(entry.path.size()), SQLITE_STATIC);
            sqlite3_step(stmt);
            sqlite3_finalize(stmt);
        }
    }
    if (cueRows) {
        // Every track row gets the one kept number: if the first old row had times 7, all new rows
        // get 7. The input is const, so the change is made on a copy.
        for (const MediaInfo& m : *cueRows) {
            if (keepTimes < 0) {
                insertLocked(c, "music", m);
            } else {
                MediaInfo kept = m;
                kept.times = keepTimes;
                insertLocked(c, "music", kept);
            }
        }
    } else {
        insertCursorLocked(c, row, keepTimes);
        // Restored only if the file had exactly one row, since the values of several tracks cannot
        // be matched to one new row. insertCursorLocked does not write add_time, so it needs this
        // update; with both values 0 there is nothing to bring back.
        if (oldRows == 1 && (keepInplay != 0 || keepAddTime != 0)) {
            char sql[128];
            // Refers to the row insertCursorLocked has just added. The mutex keeps other inserts
            // on this connection from changing the last row id in between.
            snprintf(sql, sizeof sql, "update music set inplay=%d,add_time=%d where _id=%lld", keepInplay,
                     keepAddTime, static_cast<long long>(sqlite3_last_insert_rowid(c.db)));
            execLocked(c, sql, nullptr, nullptr);
        }
    }
    // An entry with a negative size gets no stamp.
    if (entry.size >= 0) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(c.db, kStampSql, -1, &stmt, nullptr) == SQLITE_OK) {
            bindStamp(stmt, entry);
            sqlite3_step(stmt);
            sqlite3_finalize(stmt);
        }
    }
    if (own) execLocked(c, "COMMIT;", nullptr, nullptr);
    noteWriteLocked(c);
}

// Works in chunks of 256 and releases the mutex between them: 600 entries take three rounds of
// 256, 256 and 88, and other threads can get in between. The pointed-to entries have to live until
// the call returns.
void mediaprovider::recordStamps(const std::vector<const AudioFileEntry*>& entries) {
    constexpr size_t kPerLock = 256;
    for (size_t first = 0; first < entries.size(); first += kPerLock) {
        Connection& c = conn();
        ForeignWrite announce(*this, c);
        MutexLock lock(c.mutex);
        if (!c.db) return;
        if (&c == &mScanner) beforeScannerWriteLocked(c);
        bool own =
            sqlite3_get_autocommit(c.db) && execLocked(c, "BEGIN IMMEDIATE;", nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(c.db, kStampSql, -1, &stmt, nullptr) == SQLITE_OK) {
            for (size_t i = first; i < std::min(entries.size(), first + kPerLock); ++i) {
                // The same rule as in storeFile: no stamp for a negative size.
                if (entries[i]->size < 0) continue;
                bindStamp(stmt, *entries[i]);
                sqlite3_step(stmt);
                // SQLite refuses new bindings on a stepped statement until it has been reset.
                sqlite3_reset(stmt);
            }
            sqlite3_finalize(stmt);
        }
        if (own) execLocked(c, "COMMIT;", nullptr, nullptr);
        noteWriteLocked(c);
    }
}

// Removes rows and stamps outside the two storage roots, and then the album images that no
// remaining row names.
void mediaprovider::pruneOutsideRoots() {
    std::vector<std::string> keep;
    {
        Connection& c = conn();
        ForeignWrite announce(*this, c);
        MutexLock lock(c.mutex);
        if (!c.db) return;
        if (&c == &mScanner) beforeScannerWriteLocked(c);
        // The bounds work like folderRange: "/data/media/0/a.mp3" stays and "/data/media/10/a.mp3"
        // goes. A row whose path is NULL stays as well, because the condition is then NULL rather
        // than true.
        const char* outside =
            " where not (path >= '/data/media/0/' and path < '/data/media/00')"
            " and not (path >= '/mnt/media_rw/' and path < '/mnt/media_rw0')";
        execLocked(c, (std::string("delete from music") + outside).c_str(), nullptr, nullptr);
        execLocked(c, (std::string("delete from music_file") + outside).c_str(), nullptr, nullptr);
        noteWriteLocked(c);
        // Committed before images are unlinked below, so a later rollback cannot bring back rows
        // whose images are already gone.
        commitLocked(c);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(c.db, "select distinct img_path from music", -1, &stmt, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                if (const char* p = columnText(stmt, 0)) keep.emplace_back(p);
            sqlite3_finalize(stmt);
        }
    }
    // From here on no lock is held, so a large image folder does not block the database.
    std::unordered_set<std::string> named(keep.begin(), keep.end());
    std::string folder = platform::devicePath(kAlbumImageFolder);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // img_path values are compared as device paths, so the name is joined to kAlbumImageFolder
        // and not to the host folder opened above. With flag 0 unlinkat removes files only, and a
        // subfolder stays.
        if (!named.count(std::string(kAlbumImageFolder) + "/" + name)) ::unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

int mediaprovider::updateInPlay(int inplay, int id) {
    char sql[96];
    // An id of 0 or less means the whole table: updateInPlay(0, 0) clears the mark on every row.
    if (id > 0)
        snprintf(sql, sizeof sql, "update music set inplay=%d where _id=%d", inplay, id);
    else
        snprintf(sql, sizeof sql, "update music set inplay=%d", inplay);
    exec(sql);
    return 0;
}

int mediaprovider::updateAddTime(int value, int id) {
    // Here an id of 0 or less changes nothing, unlike in updateInPlay.
    if (id <= 0) return 0;
    char sql[96];
    snprintf(sql, sizeof sql, "update music set add_time=%d where _id=%d", value, id);
    exec(sql);
    return 0;
}

// Covers all depths below the folder, but not a row whose path is the folder itself. The two
// deletes lock separately, so outside a batch each commits on its own.
int mediaprovider::deleteMusicUnder(const char* folder) {
    if (!folder) return 0;
    auto range = folderRange(folder);
    execBound("delete from music where path >= ? and path < ?", {range.first, range.second});
    execBound("delete from music_file where path >= ? and path < ?", {range.first, range.second});
    return 0;
}

// Matches the whole path exactly. Several rows can share one path, as the tracks of a CUE sheet
// do, and all of them go.
int mediaprovider::deleteMusicOnPath(const char* path) {
    if (!path) return 0;
    execBound("delete from music where path = ?", {MediaText(path)});
    return 0;
}

// Inside a batch, as in checkfile, the delete joins the open transaction instead of committing by
// itself. The result is 0 whether or not the row existed.
int mediaprovider::deleteMusicById(int id) {
    char sql[64];
    snprintf(sql, sizeof sql, "delete from music where _id=%d", id);
    Connection& c = conn();
    ForeignWrite announce(*this, c);
    MutexLock lock(c.mutex);
    if (&c == &mScanner) beforeScannerWriteLocked(c);
    execLocked(c, sql, nullptr, nullptr);
    noteWriteLocked(c);
    return 0;
}

// The caller holds c.mutex, and nextRow supplies the place each row is decoded into, which lets
// vectors and arrays share this code. A failed prepare returns 0, the same as no rows.
template <class NextRow>
int mediaprovider::queryRowsLocked(Connection& c, const char* sql, const std::vector<MediaText>& params,
                                   NextRow nextRow) {
    if (!c.db) return 0;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(c.db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        VLOGE("sqlite3_exec error : %s", sql);
        VLOGE("sqlite3_exec pErrMsg : %s", sqlite3_errmsg(c.db));
        return 0;
    }
    bindParams(stmt, params);
    int count = stepRows(c, stmt, nextRow);
    sqlite3_finalize(stmt);
    return count;
}

// Calls nextRow only after a row has arrived, so no empty element is added at the end. An error
// part-way is logged, and the rows decoded so far stay and are counted. The statement is left to
// the caller, because cached ones are reset and others finalized.
template <class NextRow>
int mediaprovider::stepRows(Connection& c, sqlite3_stmt* stmt, NextRow nextRow) {
    int count = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        decodeRow(stmt, nextRow());
        ++count;
    }
    if (rc != SQLITE_DONE) VLOGE("sqlite3_exec pErrMsg : %s", sqlite3_errmsg(c.db));
    return count;
}

int mediaprovider::queryInfosLocked(Connection& c, const char* sql, const std::vector<MediaText>& params,
                                    std::vector<MediaInfo>& out) {
    // The reference is valid only until the vector grows again; decodeRow has finished with it by
    // then.
    return queryRowsLocked(c, sql, params, [&out]() -> MediaInfo& { return out.emplace_back(); });
}

int mediaprovider::queryArrayLocked(Connection& c, const char* sql, const std::vector<MediaText>& params,
                                    ArrayMediaInfo& out) {
    // Each row is decoded in its place in the array: no copy, no move.
    return queryRowsLocked(c, sql, params, [&out]() -> MediaInfo& {
        out.add(MediaInfo{});
        return out[out.size() - 1];
    });
}

// Rows come in the order SQLite finds them, not in the order of ids. An id without a row adds
// nothing, and one repeated within a chunk adds a single row, so the result can be below count.
int mediaprovider::queryMusicByIds(const int32_t* ids, size_t count, ArrayMediaInfo& out) {
    int found = 0;
    out.reserveMore(count);
    for (size_t first = 0; first < count; first += kIdChunk) {
        size_t n = std::min(kIdChunk, count - first);
        // One chunk at a time, so a long fill never holds the scanner off for long.
        Connection& c = conn();
        MutexLock lock(c.mutex);
        // Rows from earlier chunks stay in out and are counted.
        if (!c.db) return found;
        sqlite3_stmt* stmt = cachedStatement(c, STMT_SELECT_BY_IDS, idSelectSql().c_str());
        if (!stmt) return found;
        // Unused places stay NULL, which matches no row.
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int(stmt, static_cast<int>(i) + 1, ids[first + i]);
        found += stepRows(c, stmt, [&out]() -> MediaInfo& {
            out.add(MediaInfo{});
            return out[out.size() - 1];
        });
        // Ends the read. A statement left un-reset would keep its snapshot open and hold back
        // checkpoints of the log.
        sqlite3_reset(stmt);
    }
    return found;
}

// A null condition selects the whole table; otherwise the text goes into the SQL as it is. out is
// replaced only when at least one row is found and otherwise keeps its old content.
int mediaprovider::querymusic(const char* where, std::vector<MediaInfo>& out) {
    std::string sql = "select * from music ";
    if (where) sql += std::string("where ") + where + ";";
    std::vector<MediaInfo> rows;
    Connection& c = conn();
    MutexLock lock(c.mutex);
    int n = queryInfosLocked(c, sql.c_str(), {}, rows);
    if (n > 0) out = std::move(rows);
    return n;
}

int mediaprovider::isMusicExist(const char* path) {
    // The lookup goes by the md5 column, not by path, and the digest is computed before the mutex
    // is taken. The result is the number of matching rows, so it can be above 1.
    std::string md5 = md5OfPath(path);
    Connection& c = conn();
    MutexLock lock(c.mutex);
    if (!c.db) return 0;
    // One indexed lookup per file on a rescan: the rows themselves are not needed.
    sqlite3_stmt* stmt = cachedStatement(c, STMT_EXIST_BY_MD5, "select _id from music where md5 = ?");
    if (!stmt) return 0;
    sqlite3_bind_text(stmt, 1, md5.c_str(), -1, SQLITE_TRANSIENT);
    int count = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++count;
    sqlite3_reset(stmt);
    return count;
}

int mediaprovider::queryFile(const AudioFileEntry& entry) {
    if (!mMain.db) {
        VLOGE("error");
        return 0;
    }
    // Has to leave before the lock below, since isMusicExist takes the connection's mutex itself.
    if (entry.md5.empty()) return isMusicExist(entry.path.c_str()) > 0 ? 1 : 0;
    Connection& c = conn();
    MutexLock lock(c.mutex);
    sqlite3_stmt* stmt = cachedStatement(c, STMT_EXIST_BY_MD5, "select _id from music where md5 = ?");
    if (!stmt) return 0;
    // Bound without a copy: entry outlives the single step, and cachedStatement clears the binding
    // before the next use.
    sqlite3_bind_text(stmt, 1, entry.md5.data(), static_cast<int>(entry.md5.size()), SQLITE_STATIC);
    // One step is enough, because only the presence of a row matters here, not how many there are.
    int found = sqlite3_step(stmt) == SQLITE_ROW ? 1 : 0;
    sqlite3_reset(stmt);
    return found;
}

// known keeps the order of list, one byte per entry, although the lookups run in sorted order. The
// result is the number of entries marked 1.
size_t mediaprovider::markKnownFiles(const AudioFileArray& list, std::vector<uint8_t>& known) {
    constexpr size_t kPerLock = 256;
    known.assign(list.size(), 0);
    // Asked in the index's own order, each index page is read once; in walk
    // order a large library's lookups jump around an index bigger than the
    // page cache and read most pages again and again.
    // Sorting by the first eight characters is enough for that.
    std::vector<std::pair<uint64_t, uint32_t>> order(list.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // The first character goes into the highest byte, so comparing numbers gives the same
        // order as comparing text. A shorter string is filled up with zero bytes: "ab" becomes
        // 0x6162000000000000.
        uint64_t key = 0;
        const std::string& md5 = list[i].md5;
        for (size_t c = 0; c < 8; ++c)
            key = key << 8 | (c < md5.size() ? static_cast<unsigned char>(md5[c]) : 0u);
        order[i] = {key, static_cast<uint32_t>(i)};
    }
    std::sort(order.begin(), order.end());
    size_t count = 0;
    for (size_t first = 0; first < order.size(); first += kPerLock) {
        Connection& c = conn();
        MutexLock lock(c.mutex);
        // Stopping early leaves the remaining entries at 0, so they count as not known.
        if (!c.db) return count;
        sqlite3_stmt* stmt = cachedStatement(c, STMT_EXIST_BY_MD5, "select _id from music where md5 = ?");
        if (!stmt) return count;
        // Done before the chunk's read transaction begins, so that waiting writers get their turn
        // between chunks. It may commit an open batch, and then the test below starts a
        // transaction for the reads.
        if (&c == &mScanner) yieldToForeignWritersLocked(c);
        // One read transaction per chunk: opening one per lookup cost more
        // than the lookup itself.
        bool ownRead = sqlite3_get_autocommit(c.db) && execLocked(c, "BEGIN;", nullptr, nullptr) == SQLITE_OK;
        size_t last = std::min(order.size(), first + kPerLock);
        for (size_t k = first; k < last; ++k) {
            // Leads from the sorted place back to the entry's index in list.
            size_t i = order[k].second;
            const std::string& md5 = list[i].md5;
            if (md5.empty()) continue;  // left to the worker's own check
            sqlite3_bind_text(stmt, 1, md5.data(), static_cast<int>(md5.size()), SQLITE_STATIC);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                known[i] = 1;
                ++count;
            }
            sqlite3_reset(stmt);
        }
        // If a batch transaction was already open, the lookups ran inside it and it stays open.
        if (ownRead) execLocked(c, "COMMIT;", nullptr, nullptr);
    }
    return count;
}

// The tail is raw SQL placed after the table name, such as a where or order by clause; null
// selects every row.
int mediaprovider::queryMusicList(const char* tail, ArrayMediaInfo& out) {
    std::string sql = std::string("select * from music ") + (tail ? tail : "");
    return queryArrayMedia(sql.c_str(), out);
}

// The statement has to return the columns in the music table's order, as "select *" does, because
// decodeRow goes by position.
int mediaprovider::queryArrayMedia(const char* statement, ArrayMediaInfo& out) {
    if (!statement) return 0;
    std::string sql = std::string(statement) + ";";
    Connection& c = conn();
    MutexLock lock(c.mutex);
    return queryArrayLocked(c, sql.c_str(), {}, out);
}

// Needs the same column order as queryArrayMedia, but values arrive as bound parameters, so they
// need no quoting.
int mediaprovider::queryBoundArray(const char* sql, const std::vector<MediaText>& params,
                                   ArrayMediaInfo& out) {
    Connection& c = conn();
    MutexLock lock(c.mutex);
    return queryArrayLocked(c, sql, params, out);
}

void mediaprovider::queryMusicById(MediaInfo& info, int id) {
    char sql[64];
    snprintf(sql, sizeof sql, "select * from music where _id=%d", id);
    std::vector<MediaInfo> rows;
    Connection& c = conn();
    MutexLock lock(c.mutex);
    // If no row has this id, info keeps what it held before.
    if (queryInfosLocked(c, sql, {}, rows) > 0) info = std::move(rows.front());
}

// Keeps each cell as text under its column name, so it also suits statements whose columns differ
// from the music table's. The caller holds c.mutex, and a failed prepare returns 0.
int mediaprovider::queryCursorLocked(Connection& c, const char* sql, const std::vector<MediaText>& params,
                                     Cursor& out) {
    if (!c.db) return 0;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(c.db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        VLOGE("sqlite3_exec error : %s", sql);
        VLOGE("sqlite3_exec pErrMsg : %s", sqlite3_errmsg(c.db));
        return 0;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i])
            sqlite3_bind_text(stmt, static_cast<int>(i) + 1, params[i]->c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, static_cast<int>(i) + 1);
    }
    int count = 0;
    int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        CursorRow row;
        // Inside this loop c is the column number and hides the connection of the same name.
        for (int c = 0; c < columns; ++c) row.putText(sqlite3_column_name(stmt, c), columnText(stmt, c));
        out.add(std::move(row));
        ++count;
    }
    sqlite3_finalize(stmt);
    return count;
}

int mediaprovider::queryBoundCursor(const char* sql, const std::vector<MediaText>& params, Cursor& out) {
    Connection& c = conn();
    MutexLock lock(c.mutex);
    return queryCursorLocked(c, sql, params, out);
}

int mediaprovider::queryCursor(const char* tail, Cursor& out) {
    std::string sql = std::string("select * from music ") + (tail ? tail : "") + ";";
    Connection& c = conn();
    MutexLock lock(c.mutex);
    return queryCursorLocked(c, sql.c_str(), {}, out);
}

int mediaprovider::querySqlCursor(const char* statement, Cursor& out) {
    if (!statement) return 0;
    Connection& c = conn();
    MutexLock lock(c.mutex);
    return queryCursorLocked(c, statement, {}, out);
}

int mediaprovider::getMusicCount() {
    Cursor rows;
    Connection& c = conn();
    MutexLock lock(c.mutex);
    // The alias num is the key read from the row below, so both have to change together. A closed
    // connection gives no row, and the count is then 0.
    queryCursorLocked(c, "select count(_id) as num from music", {}, rows);
    return rows.empty() ? 0 : rows[0].getInt("num");
}

// Appends to out and returns its full size: with 3 ids already in the list and 5 found, the result
// is 8.
int mediaprovider::queryIdList(IntList& out, const char* tail) {
    std::string sql = "select _id from music";
    if (tail) sql += std::string(" ") + tail + ";";
    Cursor rows;
    {
        Connection& c = conn();
        MutexLock lock(c.mutex);
        queryCursorLocked(c, sql.c_str(), {}, rows);
    }
    for (const auto& row : rows) out.add(row.intAt(0));
    return out.size();
}

// Appends every cell, row by row: two rows of two columns, (1,2) and (3,4), add 1, 2, 3, 4. The
// result is the size of out, including what it held before.
int mediaprovider::queryIntList(IntList& out, const char* statement) {
    if (!statement) return out.size();
    std::string sql = std::string(statement) + ";";
    Cursor rows;
    {
        Connection& c = conn();
        MutexLock lock(c.mutex);
        queryCursorLocked(c, sql.c_str(), {}, rows);
    }
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) out.add(row.intAt(i));
    return out.size();
}

int mediaprovider::checkfile(const char* folder, int progress) {
    return checkfile(folder, progress, nullptr);
}

int mediaprovider::checkfile(const char* folder, int progress, const AudioFileArray* walked) {
    return checkfile(folder, progress, walked, false);
}

// Deletes the rows of files under folder that no longer exist. A path in walked counts as present;
// one that is missing there is looked up on disk, unless walkComplete says the list is the whole
// truth. A nonzero progress sends percentages along the way.
int mediaprovider::checkfile(const char* folder, int progress, const AudioFileArray* walked,
                             bool walkComplete) {
    if (!folder) return 0;
    // Without a list there is nothing to be complete, so each path is then checked on disk.
    walkComplete = walkComplete && walked;
    std::unordered_set<std::string_view> present;
    if (walked) {
        present.reserve(walked->size());
        // The set holds views into the entries' own strings, so walked must not change during the
        // call.
        for (const AudioFileEntry& e : *walked) present.insert(e.path);
    }
    struct StoredFile {
        int32_t id;
        int32_t times;
        std::string path;
        bool hasPath;
    };
    std::vector<StoredFile> rows;
    {
        // All rows are copied out first and the mutex is released, because the deletes below lock
        // again for themselves.
        Connection& c = conn();
        MutexLock lock(c.mutex);
        sqlite3_stmt* stmt =
            c.db ? cachedStatement(c, STMT_CHECK_FOLDER,
                                   "select _id,path,times from music where path >= ? and path < ?")
                 : nullptr;
        if (stmt) {
            auto range = folderRange(folder);
            sqlite3_bind_text(stmt, 1, range.first.c_str(), static_cast<int>(range.first.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, range.second.c_str(), static_cast<int>(range.second.size()),
                              SQLITE_TRANSIENT);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const char* path = columnText(stmt, 1);
                rows.push_back(StoredFile{intColumn(stmt, 0, 3), intColumn(stmt, 2, 3), path ? path : "",
                                          path != nullptr});
            }
            sqlite3_reset(stmt);
        }
    }
    size_t total = rows.size();
    int lastSent = 0;
    // Sends the deletes below to the scanner's connection and groups them, instead of one commit
    // per missing row.
    beginBatch();
    // The tracks of a CUE sheet are rows of one file, stored one after another.
    const std::string* lastPath = nullptr;
    bool lastExists = false;
    for (size_t n = 1; n <= total; ++n) {
        const StoredFile& row = rows[n - 1];
        bool exists = false;
        if (row.hasPath) {
            if (!lastPath || *lastPath != row.path) {
                // Worked out once per run of equal paths: a sheet with 12 tracks costs at most one
                // stat.
                lastExists = present.count(row.path) != 0 || (!walkComplete && hostFileExists(row.path));
                // Points into rows, which no longer grows, so the pointer stays good.
                lastPath = &row.path;
            }
            exists = lastExists;
        }
        if (exists) {
            raiseTimes(row.times);
        } else {
            deleteMusicById(row.id);
            // n counts from 1, so rows[n] is the following row. The stamp goes with the last row
            // of a run of equal paths, once per file instead of once per track; testing n == total
            // first avoids reading past the end.
            if (row.hasPath && (n == total || rows[n].path != row.path))
                execBound("delete from music_file where path = ?", {MediaText(row.path)});
        }
        if (progress) {
            // Whole percent, sent only when it rises: with 250 rows, n = 2 gives 0 and sends
            // nothing, n = 3 gives 1. Without rows the loop does not run, so there is no division
            // by zero and no message.
            int value = static_cast<int>(n * 100 / total);
            if (value > lastSent) {
                lastSent = value;
                sendNotify(MEDIA_SCANNER_PROGRESS, value, AUDIENCE_STORAGE_SCAN);
            }
        }
    }
    endBatch();
    std::string cache = platform::devicePath(kAlbumImageFolder);
    struct stat st;
    // Made here even if no row was checked. mkdir creates a single level, so the parent folder has
    // to exist.
    if (::stat(cache.c_str(), &st) != 0) ::mkdir(cache.c_str(), 0777);
    return 0;
}

// ---- hooks ----

void mediaprovider::setHooks(ScanHooks hooks) {
    MutexLock lock(mHookMutex);
    mHooks = std::move(hooks);
}

void mediaprovider::setNotifyTargets(ViewBase* playingView, ViewBase* scannerView) {
    MutexLock lock(mHookMutex);
    // Only the pointers are stored, so the views have to outlive their use as message targets.
    mPlayingView = playingView;
    mScannerView = scannerView;
}

// Sends to the notify hook if one is set, and otherwise posts to a view's message queue, never to
// both. Progress above 100 is cut to 100; other codes pass their argument unchanged.
void mediaprovider::sendNotify(int code, int arg, ScanAudience audience) {
    if (code == MEDIA_SCANNER_PROGRESS && arg > 100) arg = 100;
    std::function<void(int, int, ScanAudience)> hook;
    ViewBase* target;
    {
        MutexLock lock(mHookMutex);
        // Copied under the lock and called after it, so a hook may call back into setHooks or
        // sendNotify without blocking itself, and replacing it during the call does not destroy
        // the running one.
        hook = mHooks.notify;
        // Only the progress of a file scan goes to the scanner view; other codes, and progress of
        // a storage scan, go to the playing view.
        target =
            audience == AUDIENCE_FILE_SCAN && code == MEDIA_SCANNER_PROGRESS ? mScannerView : mPlayingView;
    }
    if (hook)
        hook(code, arg, audience);
    else
        gMessageQueue().postMessage(target, VM_NOTIFY, code, arg);
}

// Does nothing unless a hook is set. The hook is copied under the lock and called outside it, as
// in sendNotify.
void mediaprovider::cpuFreq(int minKHz, int maxKHz) {
    std::function<void(int, int)> hook;
    {
        MutexLock lock(mHookMutex);
        hook = mHooks.setCpuFreq;
    }
    if (hook) hook(minKHz, maxKHz);
}

// Follows the same pattern as cpuFreq, so without a hook the call has no effect.
void mediaprovider::activity() {
    std::function<void()> hook;
    {
        MutexLock lock(mHookMutex);
        hook = mHooks.resetActivity;
    }
    if (hook) hook();
}

}  // namespace velto
