/*
 * Collects the audio files below a folder into the caller's array, each with its path hash, folder
 * picture and the stamps of the file and its CUE sheet. Reading a directory sorts its names into
 * audio files, sheets and a picture, and enters subfolders on the way. The entries are built only
 * afterwards, because a picture or sheet may be listed after the songs it belongs to. One Walker
 * carries the output, the counts and the visited folders through the whole recursion.
 */
#include "library/scan/Walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>
#include <vector>

#include "library/db/Md5.h"
#include "library/scan/FileTypes.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

namespace {

// The seconds are widened before the multiplication, so a 32-bit time_t cannot overflow it: 2 s
// and 5 ns give 2000000005.
int64_t nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The sheet the tag reader would find for an audio file of this folder, by
// the same candidate names in the same order.
std::string sheetFor(const std::string& audioName, const std::set<std::string, std::less<>>& sheets) {
    size_t dot = audioName.rfind('.');
    // The stem keeps its dot: "a.flac" tries "a.cue", "a.CUE", "a.flac.CUE", then "a.flac.cue".
    // The order must stay that of findCueSheet, or the stamp would belong to another sheet than
    // the one read.
    std::string stem = dot == std::string::npos ? audioName + "." : audioName.substr(0, dot + 1);
    for (const std::string& c : {stem + "cue", stem + "CUE", audioName + ".CUE", audioName + ".cue"})
        if (sheets.count(c)) return c;
    return std::string();
}

struct Walker {
    bool recursive;
    const std::atomic<bool>* stop;
    AudioFileArray& out;
    WalkResult result;
    std::set<std::pair<dev_t, ino_t>> visited;

    bool stopped() const { return stop && stop->load(); }

    void walk(const std::string& folder) {
        if (stopped()) return;
        std::string host = platform::devicePath(folder);
        DIR* dir = opendir(host.c_str());
        if (!dir) return;  // unreadable folders give no entries
        struct stat self;
        // Device and inode identify a folder whatever path led to it, so a second arrival adds no
        // duplicates and a loop ends here. If fstat fails, the folder is walked without this
        // check.
        if (fstat(dirfd(dir), &self) == 0 && !visited.insert({self.st_dev, self.st_ino}).second) {
            closedir(dir);
            return;
        }
        ++result.folders;
        struct Found {
            std::string path;
            std::string name;
            int64_t size;
            int64_t mtimeNs;
        };
        std::vector<Found> audio;
        std::set<std::string, std::less<>> sheets;
        std::string picture;
        while (dirent* e = readdir(dir)) {
            // Leaves the loop instead of returning, so the files found so far are still added and
            // the handle is closed.
            if (stopped()) break;
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            bool hidden = name.front() == '.';
            std::string path = folder;
            if (path.empty() || path.back() != '/') path.push_back('/');
            path.append(name);
            if (path.size() > kMaxScanPath) {
                ++result.skippedLongPaths;
                VLOGW("path too long, skipped: %.64s...", path.c_str());
                continue;
            }
            unsigned char type = e->d_type;
            struct stat st;
            bool statted = false;
            // The directory entry usually tells the type; a stat is spent here only where it does
            // not, or where a link's target decides.
            if (type == DT_UNKNOWN || type == DT_LNK) {
                statted = true;
                std::string entryHost = host + "/" + std::string(name);
                // A link to a folder is never entered; a link to a regular
                // file counts as the file.
                if (type == DT_LNK) {
                    if (::stat(entryHost.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                    type = DT_REG;
                } else if (::lstat(entryHost.c_str(), &st) == 0) {
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
                } else {
                    continue;
                }
            }
            if (type == DT_DIR) {
                // The recursion runs while this folder is still being read, which is why a
                // subfolder's files reach out before this folder's own. Each level keeps its
                // directory handle open meanwhile.
                if (recursive && !hidden) walk(path);
                continue;
            }
            // FIFOs, sockets and devices: opening one can block a worker for
            // ever, and none of them holds a song.
            if (type != DT_REG) continue;
            std::string ext = fileExtension(name);
            if (!hidden && isAudioExtension(ext)) {
                if (!statted && ::fstatat(dirfd(dir), e->d_name, &st, 0) != 0) continue;
                audio.push_back(
                    Found{std::move(path), std::string(name), st.st_size, nanoseconds(st.st_mtim)});
            } else if (isCueExtension(ext)) {
                if (!hidden) ++result.cueSheets;
                sheets.emplace(name);
            } else if (isPictureExtension(ext)) {
                // A later picture replaces an earlier one, so the last in directory order serves
                // every song of the folder.
                picture = std::move(path);
            }
        }
        for (auto& f : audio) {
            // The hash is taken before the next statement moves f.path away.
            std::string md5 = md5OfPath(f.path.c_str());
            AudioFileEntry entry{std::move(f.path), picture, std::move(md5), f.size, f.mtimeNs};
            // The file's rows depend on its sheet too: a sheet added, edited
            // or removed makes the file one to read again.
            if (!sheets.empty()) {
                std::string sheet = sheetFor(f.name, sheets);
                struct stat st;
                if (!sheet.empty() && ::fstatat(dirfd(dir), sheet.c_str(), &st, 0) == 0) {
                    entry.sheetSize = st.st_size;
                    entry.sheetMtimeNs = nanoseconds(st.st_mtim);
                }
            }
            out.add(std::move(entry));
        }
        closedir(dir);
    }
};

}  // namespace

WalkResult listFile(const std::string& folder, bool recursive, const std::atomic<bool>* stop,
                    AudioFileArray& out) {
    Walker w{recursive, stop, out, {}, {}};
    // Trailing slashes go, so "/a//" and "/a" give the same path text and hash for a file; a lone
    // "/" stays.
    std::string start = folder;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    w.walk(start);
    return w.result;
}

}  // namespace velto
