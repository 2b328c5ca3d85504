/*
 * Keeps player settings and equalizer bands in two SQLite tables, reached through one shared
 * provider. initialize opens the database and must run first; until then statements are refused
 * with SQLITE_MISUSE and reads fall back to defaults. Writes go through execute or a prepared
 * statement, and integer reads go through queryInts, which flattens the result into a list. The
 * volume is a special case: update stores it with an offset that query takes off again, and insert
 * also writes it to a separate file.
 */
#include "device/settings/SettingProvider.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/db/Cursor.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

// The row index becomes the _id in eqdata when initialize fills the table. The SQL there names
// val_0 to val_9, so the band count cannot change without changing those statements too.
const int kEqPresets[kEqPresetCount][kEqBandCount] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // Custom
    {3, 1, 0, -2, -4, -4, -2, 0, 1, 2},  // Classic
    {-2, 0, 2, 4, -2, -2, 0, 0, 4, 4},   // POP
    {0, 8, 8, 4, 0, 0, 0, 0, 2, 2},      // Dance
    {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4},   // Rock
    {1, 1, 4, -2, -2, -4, 0, 0, 3, 6},   // Bass
};

namespace {

constexpr const char* kDatabasePath = "/data/veltosetting.db";
constexpr const char* kVolumePath = "/data/volume";
// Added by update and subtracted by query: volume 42 is stored as 342 and read back as 42.
constexpr int kVolumeOffset = 300;
constexpr int kDefaultVolume = 170;

struct DefaultRow {
    int id;
    int value;
    const char* name;
};

// Inserted as they stand by initialize, so the volume row holds 170 without the offset. The ids
// are the keys that query and update use.
constexpr DefaultRow kDefaultRows[] = {
    {1, 180, "brightness"},     {2, 170, "volume"},
    {3, 0, "playmode"},         {4, 0, "gapless"},
    {5, 0, "eqmode"},           {6, 0, "eqopenOrclose"},
    {7, 0, "playposition"},     {8, 30, "autosleepTime"},
    {9, 0, "languageId"},       {10, 1200, "autopoweroffTime"},
    {11, 0, "scanSdcardState"}, {12, 0, "forcePowerOff"},
    {13, -1, "playlistorder"},  {14, 0, "digitalfilter"},
    {15, 10, "softrlvolume"},   {16, -1, "nowplayingmusic"},
    {17, 0, "delfromstorage"},  {100, 100, "reserve"},
};

// Text that does not start with a number, and NULL, count as 0.
int parseInteger(const char* text) {
    return text ? std::atoi(text) : 0;
}

struct IntCollector {
    std::vector<int> values;
};

// SQLite calls this once per result row, and the values of each row are appended in column order.
// Returning 0 lets the query go on; any other value would abort it.
int collectInts(void* context, int columns, char** values, char** /*names*/) {
    auto* collector = static_cast<IntCollector*>(context);
    if (collector->values.capacity() == 0) collector->values.reserve(100);
    for (int i = 0; i < columns; ++i) collector->values.push_back(parseInteger(values[i]));
    return 0;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut. The longest statement built here, in EqUpdate, stays near 220
// characters even when all eleven numbers take 11 characters each. It is used for numbers only;
// text goes through sqlite3_mprintf or a bound parameter.
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

}  // namespace

SettingProvider& gSettingProvider() {
    // Built on first use, but the database stays closed until initialize is called.
    static SettingProvider provider;
    return provider;
}

SettingProvider::~SettingProvider() {
    close();
}

void SettingProvider::close() {
    if (mDb) sqlite3_close(mDb);
    mDb = nullptr;
}

void SettingProvider::initialize() {
    // A second call while the database is open does nothing; after close it opens the database
    // again.
    if (mDb) return;
    std::string path = platform::devicePath(kDatabasePath);
    if (sqlite3_open(path.c_str(), &mDb) != SQLITE_OK) {
        VLOGE("can't open setting database %s", kDatabasePath);
        // SQLite can hand back a handle even when opening fails, and it has to be closed as well.
        // Clearing mDb then makes later calls take their not-open path.
        if (mDb) sqlite3_close(mDb);
        mDb = nullptr;
        return;
    }
    execute("CREATE TABLE IF NOT EXISTS settings(_id INTEGER PRIMARY KEY,value INTEGER,name TEXT);");
    int probe = -1;
    // The brightness row stands for the whole set: if it is there, no default is inserted, so
    // saved settings survive a restart.
    if (query(SETTING_BRIGHTNESS, &probe) == 0) {
        for (const DefaultRow& row : kDefaultRows) insert(row.id, row.value, row.name);
    }
    execute(
        "CREATE TABLE IF NOT EXISTS eqdata(_id INTEGER PRIMARY KEY,val_0 INTEGER,val_1 INTEGER,val_2 "
        "INTEGER,val_3 INTEGER,val_4 INTEGER,val_5 INTEGER,val_6 INTEGER,val_7 INTEGER,val_8 INTEGER,val_9 "
        "INTEGER);");
    int bands[kEqBandCount];
    // Preset 0 plays the same part for the equalizer table: EqQuery returns 0 when the row is
    // missing, and then all presets are inserted.
    if (EqQuery(0, bands) == 0) {
        for (int id = 0; id < kEqPresetCount; ++id) EqInsert(id, kEqPresets[id]);
    }
}

int SettingProvider::execute(const std::string& sql) {
    if (!mDb) {
        VLOGE("setting database not open: %s", sql.c_str());
        return SQLITE_MISUSE;
    }
    char* error = nullptr;
    int rc = sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) VLOGE("sql %s failed: %s", sql.c_str(), error ? error : sqlite3_errmsg(mDb));
    // SQLite allocates the message, so it is freed here; with no error it is null, which
    // sqlite3_free accepts.
    sqlite3_free(error);
    return rc;
}

