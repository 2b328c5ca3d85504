#pragma once
// Small named values that survive a restart, in /data/velto/system.db.
//
// One connection, opened in serialised mode, is shared by the main thread
// and the timing tasks; each write is one transaction (delete the key's rows,
// insert the new one), so concurrent writers never leave two rows and a crash
// never leaves the key without one. Files written by older firmware may hold
// duplicate rows: reads take the newest.
#include <cstddef>

#include "runtime/Object.h"

struct sqlite3;

namespace velto {

// Every key the player keeps.
inline constexpr const char* kNoteVolume = "system_volume";
inline constexpr const char* kNoteVolumeLineout = "system_volume_lineout";
inline constexpr const char* kNoteLrBalance = "system_lr_balance";
inline constexpr const char* kNoteDigitalFilter = "system_digital_filter";
inline constexpr const char* kNoteGain = "system_gaingital_filter";
inline constexpr const char* kNoteUsbMode = "system_usb_mode";
inline constexpr const char* kNoteBright = "system_bright";
inline constexpr const char* kNoteSdcard1Cid = "system_sdcard1_cid";
inline constexpr const char* kNoteGapless = "system_gapless";
inline constexpr const char* kNotePlayMode = "system_play_mode";
inline constexpr const char* kNoteBacklightOffTime = "system_backlight_off_time";
inline constexpr const char* kNoteAutoPowerOffTime = "system_auto_power_off_time";
inline constexpr const char* kNoteForcePowerOffTime = "system_force_power_off_time";
inline constexpr const char* kNoteLanguageId = "system_language_id";
inline constexpr const char* kNoteWallpaperId = "system_wallper_id";

class Note : public Object {
  public:
    static constexpr const char* kDirectory = "/data/velto";
    static constexpr const char* kDatabase = "/data/velto/system.db";
    static constexpr const char* kTable = "velto";

    Note() = default;
    ~Note() override;
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

    // 1 when the store is open (the table is created if missing), else 0.
    int open();
    // Opens another file (tests and tools); same rules as open().
    int openPath(const char* hostPath);
    void close();
    bool isOpen() const { return mDb != nullptr; }

    // 1 and the newest row's content, cut to size - 1 bytes; 0 when closed,
    // the key is null or empty, or there is no row.
    int getText(const char* key, char* buffer, size_t size);
    // 1 and the content read with the C atoi rules; 0 and out untouched when missing.
    int getInt(const char* key, int* out);
    // 1 once the write was attempted (store open and key non-empty), else 0.
    int setText(const char* key, const char* value);
    int setInt(const char* key, int value);

    bool tableExists(const char* table);

  private:
    sqlite3* mDb = nullptr;
};

}  // namespace velto
