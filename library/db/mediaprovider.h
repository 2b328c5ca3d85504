#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/db/ArrayMediaInfo.h"
#include "library/db/Cursor.h"
#include "library/db/MediaInfo.h"
#include "runtime/Mutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velto {

class ViewBase;
struct AudioFileEntry;
class AudioFileArray;
struct ScanState;

// Notification codes the scanner posts in VM_NOTIFY (p1 = code, p2 = argument).
enum MediaScannerCode {
    MEDIA_SCANNER_START = 14,
    MEDIA_SCANNER_END = 15,
    MEDIA_SCANNER_PROGRESS = 26,
    MEDIA_FILE_SCANNER_END = 28,
    MEDIA_FILE_SCANNER_START = 29,
};

// Who a notification is for: the now-playing screen follows storage scans,
// the scanner screen follows folder scans and imports.
enum ScanAudience { AUDIENCE_STORAGE_SCAN = 0, AUDIENCE_FILE_SCAN = 1 };

// What the scanner needs from the layers beside it. The application wires
// these to the device manager and the power manager; a default-constructed
// set posts notifications to the message queue and touches no hardware.
struct ScanHooks {
    std::function<void(int code, int arg, ScanAudience audience)> notify;
    std::function<void(int minKHz, int maxKHz)> setCpuFreq;
    std::function<void()> resetActivity;  // scanning counts as user activity
};

// The one owner of the library database connection, its mutex and the
// scanner's threads and flags. Every statement runs under mMutex.
class mediaprovider : public Object {
  public:
    using RowCallback = int (*)(void* context, int columns, char** values, char** names);

    static constexpr const char* kDatabasePath = "/data/velto.db";
    static constexpr const char* kScratchDatabasePath = "/data/velto-ex.db";
    static constexpr const char* kAlbumImageFolder = "/data/.album_img";
    static constexpr const char* kMusicTableCreate =
        "CREATE TABLE IF NOT EXISTS music(_id INTEGER PRIMARY KEY autoincrement,path TEXT,name TEXT,name_key "
        "TEXT,title TEXT,title_key TEXT,artist TEXT,artist_key TEXT,album TEXT,album_key TEXT,genre "
        "TEXT,genre_key TEXT,track INTEGER,img_path TEXT,coverimg_path TEXT,add_time INTEGER,duration "
        "INTEGER,inplay INTEGER,times INTEGER,iscue INTEGER,cuestart INTEGER,md5 TEXT,disc_num INTEGER);";
    static constexpr const char* kPlaylistTableCreate =
        "CREATE TABLE IF NOT EXISTS playlist(\t\t_id INTEGER PRIMARY KEY autoincrement,\t\tname "
        "TEXT,\t\tremark "
        "TEXT\t\t);";
    static constexpr const char* kPlaylistMemTableCreate =
        "CREATE TABLE IF NOT EXISTS playlistmem(\t_id INTEGER PRIMARY KEY autoincrement,\tplaylist_id "
        "INTEGER,\taudio_md5 TEXT,\taudio_track INTEGER\t);";

    // Size and modification time of each file the library holds rows of,
    // so a rescan re-reads only the files that changed. A table of its own:
    // the music table keeps its columns.
    static constexpr const char* kFileStatTableCreate =
        "CREATE TABLE IF NOT EXISTS music_file(path TEXT PRIMARY KEY,size INTEGER,mtime INTEGER,sheet_size "
        "INTEGER,sheet_mtime INTEGER);";

    // Rows of one batch of scanner writes are committed together: each
    // commit is a file-system sync, and eight workers inserting one row per
    // commit spend most of their time waiting for it.
    static constexpr int kBatchRows = 128;
    static constexpr uint32_t kBatchMaxAgeMs = 500;

    // The device path of the database; tests give each provider its own.
    explicit mediaprovider(std::string databasePath = kDatabasePath);
    ~mediaprovider() override;
    mediaprovider(const mediaprovider&) = delete;
    mediaprovider& operator=(const mediaprovider&) = delete;

    // ---- database ----
    void initialize();
    // Checkpoints and closes the connection, so the database is one file
    // again. Only for a clean shutdown: later operations find no connection.
    void shutdown();
    bool isOpen() const { return mMain.db != nullptr; }

    // Runs one statement (locked); the callback must not call the provider.
    int exec(const char* sql, RowCallback callback = nullptr, void* context = nullptr);
    // The same for statements whose texts are bound as parameters 1..n.
    int execBound(const char* sql, const std::vector<MediaText>& params);
    // Bound select of whole music rows, decoded by position (locked).
    int queryBoundArray(const char* sql, const std::vector<MediaText>& params, ArrayMediaInfo& out);
    // Bound query whose rows come back as a Cursor (locked).
    int queryBoundCursor(const char* sql, const std::vector<MediaText>& params, Cursor& out);

