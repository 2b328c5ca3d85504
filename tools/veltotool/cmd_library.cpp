// veltotool library: the library as the browser screens list it, with their
// id statements and order, each row read back as the screens read it.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/db/Cursor.h"
#include "library/db/MediaInfo.h"
#include "library/db/StoredPlaylists.h"
#include "library/db/mediaprovider.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace {

// Opens the library database of a given device root and prints one JSON line per song, group or
// playlist. runLibrary checks the arguments, prepares the root and opens the provider, then hands
// over to listGroups or listPlaylists. For songs and groups, one query gives the ids in display
// order, a second reads their rows, and the rows are put back into the order of the ids; groups
// also take a song count from a separate pass. The database must be open before either listing
// runs, and it is shut down after the last line is printed.
constexpr const char* kName = "library";

// The all-songs list opens in the application's saved order, which starts
// as by title (the first sort button).
constexpr const char* kSongsTail = " order by title_key ";
// Grouping leaves one id per distinct value, so that id's row stands for the whole group and
// supplies its name.
constexpr const char* kAlbumsTail = " group by album order by album_key";
constexpr const char* kArtistsTail = "group by artist order by artist_key";
constexpr const char* kGenresTail = "group by genre";
// The join needs both md5 and track to match, so tracks that share an md5 stay apart, and a
// playlist member with no matching music row is not counted. listPlaylists fills in %d.
constexpr const char* kPlaylistSongs =
    "select music._id from  music,playlistmem where playlistmem.playlist_id=%d and "
    "music.md5=playlistmem.audio_md5 and music.track=playlistmem.audio_track ";

// A song in the shape of the scanner's row, so `library songs` and `tags`
// print the same pairs.
velto::CursorRow songRow(const velto::MediaInfo& m) {
    // The order of the puts is the order of the printed pairs, because writeCursorRow walks them
    // in sequence. It picks out numbers by column name, so a new integer column here also has to
    // be added to its list or it prints as a string.
    velto::CursorRow row;
    row.putInt("times", m.times);
    row.putText("path", m.path);
    row.putText("md5", m.md5);
    row.putText("name", m.name);
    row.putText("name_key", m.name_key);
    row.putInt("inPlay", m.inplay);
    row.putInt("track", m.track);
    row.putInt("disc_num", m.disc_num);
    row.putText("title", m.title);
    row.putText("title_key", m.title_key);
    row.putText("album", m.album);
    row.putText("album_key", m.album_key);
    row.putText("artist", m.artist);
    row.putText("artist_key", m.artist_key);
    row.putText("genre", m.genre);
    row.putText("genre_key", m.genre_key);
    row.putInt("duration", m.duration);
    row.putText("img_path", m.img_path);
    row.putText("coverimg_path", m.coverimg_path);
    return row;
}

// How many songs each group's own song list holds: the rows sharing its
// key, counted in one pass rather than one table scan per group.
std::map<velto::MediaText, int> songsPerKey(velto::mediaprovider& provider, const char* column) {
    velto::Cursor c;
    // The column name is pasted into the statement as it is, so it has to be a fixed identifier;
    // listGroups passes one of three literals.
    std::string sql = std::string("select ") + column + ", count(_id) as num from music group by " + column;
    provider.queryBoundCursor(sql.c_str(), {}, c);
    std::map<velto::MediaText, int> counts;
    for (const auto& row : c) {
        const char* key = row.valueAt(0);
        // SQL puts all nulls into one group. It is kept under nullopt, apart from the group of the
        // empty string, so that a MediaInfo field can be looked up directly as the key.
        counts[key ? velto::MediaText(key) : std::nullopt] = row.getInt("num");
    }
    return counts;
}

// The rows of the ids in the list's order. Read in chunks (the ids of a
// big library would cost one statement each), then put back in order.
std::vector<velto::MediaInfo> rowsInOrder(velto::mediaprovider& provider, const velto::IntList& ids) {
    velto::ArrayMediaInfo found;
    provider.queryMusicByIds(ids.values().data(), ids.values().size(), found);
    std::unordered_map<int32_t, size_t> at;
    // Maps each id to its position in found. For ids 7, 3, 9 with rows found as 3, 7, the map is 3
    // to 0 and 7 to 1, and the loop below returns the rows 7, 3. If an id came back twice, emplace
    // would keep the first position.
    for (size_t i = 0; i < found.size(); ++i) at.emplace(found[i].id, i);
    std::vector<velto::MediaInfo> rows;
    rows.reserve(ids.values().size());
    for (int32_t id : ids.values()) {
        auto it = at.find(id);
        if (it != at.end()) rows.push_back(found[it->second]);  // a row deleted meanwhile is not listed
    }
    return rows;
}

// An absent text prints as null, while an empty one stays an empty string.
void text(tools::JsonWriter& json, const char* name, const velto::MediaText& value) {
    json.key(name);
    if (value)
        json.value(*value);
    else
        json.null();
}

