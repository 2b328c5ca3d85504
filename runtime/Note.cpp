#include "runtime/Note.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {
namespace {

constexpr const char* kCreate =
    "create table velto(ID integer primary key autoincrement, name char(32), content char(96))";

bool emptyKey(const char* key) {
    return !key || !*key;
}

// Holds one prepared statement for the length of a scope.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { mRc = sqlite3_prepare_v2(db, sql, -1, &mStmt, nullptr); }
    ~Statement() { sqlite3_finalize(mStmt); }
    bool ok() const { return mRc == SQLITE_OK && mStmt; }
    sqlite3_stmt* get() { return mStmt; }

  private:
    sqlite3_stmt* mStmt = nullptr;
    int mRc;
};

// Holds the connection's own (recursive) mutex, so a write's statements run
// back to back with no other thread's statement on the connection between them.
class ConnectionLock {
  public:
    explicit ConnectionLock(sqlite3* db) : mMutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mMutex); }
    ~ConnectionLock() { sqlite3_mutex_leave(mMutex); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

  private:
    sqlite3_mutex* mMutex;
};

}  // namespace

Note::~Note() {
    close();
}

int Note::open() {
    ::mkdir(platform::devicePath(kDirectory).c_str(), 0775);
    return openPath(platform::devicePath(kDatabase).c_str());
}

int Note::openPath(const char* hostPath) {
    close();
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(hostPath, &db, flags, nullptr) != SQLITE_OK) {
        VLOGE("can't open %s: %s", hostPath, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 0;
    }
    // A writer that meets another connection's lock waits instead of failing.
    sqlite3_busy_timeout(db, 2000);
    mDb = db;
    if (!tableExists(kTable)) {
        char* message = nullptr;
        int rc = sqlite3_exec(mDb, kCreate, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            std::printf("create talbe failed: code:%d message:%s\n", rc, message ? message : "");
            sqlite3_free(message);
            close();
            return 0;
        }
    }
    return 1;
}

void Note::close() {
    if (mDb) sqlite3_close(mDb);
    mDb = nullptr;
}

bool Note::tableExists(const char* table) {
    if (!mDb || !table) return false;
    Statement st(mDb, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' and name = ?");
    if (!st.ok()) return false;
    sqlite3_bind_text(st.get(), 1, table, -1, SQLITE_TRANSIENT);
    return sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_int(st.get(), 0) != 0;
}

int Note::getText(const char* key, char* buffer, size_t size) {
    if (!mDb || emptyKey(key) || !buffer || size == 0) return 0;
    // Highest ID first: the newest of any duplicates left by old files.
    Statement st(mDb, "select content from velto where name = ? order by ID desc limit 1");
    if (!st.ok()) {
        VLOGE("note select failed: %s", sqlite3_errmsg(mDb));
        return 0;
    }
    sqlite3_bind_text(st.get(), 1, key, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return 0;
    const unsigned char* text = sqlite3_column_text(st.get(), 0);
    size_t length = text ? static_cast<size_t>(sqlite3_column_bytes(st.get(), 0)) : 0;
    if (length > size - 1) length = size - 1;
    if (length) std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return 1;
}

int Note::getInt(const char* key, int* out) {
    char text[16] = {};
    if (!getText(key, text, sizeof text)) return 0;
    if (out) *out = std::atoi(text);
    return 1;
}

int Note::setText(const char* key, const char* value) {
    if (!mDb || emptyKey(key)) return 0;
    // One transaction: no reader or crash ever sees the key with no row, and
    // two writers of one key cannot interleave into two rows. All threads
    // share this connection, so the transaction also holds its mutex.
    ConnectionLock hold(mDb);
    if (sqlite3_exec(mDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        VLOGE("note begin failed: %s", sqlite3_errmsg(mDb));
        return 1;
    }
    bool good = false;
    {
        Statement del(mDb, "delete from velto where name = ?");
        Statement ins(mDb, "insert into velto values(NULL, ?, ?)");
        if (del.ok() && ins.ok()) {
            sqlite3_bind_text(del.get(), 1, key, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.get(), 1, key, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.get(), 2, value ? value : "", -1, SQLITE_TRANSIENT);
            good = sqlite3_step(del.get()) == SQLITE_DONE && sqlite3_step(ins.get()) == SQLITE_DONE;
        }
        if (!good) VLOGE("note write of %s failed: %s", key, sqlite3_errmsg(mDb));
    }
    sqlite3_exec(mDb, good ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return 1;
}

int Note::setInt(const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return setText(key, text);
}

}  // namespace velto
