// Keeping the now-playing list across power cycles: the inplay column of the
// library, the saved position in add_time, settings 7 and 13.
#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "device/settings/SettingProvider.h"
#include "library/db/SqlText.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "playback/PlaylistInternal.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/Log.h"
#include "runtime/Note.h"

namespace velto {

namespace {

bool fileExists(const MediaText& path) {
    struct stat st;
    return path && ::stat(platform::devicePath(*path).c_str(), &st) == 0;
}

std::string identityKey(const std::string& md5, int track) {
    return md5 + '#' + std::to_string(track);
}

int collectIdentity(void* context, int columns, char** values, char**) {
    if (columns < 3 || !values[0] || !values[1]) return 0;
    auto* map = static_cast<std::unordered_map<std::string, int>*>(context);
    map->emplace(identityKey(values[1], values[2] ? std::atoi(values[2]) : 0), std::atoi(values[0]));
    return 0;
}

const char* orderColumn(int criterion) {
    switch (criterion) {
        case 0:
            return "title_key";
        case 1:
            return "album_key";
        case 2:
            return "artist_key";
        case 3:
            return "times";
        default:
            return nullptr;
    }
}

}  // namespace

bool Playlist::readNoteInt(const char* key, int* value) {
    return mNote && mNote->getInt(key, value) == 1;
}

void Playlist::storeNoteInt(const char* key, int value) {
    if (mNote) mNote->setInt(key, value);
}

bool Playlist::isLoaded() {
    return mLoaded.load();
}

bool Playlist::hasBootMusic() {
    MutexLock lock(mLock);
    return mBootMusic;
}

void Playlist::savePlayintList() {
    mLoaded = true;
    mProvider->stopMediaScanner();

    // A rescan may have renumbered the rows: find each item again by its
    // file and track, so the list and the resume point land on the right rows.
    std::unordered_map<std::string, int> identity;
    mProvider->exec("select _id,md5,track from music", collectIdentity, &identity);

    std::vector<int> ids;
    MediaInfo current;
    bool hasCurrent = false;
    int criterion;
    {
        MutexLock lock(mLock);
        for (MediaInfo& item : mItems) {
            if (!item.md5) continue;
            auto found = identity.find(identityKey(*item.md5, item.track));
            item.id = found == identity.end() ? -1 : found->second;
        }
        ids.reserve(mItems.size());
        for (const MediaInfo& item : mItems) ids.push_back(item.id);
        if (mCurrent >= 0 && mCurrent < static_cast<int>(mItems.size())) {
            current = mItems[static_cast<size_t>(mCurrent)];
            hasCurrent = true;
        }
        criterion = mSortCriterion;
    }
    int position = -1;
    if (hasCurrent && mPlayer && (mPlayer->isPlaying() || isPaused()))
        position = mPlayer->getCurrentPosition();

    // All or nothing: a power cut half way must not leave a list that is
    // neither the old one nor the new one.
    bool transaction = mProvider->exec("BEGIN IMMEDIATE") == 0;
    if (!transaction) VLOGW("savePlayintList: no transaction of its own");
    // Every item keeps its own position, whatever share of the library the
    // list holds: a sorted list must come back in the order the user saw,
    // ties included, and no key in the table can tell that order again.
    storePositions(ids);
    if (hasCurrent && position >= 0 && current.id > 0) mProvider->updateAddTime(position, current.id);
    if (transaction && mProvider->exec("COMMIT") != 0) {
        VLOGE("savePlayintList: commit failed");
        mProvider->exec("ROLLBACK");
    }

    if (hasCurrent)
        mSettings->updateSDcard(current.id, current.md5 ? current.md5->c_str() : "", SETTING_PLAYPOSITION);
    mSettings->update(SETTING_PLAYLIST_ORDER, criterion);
}

void Playlist::storePositions(const std::vector<int>& ids) {
    // One statement per row costs about a second for a list of the whole
    // library at power-off; positions go into a scratch table in long
    // inserts and reach the library in one update, which also clears the
    // rows outside the list.
    mProvider->exec(
        "create temp table if not exists playlist_position(id INTEGER PRIMARY KEY, position INTEGER)");
    mProvider->exec("delete from temp.playlist_position");
    constexpr size_t kChunk = 500;
    std::string values;
    size_t pending = 0;
    auto flush = [&] {
        if (pending == 0) return;
        std::string sql = "insert or ignore into temp.playlist_position(id,position) values" + values;
        mProvider->exec(sql.c_str());
        values.clear();
        pending = 0;
    };
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] <= 0) continue;
        values += pending ? ",(" : "(";
        values += std::to_string(ids[i]) + ',' + std::to_string(i + 1) + ')';
        if (++pending == kChunk) flush();
    }
    flush();
    // One pass over the table: every row is rewritten once, in the list or not.
    mProvider->exec(
        "update music set inplay=coalesce((select position from temp.playlist_position where "
        "id=music._id),0)");
    mProvider->exec("drop table temp.playlist_position");
}

void Playlist::BootMusicInit() {
    Cursor setting;
    mSettings->queryCursor(SETTING_PLAYPOSITION, &setting);
    if (setting.empty()) return;
    const char* md5 = setting[0].getText("name");
    int id = setting[0].getInt("value");
    std::string tail = std::string("where") + " md5='" + sqlQuoteDoubled(md5 ? md5 : "") +
                       "' and _id=" + std::to_string(id) + " ";
    ArrayMediaInfo rows;
    mProvider->queryMusicList(tail.c_str(), rows);
    if (rows.empty() || !fileExists(rows[0].path)) return;
    MutexLock lock(mLock);
    mBootInfo = rows[0];
    mBootMusic = true;
}

void Playlist::cursorInit() {
    FillGuard fill(*this);
    int order = -1;
    mSettings->query(SETTING_PLAYLIST_ORDER, &order);
    const char* column = orderColumn(order);
    // Positions first; the criterion only orders what older saves marked
    // alike (every row 1).
    std::string tail = column ? std::string("where inplay>0 order by inplay,") + column + " "
                              : std::string("where inplay>0 order by inplay");
    ArrayMediaInfo rows;
    mProvider->queryMusicList(tail.c_str(), rows);

    Cursor setting;
    mSettings->queryCursor(SETTING_PLAYPOSITION, &setting);
    std::string savedMd5;
    int savedId = 0;
    if (!setting.empty()) {
        const char* md5 = setting[0].getText("name");
        savedMd5 = md5 ? md5 : "";
        savedId = setting[0].getInt("value");
    }

    std::vector<MediaInfo> present;
    present.reserve(rows.size());
    for (MediaInfo& row : rows) {
        if (mAbort.load()) break;
        if (row.inplay > 0 && fileExists(row.path)) present.push_back(std::move(row));
    }
    {
        MutexLock lock(mLock);
        if (mIndex->dirty) rebuildIndexLocked();
        mItems.reserve(mItems.size() + present.size());
        for (const MediaInfo& row : present) {
            if (mAbort.load()) break;
            appendLocked(row);
        }
        for (size_t i = 0; i < mItems.size(); ++i) {
            if (mItems[i].id == savedId && mItems[i].md5 && *mItems[i].md5 == savedMd5) {
                mCurrent = static_cast<int>(i);
                break;
            }
        }
        if (column) mSortCriterion = order;
        mBootMusic = false;
    }
    mLoaded = true;
}

void Playlist::startRestore() {
    mRestoreThread.start([this] {
        Thread::setCurrentName("playlist restore");
        cursorInit();
    });
}

void Playlist::waitRestore() {
    if (mRestoreThread.isStarted()) mRestoreThread.join();
}

}  // namespace velto