// Copies at most capacity values, but count reports how many the query produced and can be larger.
// On failure count is 0 and values is left untouched, so callers preset their own fallback.
int SettingProvider::queryInts(const std::string& sql, int* values, int capacity, int* count) {
    *count = 0;
    if (!mDb) {
        VLOGE("setting database not open: %s", sql.c_str());
        return SQLITE_MISUSE;
    }
    IntCollector collector;
    char* error = nullptr;
    int rc = sqlite3_exec(mDb, sql.c_str(), collectInts, &collector, &error);
    if (rc != SQLITE_OK) {
        VLOGE("sql %s failed: %s", sql.c_str(), error ? error : sqlite3_errmsg(mDb));
        sqlite3_free(error);
        return rc;
    }
    int n = static_cast<int>(collector.values.size());
    for (int i = 0; i < n && i < capacity; ++i) values[i] = collector.values[i];
    *count = n;
    return rc;
}

int SettingProvider::insert(int id, int value, const char* name) {
    // The file gets the plain volume, and so does the row, since insert adds no offset.
    if (id == SETTING_VOLUME) saveVolume(value);
    // %q doubles single quotes, so no name can change the statement.
    char* sql = sqlite3_mprintf("insert into settings values(%d,%d,'%q')", id, value, name ? name : "");
    int rc = execute(sql ? sql : "");
    sqlite3_free(sql);
    return rc;
}

// Changes an existing row only: for an id that is not in the table SQLite still reports success.
// The result is that of the first statement; a failure of the second is just logged.
int SettingProvider::update(int id, int value) {
    if (id == SETTING_VOLUME) value += kVolumeOffset;
    int rc = execute(format("update settings set value=%d where _id=%d", value, id));
    execute("update settings set value=100 where _id=100");
    return rc;
}