void listGroups(velto::mediaprovider& provider, const std::string& mode) {
    velto::IntList ids;
    // runLibrary has already limited mode to the known names and sent playlists elsewhere, so the
    // last branch can only be genres.
    const char* tail = mode == "songs"     ? kSongsTail
                       : mode == "albums"  ? kAlbumsTail
                       : mode == "artists" ? kArtistsTail
                                           : kGenresTail;
    provider.queryIdList(ids, tail);
    const char* column = mode == "albums" ? "album" : mode == "artists" ? "artist" : "genre";
    std::map<velto::MediaText, int> counts;
    // Song rows carry no group count, so the extra pass over the table is left out for them.
    if (mode != "songs") counts = songsPerKey(provider, column);
    for (const velto::MediaInfo& m : rowsInOrder(provider, ids)) {
        tools::JsonWriter json;
        if (mode == "songs") {
            tools::writeCursorRow(json, songRow(m));
        } else {
            const velto::MediaText& key = mode == "albums" ? m.album : mode == "artists" ? m.artist : m.genre;
            json.beginObject();
            text(json, column, key);
            // The artist is that of the single row standing for the album, so an album with
            // several artists shows just one of them.
            if (mode == "albums") text(json, "artist", m.artist);
            auto it = counts.find(key);
            // The counts come from a query of their own, so a group that is missing there prints 0
            // instead of failing.
            json.field("songs", it == counts.end() ? 0 : it->second).endObject();
        }
        json.printLine();
    }
}

void listPlaylists(velto::mediaprovider& provider) {
    velto::StoredPlaylists playlists(provider);
    velto::PlaylistItemArray items;
    playlists.queryPlaylists(items);
    std::vector<velto::PlaylistItem> sorted;
    for (size_t i = 0; i < items.size(); ++i) sorted.push_back(items[i]);
    // Sorting by id fixes the output order whatever order queryPlaylists returns; playlists with
    // equal ids would keep that order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const auto& p : sorted) {
        char sql[320];
        // The statement is roughly 150 characters long and an int adds at most 11, so the buffer
        // holds it without cutting it short.
        std::snprintf(sql, sizeof sql, kPlaylistSongs, p.id);
        velto::IntList ids;
        provider.queryIntList(ids, sql);
        tools::JsonWriter json;
        json.beginObject().field("id", p.id);
        text(json, "name", p.name);
        json.field("songs", ids.size()).endObject().printLine();
    }
}

int runLibrary(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs(kName, args, {{"--root", true}, {"--lang", true}}, parsed))
        return tools::EXIT_USAGE;
    int language = 1;
    if (auto lang = parsed.value("--lang"); lang && !tools::parseLanguage(*lang, language))
        return tools::usageError(kName, "--lang takes a language id from 0 to 13, not '" + *lang + "'");
    if (!parsed.has("--root")) return tools::usageError(kName, "--root DIR is required");
    if (parsed.positionals().size() != 1)
        return tools::usageError(kName, parsed.positionals().empty() ? "no list named" : "one list only");
    const std::string mode = parsed.positionals()[0];
    static const char* const kModes[] = {"songs", "albums", "artists", "genres", "playlists"};
    if (std::find(std::begin(kModes), std::end(kModes), mode) == std::end(kModes))
        return tools::usageError(kName,
                                 "no list '" + mode + "' (songs, albums, artists, genres or playlists)");
    tools::ToolRoot root;
    std::string error;
    // A directory that name() rejects is bad usage with exit 2, while a root that cannot be
    // prepared afterwards is a failed input with exit 1.
    if (!root.name(*parsed.value("--root"), error)) return tools::usageError(kName, error);
    if (!root.prepare(error)) {
        std::fprintf(stderr, "veltotool library: %s\n", error.c_str());
        return tools::EXIT_INPUT_FAILED;
    }
    tools::loadLibraryText(language);

    // Reading only: no scan threads that could outlive it.
    auto provider = std::make_unique<velto::mediaprovider>();
    {
        // The block ends the life of quiet before the error report or any row is printed.
        tools::FirmwareOutput quiet;
        provider->initialize();
    }
    if (!provider->isOpen()) {
        std::string reason = "cannot open the library database";
        tools::reportError("veltotool library", velto::mediaprovider::kDatabasePath, reason);
        tools::JsonWriter json;
        json.beginObject().field("error", reason).endObject().printLine();
        return tools::EXIT_INPUT_FAILED;
    }
    if (mode == "playlists")
        listPlaylists(*provider);
    else
        listGroups(*provider, mode);
    {
        tools::FirmwareOutput quiet;
        // Shutdown waits until the listing is done, since both list functions query through this
        // provider.
        provider->shutdown();
    }
    return tools::EXIT_OK;
}

tools::CommandRegistration reg{
    {kName, "library --root DIR songs|albums|artists|genres|playlists [--lang ID]",
     "Prints the library of the device root DIR as the library browser lists it: the screens'\n"
     "statements and order, each row read back as the screens read it.\n"
     "  songs      all songs in the saved order (by title), one row each\n"
     "  albums     grouped by album, ordered by album key\n"
     "  artists    grouped by artist, ordered by artist key\n"
     "  genres     grouped by genre\n"
     "  playlists  the stored playlists by id\n"
     "  --root DIR  the device root (required; must exist)\n"
     "  --lang ID   the current UI language (0..13)\n"
     "output, one line per row:\n"
     "  songs: the 19 pairs of the library row (as tags' row); albums: album, artist, songs;\n"
     "  artists: artist, songs; genres: genre, songs; playlists: id, name, songs.\n",
     runLibrary}};

}  // namespace
