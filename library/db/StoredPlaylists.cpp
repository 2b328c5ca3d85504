/*
 * Runs the playlist statements through mProvider and turns the rows into PlaylistItem or MediaInfo
 * arrays. Texts are bound as parameters, while integer ids are printed into the SQL. Membership
 * links a playlist id to a song's md5, not to its row id, so the member queries join the two
 * tables on md5. The query methods clear their output first.
 */
#include "library/db/StoredPlaylists.h"

#include <cstdio>

#include "library/db/mediaprovider.h"
#include "runtime/Log.h"

namespace velto {

void StoredPlaylists::queryPlaylists(PlaylistItemArray& out, const char* name) {
    out.clear();
    Cursor rows;
    if (name)
        mProvider.queryBoundCursor("select * from playlist where name=?", {MediaText(name)}, rows);
    else
        mProvider.queryBoundCursor("select * from playlist", {}, rows);
    for (const auto& row : rows) {
        PlaylistItem item;
        // Columns are read by position, so the playlist table must keep id, name, remark in this
        // order.
        item.id = row.intAt(0);
        if (row.valueAt(1)) item.name = row.valueAt(1);
        if (row.valueAt(2)) item.remark = row.valueAt(2);
        VLOGV("argc=%d,szColName=%s", static_cast<int>(row.size()), row.nameAt(0));
        out.add(item);
    }
}

void StoredPlaylists::newPlaylist(const char* name) {
    if (!name) return;
    VLOGD("name=%s", name);
    PlaylistItemArray existing;
    queryPlaylists(existing, name);
    // The name is looked up first, so a second call with the same name adds nothing.
    if (!existing.empty()) return;
    mProvider.execBound("insert into playlist (name,remark) values(?,'(null)')", {MediaText(name)});
}

int StoredPlaylists::playlistIdByName(const char* name) {
    PlaylistItemArray found;
    queryPlaylists(found, name);
    return found.empty() ? -1 : found[0].id;
}

void StoredPlaylists::insertToPlaylist(int playlistId, const char* md5, int track) {
    char sql[128];
    snprintf(sql, sizeof sql, "insert into playlistmem (playlist_id,audio_md5,audio_track) values(%d,?,%d)",
             playlistId, track);
    mProvider.execBound(sql, {md5 ? MediaText(md5) : MediaText()});
}

bool StoredPlaylists::insertAllToPlaylist(int playlistId, const ArrayMediaInfo& songs) {
    char sql[128];
    snprintf(sql, sizeof sql, "insert into playlistmem (playlist_id,audio_md5,audio_track) values(%d,?,?)",
             playlistId);
    // One transaction: a cut or a failed write half way through leaves the
    // playlist as it was, never holding part of the group.
    const bool transaction = mProvider.exec("BEGIN IMMEDIATE") == 0;
    // Without a transaction the loop never starts; after that the first failed insert ends it.
    bool ok = transaction;
    for (size_t i = 0; i < songs.size() && ok; ++i) {
        const MediaInfo& song = songs[i];
        // A song without an md5 is stored under the "(null)" marker.
        ok = mProvider.execBound(
                 sql, {MediaText(textOrMarker(song.md5)), MediaText(std::to_string(song.track))}) == 0;
    }
    // Ended only if BEGIN worked, since otherwise a ROLLBACK could hit a transaction opened
    // elsewhere.
    if (transaction) mProvider.exec(ok ? "COMMIT" : "ROLLBACK");
    return ok;
}

namespace {

void appendRows(mediaprovider& provider, const char* sql, const std::vector<MediaText>& params,
                ArrayMediaInfo& out) {
    provider.queryBoundArray(sql, params, out);
}

}  // namespace

void StoredPlaylists::queryPlaylistMember(ArrayMediaInfo& out, int playlistId, const char* md5) {
    out.clear();
    char sql[200];
    // The ?1 names the same parameter as the plain ? before it, so one bound md5 serves both
    // comparisons.
    snprintf(sql, sizeof sql,
             "select music.* from music,playlistmem where playlistmem.playlist_id=%d and music.md5=? and "
             "playlistmem.audio_md5=?1",
             playlistId);
    appendRows(mProvider, sql, {md5 ? MediaText(md5) : MediaText()}, out);
}

void StoredPlaylists::queryPlaylistMusic(ArrayMediaInfo& out, int playlistId) {
    out.clear();
    char sql[200];
    // The join gives one row for each matching pair, so a song added twice is listed twice;
    // without an order by, the order is left to the database.
    snprintf(sql, sizeof sql,
             "select music.* from  music,playlistmem where playlistmem.playlist_id=%d and "
             "music.md5=playlistmem.audio_md5",
             playlistId);
    appendRows(mProvider, sql, {}, out);
}

void StoredPlaylists::queryMusicByPath(ArrayMediaInfo& out, const char* path) {
    out.clear();
    appendRows(mProvider, "select * from music where path = ?", {path ? MediaText(path) : MediaText()}, out);
}

}  // namespace velto