int SettingProvider::updateSDcard(int value, const char* name, int id) {
    if (!mDb) {
        VLOGE("setting database not open: updateSDcard %d", id);
        return SQLITE_MISUSE;
    }
    sqlite3_stmt* statement = nullptr;
    int rc =
        sqlite3_prepare_v2(mDb, "update settings set value=?,name=? where _id=?", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int(statement, 1, value);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the name need not outlive the call.
        sqlite3_bind_text(statement, 2, name ? name : "", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 3, id);
        rc = sqlite3_step(statement);
        // SQLITE_DONE is how a finished update reports success; it becomes SQLITE_OK so that
        // callers can test for one value, as with execute.
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) VLOGE("updateSDcard %d failed: %s", id, sqlite3_errmsg(mDb));
    sqlite3_finalize(statement);
    return rc;
}

// Returns 1 when the row was found and 0 otherwise. Without a row, out gets -1, or the default for
// the volume. out may be null to test only for presence.
int SettingProvider::query(int id, int* out) {
    int first = -1;
    int count = 0;
    queryInts(format("select value from settings where _id=%d", id), &first, 1, &count);
    int read = count > 0 ? 1 : 0;
    if (id == SETTING_VOLUME) {
        // A stored 300 decodes to 0 and is kept. The initial 170 gives -130, which is replaced by
        // 170.
        int volume = read ? first - kVolumeOffset : -1;
        // The default row holds the raw volume, so it decodes below zero.
        if (!read || volume < 0) volume = kDefaultVolume;
        if (out) *out = volume;
    } else if (out) {
        *out = read ? first : -1;
    }
    return read;
}

int SettingProvider::queryCursor(int id, Cursor* cursor) {
    std::string sql = format("select * from settings where _id=%d ", id);
    if (!mDb || !cursor) {
        VLOGE("setting database not open: %s", sql.c_str());
        return SQLITE_MISUSE;
    }
    char* error = nullptr;
    // Each row becomes a CursorRow keyed by column name. Rows are added to what the caller passed
    // in, as the cursor is not emptied here.
    int rc = sqlite3_exec(
        mDb, sql.c_str(),
        [](void* context, int columns, char** values, char** names) {
            CursorRow row;
            for (int i = 0; i < columns; ++i) row.putText(names[i], values[i]);
            static_cast<Cursor*>(context)->add(std::move(row));
            return 0;
        },
        cursor, &error);
    if (rc != SQLITE_OK) VLOGE("sql %s failed: %s", sql.c_str(), error ? error : sqlite3_errmsg(mDb));
    sqlite3_free(error);
    return rc;
}

// out must have room for kEqBandCount values and is always filled: with the stored bands if all
// were read, otherwise with zeros. The return value tells a missing row from a preset whose bands
// are all 0.
int SettingProvider::EqQuery(int id, int* out) {
    int values[kEqBandCount] = {};
    int count = 0;
    queryInts(
        format("select val_0,val_1,val_2,val_3,val_4,val_5,val_6,val_7,val_8,val_9 from eqdata where _id=%d",
               id),
        values, kEqBandCount, &count);
    bool complete = count >= kEqBandCount;
    for (int i = 0; i < kEqBandCount; ++i) out[i] = complete ? values[i] : 0;
    return complete ? kEqBandCount : 0;
}

int SettingProvider::EqInsert(int id, const int* v) {
    return execute(format("insert into eqdata values(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d)", id, v[0], v[1], v[2],
                          v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
}

int SettingProvider::EqUpdate(int id, const int* v) {
    return execute(format(
        "update eqdata set val_0=%d,val_1=%d,val_2=%d,val_3=%d,val_4=%d,val_5=%d,val_6=%d,val_7=%d,val_8=%d,"
        "val_9=%d where _id=%d",
        v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], id));
}

void SettingProvider::saveVolume(int volume) {
    std::string path = platform::devicePath(kVolumePath);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    // The record is always 10 bytes, padded with NULs: volume 170 is written as "170." followed by
    // six zero bytes.
    char record[10] = {};
    std::snprintf(record, sizeof record, "%d.", volume);
    std::fwrite(record, 1, sizeof record, file);
    std::fclose(file);
}

}  // namespace velto
