#pragma once
#include <string>
#include <vector>

#include "library/db/ArrayMediaInfo.h"
#include "library/db/MediaInfo.h"
#include "runtime/Object.h"

namespace velto {

class mediaprovider;

// One row of the playlist table.
class PlaylistItem : public Object {
  public:
    int32_t id = 0;  // -1 marks the chooser's "new playlist" row
    MediaText name;
    MediaText remark;
};

// Growable array of stored playlists (first allocation 8, doubling).
class PlaylistItemArray : public Object {
  public:
    void add(const PlaylistItem& item) {
        if (mItems.size() == mItems.capacity()) mItems.reserve(mItems.empty() ? 8 : mItems.size() * 2);
        mItems.push_back(item);
    }
    void clear() { mItems.clear(); }
    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    PlaylistItem& operator[](size_t i) { return mItems[i]; }
    const PlaylistItem& operator[](size_t i) const { return mItems[i]; }

  private:
    std::vector<PlaylistItem> mItems;
};

// The statements on the playlist and playlistmem tables, run through the
// provider under its mutex. Every name, path and md5 is a bound parameter.
class StoredPlaylists {
  public:
    explicit StoredPlaylists(mediaprovider& provider) : mProvider(provider) {}

    // Clears the array, then one item per row; a null name lists every playlist.
    void queryPlaylists(PlaylistItemArray& out, const char* name = nullptr);
    // Creates the playlist unless one of that name exists.
    void newPlaylist(const char* name);
    // The id of the playlist of that name, -1 when there is none.
    int playlistIdByName(const char* name);
    void insertToPlaylist(int playlistId, const char* md5, int track);
    // A whole group of songs as members; false when it could not be added.
    bool insertAllToPlaylist(int playlistId, const ArrayMediaInfo& songs);
    // Rows of the music table that are members of the playlist with this md5.
    void queryPlaylistMember(ArrayMediaInfo& out, int playlistId, const char* md5);
    void queryPlaylistMusic(ArrayMediaInfo& out, int playlistId);
    void queryMusicByPath(ArrayMediaInfo& out, const char* path);

  private:
    mediaprovider& mProvider;
};

}  // namespace velto
