#pragma once
// The small settings database: numbered integer rows and the ten-band
// equaliser curves. Most rows are only created with their defaults; the
// player reads and writes the equaliser rows, the last playing track (7)
// and the now-playing order (13).
#include <string>

#include "runtime/Object.h"

struct sqlite3;

namespace velto {

class Cursor;

constexpr int kEqBandCount = 10;
constexpr int kEqPresetCount = 6;

// The built-in presets, shared with the equaliser screen's reset button.
extern const int kEqPresets[kEqPresetCount][kEqBandCount];

enum SettingId {
    SETTING_BRIGHTNESS = 1,
    SETTING_VOLUME = 2,
    SETTING_PLAYMODE = 3,
    SETTING_GAPLESS = 4,
    SETTING_EQMODE = 5,
    SETTING_EQ_OPEN = 6,
    SETTING_PLAYPOSITION = 7,
    SETTING_PLAYLIST_ORDER = 13,
    SETTING_RESERVE = 100,
};

class SettingProvider : public Object {
  public:
    SettingProvider() = default;
    ~SettingProvider() override;
    SettingProvider(const SettingProvider&) = delete;
    SettingProvider& operator=(const SettingProvider&) = delete;

    void initialize();
    bool isOpen() const { return mDb != nullptr; }

    int insert(int id, int value, const char* name);
    int update(int id, int value);
    int updateSDcard(int value, const char* name, int id);
    int query(int id, int* out);
    // Appends every row of the setting as (_id, value, name) to the cursor.
    int queryCursor(int id, Cursor* cursor);
    int EqQuery(int id, int* out);
    int EqInsert(int id, const int* values);
    int EqUpdate(int id, const int* values);
    void saveVolume(int volume);

    // Closes the handle; the process-wide store never does, tests do.
    void close();

  private:
    int execute(const std::string& sql);
    int queryInts(const std::string& sql, int* values, int capacity, int* count);

    sqlite3* mDb = nullptr;
};

// The process-wide store, created empty before main runs.
SettingProvider& gSettingProvider();

}  // namespace velto
