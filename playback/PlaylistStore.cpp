// Stored playlists on behalf of the screens. The statements the m3u import
// shares live with the library (StoredPlaylists); the rest are here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "library/db/StoredPlaylists.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"

namespace velto {

namespace {

// The playlist's name becomes a file name: it must not climb out of the
// export folder or name a folder of its own.
std::string exportFileName(const char* name) {
    // "a/b" becomes "a_b.m3u", and ".." becomes "_...m3u".
    std::string file = name ? name : "";
    for (char& c : file)
        if (c == '/' || c == '\0') c = '_';
    if (file.empty() || file == "." || file == "..") file = "_" + file;
    return file + ".m3u";
}

// Creates the folder and every missing parent, mode 0777.
bool makeFolders(const std::string& hostFolder) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts one past the previous slash, so the leading one never yields an empty
        // folder name. "/a/b" creates "/a" and then, when no slash is left, the whole path. A
        // folder that already exists is no error.
        pos = hostFolder.find('/', pos + 1);
        partial = hostFolder.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

void Playlist::queryPlaylists(PlaylistItemArray& array, const char* name) {
    StoredPlaylists(*mProvider).queryPlaylists(array, name);
}

void Playlist::newPlaylist(const char* name) {
    StoredPlaylists(*mProvider).newPlaylist(name);
}

void Playlist::genPlaylistName(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    PlaylistItemArray found;
    // Takes the lowest free number: with Playlist1 and Playlist2 stored, the buffer ends up
    // holding "Playlist3".
    for (int n = 1;; ++n) {
        std::snprintf(buffer, size, "Playlist%d", n);
        queryPlaylists(found, buffer);
        VLOGD("i=%d,%s", n, buffer);
        if (found.empty()) return;
    }
}

void Playlist::addNewPlaylist() {
    char name[64];
    genPlaylistName(name, sizeof name);
    newPlaylist(name);
}

void Playlist::delPlaylist(int playlistId) {
    VLOGD("playlist_id=%d", playlistId);
    char sql[96];
    std::snprintf(sql, sizeof sql, "delete from playlist where _id=%d", playlistId);
    mProvider->exec(sql);
    // Members are rows of their own in playlistmem, so they need a second delete or they would
    // outlast their playlist.
    std::snprintf(sql, sizeof sql, "delete from playlistmem where playlist_id=%d", playlistId);
    mProvider->exec(sql);
}

void Playlist::insertToPlaylist(int playlistId, const char* md5, int track) {
    StoredPlaylists(*mProvider).insertToPlaylist(playlistId, md5, track);
}

bool Playlist::insertAllToPlaylist(int playlistId, const ArrayMediaInfo& songs) {
    return StoredPlaylists(*mProvider).insertAllToPlaylist(playlistId, songs);
}

void Playlist::queryPlaylistMember(ArrayMediaInfo& array, int playlistId, const char* md5) {
    StoredPlaylists(*mProvider).queryPlaylistMember(array, playlistId, md5);
}

void Playlist::queryPlaylistMusic(ArrayMediaInfo& array, int playlistId) {
    StoredPlaylists(*mProvider).queryPlaylistMusic(array, playlistId);
}

void Playlist::queryMusicByPath(ArrayMediaInfo& array, const char* path) {
    StoredPlaylists(*mProvider).queryMusicByPath(array, path);
}

// Members refer to music by checksum and track number, not by row id, so the join has to match
// both to find the current ids.
int Playlist::queryPlaylistMemberIds(IntList& ids, int playlistId) {
    char sql[256];
    std::snprintf(sql, sizeof sql,
                  "select music._id from  music,playlistmem where playlistmem.playlist_id=%d and "
                  "music.md5=playlistmem.audio_md5 and music.track=playlistmem.audio_track",
                  playlistId);
    return mProvider->queryIntList(ids, sql);
}

void Playlist::removeFromPlaylist(int playlistId, const char* md5) {
    char sql[96];
    // The checksum is text and is bound as a parameter; the id is an int and can be formatted
    // straight into the statement.
    std::snprintf(sql, sizeof sql, "delete from playlistmem where audio_md5=? and playlist_id=%d",
                  playlistId);
    mProvider->execBound(sql, {md5 ? MediaText(md5) : MediaText()});
}

// Writes one path per line, each ended by CR LF, and replaces an earlier export of the same name.
// Returns 1 on success, which includes a playlist without songs (an empty file), and 0 when the
// file cannot be opened or closed properly.
int Playlist::exportM3u(int playlistId, const char* name) {
    ArrayMediaInfo rows;
    queryPlaylistMusic(rows, playlistId);
    const std::string folder = platform::devicePath(kM3uExportFolder);
    const std::string file = folder + exportFileName(name);
    FILE* out = std::fopen(file.c_str(), "w+");
    if (!out) {
        // The folder is made only after a first open has failed. Its last character is cut off
        // because the constant has to end in a slash for the file name to be appended directly.
        makeFolders(folder.substr(0, folder.size() - 1));
        out = std::fopen(file.c_str(), "w+");
    }
    if (!out) {
        VLOGE("can't open %s", file.c_str());
        return 0;
    }
    ::chmod(file.c_str(), 0666);
    for (const MediaInfo& row : rows) {
        if (!row.path) continue;
        std::fwrite(row.path->data(), 1, row.path->size(), out);
        std::fwrite("\r\n", 1, 2, out);
    }
    // Buffered text may reach the disk only at this point, so a full disk can first show up as a
    // failed close.
    bool ok = std::fclose(out) == 0;
    return ok ? 1 : 0;
}

}  // namespace velto
