/*
 * Turns an m3u playlist file into a stored playlist. Each line is cleaned, mapped from phone-style
 * storage paths to device paths and normalised; if it names a regular file, that file's folder is
 * scanned so the library has a row for it, and the row's md5 and track are added to the playlist.
 * The scan has to come before the lookup, since membership is built from library rows. The loop
 * runs on the caller's thread, checks the provider's m3u flag before each line and reports
 * progress by position in the file.
 */
#include "library/m3u/M3uImport.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <vector>

#include "library/db/StoredPlaylists.h"
#include "library/db/mediaprovider.h"
#include "library/scan/SdcardAudioData.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/Time.h"

namespace velto {

namespace {

constexpr std::string_view kEmulated = "/storage/emulated/";
constexpr std::string_view kStorage = "/storage";

// "/storage/emulated/0/Music/a.mp3" becomes "/data/media/0/Music/a.mp3", and
// "/storage/1234-ABCD/Music/a.mp3" becomes "/mnt/media_rw/Music/a.mp3", dropping the card's id.
// The emulated form must be tested first because it also contains "/storage". Paths matching
// neither form come back unchanged.
std::string rewriteStorage(std::string path) {
    if (size_t e = path.find(kEmulated); e != std::string::npos) {
        size_t zero = path.find('0', e + kEmulated.size());
        if (zero == std::string::npos) return path;
        return "/data/media/" + path.substr(zero);
    }
    if (size_t s = path.find(kStorage); s != std::string::npos) {
        // "/storage/XXXX-XXXX/rest": the third separator from "/storage" on
        // starts the path inside the card.
        int seen = 0;
        for (size_t i = s; i < path.size(); ++i) {
            if (path[i] == '/' && ++seen == 3) return "/mnt/media_rw" + path.substr(i);
        }
    }
    return path;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isRegularFile(const std::string& devicePathText) {
    struct stat st;
    return ::stat(platform::devicePath(devicePathText).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "Album/./x" and "Lists/../Music" name the same file as their plain
// spelling; left as written they would give it a second row (another md5).
std::string normalise(const std::string& path) {
    std::vector<std::string> parts;
    // Starts past the leading slash, so the path must be absolute. "/Lists/../Music/./a.mp3" gives
    // "/Music/a.mp3"; a ".." at the root is ignored.
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace

// Returns an empty string for blank lines and '#' lines. Relative entries are resolved against
// baseFolder, the folder of the playlist itself.
std::string m3uLinePath(std::string_view line, std::string_view baseFolder) {
    while (!line.empty() &&
           (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    // Removed before the '#' test, or a first line of mark plus "#EXTM3U" would be taken for a
    // path.
    if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (line.empty() || line.front() == '#') return std::string();
    std::string path(line);
    // Done before the leading-slash test, so "\Music\a.mp3" counts as absolute too.
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.front() == '/') return normalise(rewriteStorage(std::move(path)));
    std::string out(baseFolder);
    if (out.empty() || out.back() != '/') out.push_back('/');
    return normalise(out + path);
}

// Returns 0 only when path is null or the file can't be opened; skipped entries or an early stop
// still give 1. result may be null.
int importM3u(mediaprovider& provider, const char* path, M3uImportResult* result) {
    M3uImportResult local;
    M3uImportResult& r = result ? *result : local;
    if (!path) return 0;
    std::string m3u = path;
    std::string fileName = m3u.substr(m3u.rfind('/') == std::string::npos ? 0 : m3u.rfind('/') + 1);
    size_t dot = fileName.rfind('.');
    r.name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    std::string base = folderOf(m3u);

    FILE* file = std::fopen(platform::devicePath(m3u).c_str(), "rb");
    if (!file) {
        VLOGE("m3u open failed: %s", m3u.c_str());
        return 0;
    }
    r.opened = true;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);

    StoredPlaylists playlists(provider);
    playlists.newPlaylist(r.name.c_str());
    r.playlistId = playlists.playlistIdByName(r.name.c_str());

    // One storage data step and one pause for the whole import, however
    // many folders it scans.
    SdcardAudioData data;
    data.start(base);
    std::set<std::string> scannedFolders;
    provider.setM3uRunning(true);
    char buffer[kMaxM3uLine + 2];
    while (provider.isM3uRunning() && std::fgets(buffer, sizeof buffer, file)) {
        std::string_view line(buffer);
        bool complete = !line.empty() && line.back() == '\n';
        // A last line without a newline is also incomplete, but there end of file is set and the
        // line is kept.
        if (!complete && !std::feof(file)) {
            // Longer than a line may be: skip all of it rather than take a cut path.
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
            VLOGW("m3u line too long, skipped");
            continue;
        }
        std::string target = m3uLinePath(line, base);
        if (!target.empty()) {
            if (!isRegularFile(target)) {
                std::string shown(line);
                while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
                r.skipped.push_back(shown);
            } else {
                std::string folder = folderOf(target);
                // insert().second is true only the first time, so ten tracks in one folder cause
                // one scan.
                if (scannedFolders.insert(folder).second) provider.scanFolderFiles(folder.c_str(), false);
                ArrayMediaInfo rows;
                playlists.queryMusicByPath(rows, target.c_str());
                // With a negative playlist id the folders are still scanned, but nothing is added.
                if (!rows.empty() && r.playlistId >= 0) {
                    const MediaInfo& row = rows[0];
                    ArrayMediaInfo member;
                    // Membership is checked by md5, so a file listed twice is added once.
                    playlists.queryPlaylistMember(member, r.playlistId, textOrNull(row.md5));
                    if (member.empty()) {
                        playlists.insertToPlaylist(r.playlistId, textOrNull(row.md5), row.track);
                        r.members.push_back(target);
                    }
                }
            }
        }
        // Guards the division for an empty or unmeasurable file; position 500 of 2000 bytes
        // reports 25.
        if (size > 0) {
            long pos = std::ftell(file);
            provider.sendNotify(MEDIA_SCANNER_PROGRESS, static_cast<int>(pos * 100 / size),
                                AUDIENCE_FILE_SCAN);
        }
    }
    // A stopped import leaves the loop to here as well, so the file is closed and the storage data
    // step ended either way.
    std::fclose(file);
    provider.setBrowserScan(false);
    sleepMs(100);
    data.end();
    return 1;
}

}  // namespace velto
