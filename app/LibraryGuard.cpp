/*
 * Checks a database with SQLite's quick_check and renames it with its side files when the check
 * does not answer "ok". A file that cannot be renamed stays where it is, and the result is then 0
 * as well.
 */
#include "app/LibraryGuard.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {
namespace {

// Keeps the first value only; a non-zero return makes sqlite3_exec stop with SQLITE_ABORT.
int firstColumn(void* out, int columns, char** values, char**) {
    if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
    return 1;  // one row is the verdict
}

bool isSound(const std::string& host) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(host.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it still has to be closed.
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 2000);
    std::string verdict;
    int rc = sqlite3_exec(db, "PRAGMA quick_check;", firstColumn, &verdict, nullptr);
    sqlite3_close(db);
    // SQLITE_ABORT is the callback ending the walk after the first row.
    return (rc == SQLITE_OK || rc == SQLITE_ABORT) && verdict == "ok";
}

}  // namespace

int setAsideCorruptDatabase(const char* devicePath) {
    std::string host = platform::devicePath(devicePath);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return 0;
    if (isSound(host)) return 0;
    std::string aside = host + ".corrupt";
    if (std::rename(host.c_str(), aside.c_str()) != 0) {
        VLOGE("%s is damaged and cannot be moved aside", devicePath);
        return 0;
    }
    // The side files follow the main file, since SQLite could otherwise apply an old log to the
    // new database of the same name.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::string side = host + suffix;
        if (::stat(side.c_str(), &st) == 0) std::rename(side.c_str(), (aside + suffix).c_str());
    }
    VLOGE("%s is not a readable database; kept as %s.corrupt, starting an empty one", devicePath, devicePath);
    return 1;
}

}  // namespace velto