    void clearCacheFile();
    void loadMaxTimes();  // caller holds mutex()
    int insert(const char* table, const MediaInfo& info);
    // Rows that belong together (the tracks of one CUE sheet) in one
    // transaction: a crash leaves all of them or none (locked).
    int insertAll(const char* table, const std::vector<MediaInfo>& rows);
    int insertCursorItem(const CursorRow& row);
    int updateInPlay(int inplay, int id);
    int updateAddTime(int value, int id);
    int deleteMusicUnder(const char* folder);
    int deleteMusicOnPath(const char* path);
    int deleteMusicById(int id);
    int querymusic(const char* where, std::vector<MediaInfo>& out);
    int isMusicExist(const char* path);
    int queryFile(const AudioFileEntry& entry);
    int queryMusicList(const char* tail, ArrayMediaInfo& out);
    // Whole rows of the given ids, in the table's order (ids not found give
    // nothing), read kIdChunk ids per statement with one prepared select.
    int queryMusicByIds(const int32_t* ids, size_t count, ArrayMediaInfo& out);
    static constexpr size_t kIdChunk = 500;
    int queryArrayMedia(const char* statement, ArrayMediaInfo& out);
    void queryMusicById(MediaInfo& info, int id);
    int queryCursor(const char* tail, Cursor& out);
    int querySqlCursor(const char* statement, Cursor& out);
    int getMusicCount();
    int queryIdList(IntList& out, const char* tail);
    int queryIntList(IntList& out, const char* statement);
    int checkfile(const char* folder, int progress);
    // The same, where the files of a walk just made count as present
    // without asking the file system again; other rows are checked one by one.
    int checkfile(const char* folder, int progress, const AudioFileArray* walked);
    // With a walk that went through the whole folder, a row counts as
    // present only when the walk took its file: the result is the walk's
    // files, as if the rows had been dropped and rebuilt.
    int checkfile(const char* folder, int progress, const AudioFileArray* walked, bool walkComplete);
    // Sets known[i] for each entry the table already holds (one indexed
    // select each, a few hundred per lock); returns how many are known.
    size_t markKnownFiles(const AudioFileArray& list, std::vector<uint8_t>& known);

    // Size and modification time of a file as the library recorded them.
    struct FileStamp {
        int64_t size = -1;
        int64_t mtimeNs = 0;
        int64_t sheetSize = -1;
        int64_t sheetMtimeNs = 0;
        bool matches(const AudioFileEntry& e) const;
    };
    // The recorded stamps of the files under a folder, by path (locked).
    std::unordered_map<std::string, FileStamp> fileStamps(const char* folder);
    // Stores the rows just read for one file (its CursorRow, or its CUE
    // tracks when cueRows is given) with the walk's stamp, in one
    // transaction. With replace the file's old rows go in that transaction
    // too, and their insertion number (and, for a single row, its
    // now-playing position and saved time) pass to the new rows, so a cut
    // at any moment leaves the old rows or the new ones (locked).
    void storeFile(const AudioFileEntry& entry, const CursorRow& row, const std::vector<MediaInfo>* cueRows,
                   bool replace);
    // Records the walk's stamps of files whose rows are kept as they are.
    void recordStamps(const std::vector<const AudioFileEntry*>& entries);
    // Rows outside the two storage roots, and cached pictures no row names
    // any more: what a full rescan leaves out (locked).
    void pruneOutsideRoots();

    // The insertion counter: read-and-increment is one atomic step.
    int takeTimes();
    // Raises the counter to at least value.
    void raiseTimes(int value);
    int peekTimes();
    // The mutex of the connection the calling thread uses.
    Mutex& mutex() { return conn().mutex; }

    // While one lives, the calling thread is one of the scanner's: its
    // statements go to the scanner's own connection, whose batches then
    // never swallow another writer's statements (the UI's, the play list's,
    // a power-off save) into a transaction they do not own.
    class ScannerThread {
      public:
        ScannerThread();
        ~ScannerThread();
        ScannerThread(const ScannerThread&) = delete;
        ScannerThread& operator=(const ScannerThread&) = delete;
    };

    // Scanner writes between beginBatch and endBatch share transactions
    // (nested batches of overlapping scans count up) on the scanner's own
    // connection; the calling thread counts as a scanner thread meanwhile.
    // Commits happen every kBatchRows writes, when a batch is older than
    // kBatchMaxAgeMs, whenever another writer waits, and at the end, so a
    // crash loses at most the last few rows, which the next scan adds again.
    void beginBatch();
    void endBatch();
    void setBatching(bool on) { mBatchingEnabled = on; }
    // Commits an open batch that has waited kBatchMaxAgeMs (scan loops call it).
    void flushBatchIfDue();
    // Journal mode for measurements ("WAL", "DELETE"); call after initialize.
    int setJournalMode(const char* mode, const char* synchronous);

    // ---- scanner (library/scan) ----
    void startVolumeScan(const char* root);
    void startFileScan(const char* folder);
    void startM3uImport(const char* path);
    void stopMediaScanner();
    void setFileScanStop(int stop);
    int isFileScanIdle() const { return mFileScanStopped.load() ? 1 : 0; }
    void filemediascanner(const char* folder, bool recursive);

    // Runs on the caller's thread; the threads above call these.
    void VolumeScannerRunnig(const char* root);
    void mediascanner(const char* root);
    void m3ufilemediascanner(const char* path);
    // Waits until every scan, folder scan and import started so far has
    // ended (tools and tests; the UI thread never waits for a scan).
    void waitForScans();

