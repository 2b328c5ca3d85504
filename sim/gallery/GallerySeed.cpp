// veltogallery-seed ROOT LANGUAGE [--list | --playlist]: prepares a device
// root for the screenshot gallery between two boots, as a user's earlier
// choices would have left it: the UI language in the note store and, with
// --list, a now-playing list of the library's tracks (one with a cover
// first, one without next), so the next boot restores it; with --playlist,
// a stored playlist "Gallery" of the library's first three songs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/settings/SettingProvider.h"
#include "library/db/StoredPlaylists.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "runtime/Note.h"

using namespace velto;

namespace {

// One usable path of the two is enough. kNullText is a non-empty text that stands for no value, so
// it needs a test of its own.
bool hasCover(const MediaInfo& m) {
    auto known = [](const MediaText& t) { return t && !t->empty() && *t != kNullText; };
    return known(m.coverimg_path) || known(m.img_path);
}

// Takes the first track with a cover and the first without one, in path order, so the same library
// gives the same list. If either kind is lacking, nothing is saved and the result is 1.
int seedList() {
    mediaprovider& db = gMediaProvider();
    db.initialize();
    if (!db.isOpen()) {
        std::fprintf(stderr, "veltogallery-seed: the library database cannot be opened\n");
        return 1;
    }
    ArrayMediaInfo rows;
    db.queryMusicList(" order by path", rows);
    ArrayMediaInfo ordered;
    const MediaInfo* covered = nullptr;
    const MediaInfo* bare = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const MediaInfo& m = rows[i];
        // covered and bare point into rows, so rows must stay unchanged until their last use in
        // the printf below.
        if (!covered && hasCover(m)) covered = &m;
        if (!bare && !hasCover(m)) bare = &m;
    }
    if (!covered || !bare) {
        std::fprintf(stderr,
                     "veltogallery-seed: the library needs a track with a cover and one without (%zu rows)\n",
                     rows.size());
        db.shutdown();
        return 1;
    }
    // The covered track goes in first and so has index 0, which setCurrent makes the current one.
    ordered.add(*covered);
    ordered.add(*bare);
    // The settings provider is opened before the list is built and closed only after the save.
    gSettingProvider().initialize();
    Playlist list;
    list.addArray(ordered);
    list.setCurrent(0);
    list.savePlayintList();
    std::printf("list: %s (cover), %s (no cover)\n", textOrMarker(covered->path), textOrMarker(bare->path));
    db.shutdown();
    gSettingProvider().close();
    return 0;
}

// Stores the first three songs in path order. The id is looked up by name after the playlist is
// created; a negative id is a failure, as is a library with fewer than three rows. Once the
// database is open, each way out shuts it down.
int seedPlaylist() {
    mediaprovider& db = gMediaProvider();
    db.initialize();
    if (!db.isOpen()) {
        std::fprintf(stderr, "veltogallery-seed: the library database cannot be opened\n");
        return 1;
    }
    ArrayMediaInfo rows;
    db.queryMusicList(" order by path", rows);
    StoredPlaylists store(db);
    store.newPlaylist("Gallery");
    const int id = store.playlistIdByName("Gallery");
    if (rows.size() < 3 || id < 0) {
        std::fprintf(stderr, "veltogallery-seed: no playlist of three songs (%zu rows, playlist %d)\n",
                     rows.size(), id);
        db.shutdown();
        return 1;
    }
    // An entry is made from the row's md5 and track, not from its path. The size check above makes
    // the index valid.
    for (size_t i = 0; i < 3; ++i) store.insertToPlaylist(id, textOrMarker(rows[i].md5), rows[i].track);
    std::printf("playlist %d: %s and two more\n", id, textOrMarker(rows[0].path));
    db.shutdown();
    return 0;
}

}  // namespace

// Each successful run writes the language; the option only adds a list or a playlist afterwards.
// Wrong arguments end with 2 before the device root is touched, later failures with 1.
int main(int argc, char** argv) {
    const std::string what = argc == 4 ? argv[3] : "";
    if (argc < 3 || argc > 4 || (argc == 4 && what != "--list" && what != "--playlist")) {
        std::fprintf(stderr, "usage: veltogallery-seed ROOT LANGUAGE [--list | --playlist]\n");
        return 2;
    }
    char* end = nullptr;
    long language = std::strtol(argv[2], &end, 10);
    // end must have reached the end of the argument, so "3x" is refused and not read as 3.
    if (!end || *end || language < 0 || language > 13) {
        std::fprintf(stderr, "veltogallery-seed: language must be 0..13\n");
        return 2;
    }
    // The root has to be set before the note store is opened, because the store lies under it.
    platform::setDeviceRoot(argv[1]);
    Note note;
    if (!note.open() || !note.setInt(kNoteLanguageId, int(language))) {
        std::fprintf(stderr, "veltogallery-seed: cannot write the note store under %s\n", argv[1]);
        return 1;
    }
    note.close();
    if (what == "--list") return seedList();
    if (what == "--playlist") return seedPlaylist();
    return 0;
}
