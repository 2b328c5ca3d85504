/*
 * Derives a run's paths from two environment variables and turns SQL results into rows of text.
 * The variables are read at each call, so nothing is shared between calls. Databases are opened
 * read-only, which keeps a query from creating a missing file or changing what the player left.
 */
#include "tests/app/scenarios/CheckSupport.h"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

namespace scenario {
namespace {

std::string env(const char* name) {
    // getenv returns null for an unset variable, and a string must not be built from null.
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::string rootDir() {
    return env("SCENARIO_ROOT");
}
std::string outDir() {
    return env("SCENARIO_OUT");
}
std::string logFile() {
    return rootDir() + "/data/log/veltoplayer.log";
}

std::string databaseFile(const std::string& name) {
    if (name == "library") return rootDir() + "/data/velto.db";
    if (name == "notes") return rootDir() + "/data/velto/system.db";
    if (name == "settings") return rootDir() + "/data/veltosetting.db";
    return "";
}

bool queryRows(const std::string& db, const std::string& sql, const std::vector<std::string>& params,
               Rows* rows, std::string* error, const char* nullText) {
    rows->clear();
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is owned before the result
    // is looked at.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> h(raw, sqlite3_close);
    if (rc != SQLITE_OK) {
        *error = "cannot open " + db;
        return false;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(h.get());
        return false;
    }
    // Declared after the connection and so destroyed before it: sqlite3_close refuses while a
    // statement is still open.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(st, sqlite3_finalize);
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(st, int(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            // The text is valid only until the next step, so it is copied into the row at once.
            const unsigned char* t = sqlite3_column_text(st, c);
            row.push_back(t ? reinterpret_cast<const char*>(t) : nullText);
        }
        rows->push_back(std::move(row));
    }
    // The loop also ends on an error in mid-result; the rows read so far then stay in the output.
    if (rc != SQLITE_DONE) {
        *error = sqlite3_errmsg(h.get());
        return false;
    }
    return true;
}

}  // namespace scenario