    bool isStopped() const { return mStopped.load(); }
    // Audio files the storage scans' walks found since the last reset.
    size_t walkedFiles() const { return mWalkedFiles.load(); }
    void resetWalkedFiles() { mWalkedFiles = 0; }
    bool isM3uRunning() const { return mM3uRunning.load(); }
    void setM3uRunning(bool on) { mM3uRunning = on; }
    void setBrowserScan(bool on) { mBrowserScan = on; }
    bool isBrowserScan() const { return mBrowserScan.load(); }

    void setHooks(ScanHooks hooks);
    void setNotifyTargets(ViewBase* playingView, ViewBase* scannerView);
    void sendNotify(int code, int arg, ScanAudience audience);
    void cpuFreq(int minKHz, int maxKHz);
    void activity();

    // The eight workers' shared list (public for the worker routine).
    bool takeEntry(size_t& index);

    // Steps 2 to 5 of a folder scan, without the storage data step and the
    // pause, which an m3u import runs once for all its folders.
    void scanFolderFiles(const char* folder, bool recursive);

  private:
    friend struct ScanState;
    enum {
        STMT_EXIST_BY_MD5,
        STMT_INSERT_CURSOR,
        STMT_INSERT_MUSIC,
        STMT_SELECT_BY_IDS,
        STMT_CHECK_FOLDER,
        STMT_COUNT
    };
    struct Connection {
        sqlite3* db = nullptr;
        Mutex mutex;
        sqlite3_stmt* statements[STMT_COUNT] = {};
    };
    // The scanner's connection on scanner threads, the shared one elsewhere.
    Connection& conn();
    bool openConnection(Connection& c, int busyMs);
    void closeConnection(Connection& c);
    // A writer on the shared connection announces itself, so that an open
    // scanner batch commits and lets it in instead of holding the write lock.
    class ForeignWrite {
      public:
        ForeignWrite(mediaprovider& p, const Connection& c);
        ~ForeignWrite();
        ForeignWrite(const ForeignWrite&) = delete;
        ForeignWrite& operator=(const ForeignWrite&) = delete;

      private:
        mediaprovider& mProvider;
        bool mCounted;
    };
    // Scanner side, with the scanner connection's mutex held.
    void beforeScannerWriteLocked(Connection& c);
    void yieldToForeignWritersLocked(Connection& c);
    void volumeScan(const char* root, unsigned stopGeneration);
    void scanRoot(const char* root, unsigned stopGeneration);
    void addInformationRounter();
    void insertLocked(Connection& c, const char* table, const MediaInfo& info);
    // keepTimes >= 0 replaces the row's own insertion number.
    void insertCursorLocked(Connection& c, const CursorRow& row, int keepTimes);
    int execLocked(Connection& c, const char* sql, RowCallback callback, void* context);
    int stepBound(sqlite3_stmt* stmt, const std::vector<MediaText>& params);
    sqlite3_stmt* cachedStatement(Connection& c, int slot, const char* sql);
    int queryInfosLocked(Connection& c, const char* sql, const std::vector<MediaText>& params,
                         std::vector<MediaInfo>& out);
    int queryArrayLocked(Connection& c, const char* sql, const std::vector<MediaText>& params,
                         ArrayMediaInfo& out);
    template <class NextRow>
    int queryRowsLocked(Connection& c, const char* sql, const std::vector<MediaText>& params,
                        NextRow nextRow);
    template <class NextRow>
    int stepRows(Connection& c, sqlite3_stmt* stmt, NextRow nextRow);
    int queryCursorLocked(Connection& c, const char* sql, const std::vector<MediaText>& params, Cursor& out);
    void noteWriteLocked(Connection& c);
    void commitLocked(Connection& c);

    std::string mDatabasePath;
    Connection mMain;
    Connection mScanner;
    // Kept apart from the mutexes: eight workers take a number per file, and
    // waiting behind a commit for it would serialise them.
    std::atomic<int> mTimes{0};

    std::atomic<int> mForeignWriters{0};
    std::mutex mForeignMutex;
    std::condition_variable mForeignDone;

    // Batch state of the scanner connection, under mScanner.mutex.
    bool mBatchingEnabled = true;
    int mBatchDepth = 0;
    int mBatchPending = 0;
    uint32_t mBatchStartedMs = 0;

    // Scanner flags: plain flags written by the UI thread, read by loops.
    std::atomic<bool> mStopped{true};
    std::atomic<unsigned> mStopGeneration{0};  // counts stop requests
    std::atomic<size_t> mWalkedFiles{0};
    std::atomic<bool> mFileScanStopped{true};
    std::atomic<bool> mM3uRunning{false};
    std::atomic<bool> mBrowserScan{false};

    Mutex mHookMutex;
    ScanHooks mHooks;
    ViewBase* mPlayingView = nullptr;
    ViewBase* mScannerView = nullptr;

    std::unique_ptr<ScanState> mScan;
};

// The process-wide provider (created on first use, never destroyed).
mediaprovider& gMediaProvider();

}  // namespace velto
