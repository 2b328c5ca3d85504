/*
 * Turns storage folders into rows of mEntries and turns a click on a row into navigation or
 * playback. fillListView rebuilds each listing from mDepth, mSacdFolder and mCurrentPath, sorts it
 * below the device list and copies it to the list widget, so a row number is an index into
 * mEntries. click reads the entry's attribute to choose between opening a level and replacing the
 * now-playing list with library rows. The state for a level has to be set before fillListView
 * runs, because the fill reads nothing else.
 */
#include "app/FinderView.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>

#include "app/Player.h"
#include "app/PlayingView.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "library/charset/Charset.h"
#include "library/db/SqlText.h"
#include "library/db/mediaprovider.h"
#include "library/sacd/AnalyzeSacd.h"
#include "library/sacd/SacdImage.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "runtime/Message.h"
#include "runtime/Shell.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

namespace {

constexpr int kFolderIcon = 2278;
// Indexed by device number, as are kRootNames and kRoots, so the three arrays must keep the same
// order.
constexpr int kRootIcons[3] = {2281, 2280, 2282};  // SD card, internal, USB, by device
constexpr int kRootNames[3] = {85, 86, 87};
const char* const kRoots[3] = {"/mnt/media_rw", "/data/media/0", "/mnt/usb_storage"};
constexpr int kM3uQuestion = 130;

// Text for the screen only; paths are built from the raw bytes. Names that are not valid UTF-8 are
// read in the current code page. The buffer has one place more than there are bytes, and a
// negative result from decodeText becomes an empty string.
std::u32string decodeName(const std::string& bytes) {
    std::u32string out(bytes.size() + 1, U'\0');
    int codePage =
        Charset::isUtf8(bytes.data(), bytes.size()) ? Charset::kCodePageUtf8 : Charset::kCodePageCurrent;
    int n = Charset::decodeText(codePage, bytes.data(), int(bytes.size()), out.data(), int(out.size()));
    out.resize(size_t(std::max(n, 0)));
    return out;
}

// The cast to unsigned char keeps a byte above 0x7F from being sign-extended into a huge code
// point.
std::u32string ascii(const char* text) {
    std::u32string out;
    while (*text) out.push_back(char32_t(static_cast<unsigned char>(*text++)));
    return out;
}

// 3 gives "(03) " and 12 gives "(12) " before the title. A row without a title shows the number
// alone.
std::u32string numbered(int n, const MediaText& title) {
    char prefix[16];
    snprintf(prefix, sizeof prefix, n <= 9 ? "(0%d) " : "(%d) ", n);
    return ascii(prefix) + decodeName(title ? *title : std::string());
}

std::string quoted(const std::string& text) {
    return "'" + sqlQuoteDoubled(text) + "'";
}

// A folder as a literal `like` prefix.
std::string likePrefix(const std::string& folder, const char* rest) {
    // rest is appended unescaped, so its % signs stay wildcards while those in folder do not. The
    // underscore in "/mnt/usb_storage" shows the need: in a like pattern a bare underscore matches
    // any one character.
    return "'" + sqlLikeEscape(folder) + rest + "' escape '\\'";
}

// "/mnt/media_rw/A" gives "/mnt/media_rw". A path with no slash, or with its only slash in front,
// gives an empty string.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A dot before the last slash belongs to a folder: "/a.b/c" comes back whole, while "/a/b.c.iso"
// becomes "/a/b.c".
std::string withoutExtension(const std::string& path) {
    size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// The buffer allows eight units per character plus eight, and the result is cut at the first NUL,
// which drops the zero-filled tail.
std::u32string sortKey(const std::u32string& text) {
    std::u32string key(text.size() * 8 + 8, U'\0');
    Charset::makeSortKey(text.c_str(), key.data(), int(key.size()));
    key.resize(std::char_traits<char32_t>::length(key.c_str()));
    return key;
}

// Folders first, then SACD images opened as folders, then by sort key.
int orderOfKeys(int attrA, const std::u32string& keyA, int attrB, const std::u32string& keyB) {
    // 0x10 is the directory bit and 0x8000 the SACD folder bit. They are tested as bits, so the
    // device number that fillDeviceList puts above bit 15 does not disturb the order.
    bool da = attrA & 0x10, db = attrB & 0x10;
    if (da != db) return da ? -1 : 1;
    bool sa = attrA & 0x8000, sb = attrB & 0x8000;
    if (sa != sb) return sa ? -1 : 1;
    return Charset::wideCompare(keyA.c_str(), keyB.c_str());
}

// Builds both keys on every call. fillListView avoids that cost by sorting on keys stored in the
// entries.
int orderOf(int attrA, const std::u32string& a, int attrB, const std::u32string& b) {
    return orderOfKeys(attrA, sortKey(a), attrB, sortKey(b));
}

// The images mounted on their folders, so a second click uses the mount.
std::mutex gMountsMutex;
// Maps the mount folder to the image mounted there. The image is compared too, because "A.iso" and
// "A.ISO" in one directory share the folder "A". Guarded by gMountsMutex.
std::map<std::string, std::string> gMounts;

}  // namespace

// Matched with exact case, and only in the top folder of internal storage (device 1 at depth 1).
const char* const FinderView::kHiddenAtInternalRoot[9] = {
    "Podcasts", "Ringtones", "Pictures", "Alarms", "DCIM", "Notifications", "Android", "Movies", "Download"};

// Has to give the same order as the sort in fillListView, since click uses the row number as an
// index into mEntries. A missing text counts as empty.
int FinderListView::compareItems(const ListItem* a, const ListItem* b) {
    return orderOf(a->param, a->text ? a->text : U"", b->param, b->text ? b->text : U"");
}

// "Song.FLAC" is lowered to "flac" and found in the audio set. No known extension is longer than
// four characters, so longer ones are refused early; a longer one added to the set needs that
// limit raised. A name with no dot or ending in one is Other.
FinderFileKind finderFileKind(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return FinderFileKind::Other;
    std::string ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 4) return FinderFileKind::Other;
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::set<std::string> audio = {"mp3", "wav", "flac", "aac", "ogg", "ape", "m4a",
                                                "wma", "aif", "aiff", "dsf", "dff", "wv",  "au"};
    if (audio.count(ext)) return FinderFileKind::Audio;
    if (ext == "m3u" || ext == "m3u8") return FinderFileKind::Playlist;
    if (ext == "cue") return FinderFileKind::Cue;
    if (ext == "iso") return FinderFileKind::Iso;
    return FinderFileKind::Other;
}

// The path needs at least a dot and one more character after base. For base "/m/Album",
// "/m/Album.flac" passes, while "/m/Album.part.flac" fails at its second dot.
bool isCueSheetFile(const std::string& base, const std::string& path) {
    if (path.size() < base.size() + 2 || path.compare(0, base.size(), base) != 0) return false;
    if (path[base.size()] != '.') return false;
    for (size_t i = base.size() + 1; i < path.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(path[i]))) return false;
    return true;
}

FinderView::FinderView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

FinderView::~FinderView() {
    delete mList;
    delete mTitle;
}

int FinderView::onCreate() {
    // A second call finds the title present and leaves the existing widgets and listing alone.
    if (mTitle) return 0;
    Rect r(0, 0, width(), kTitleHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setTitleRes(7);
    mTitle->onCreate();
    r = Rect(0, kTitleHeight, width(), height());
    mList = new FinderListView(U"Finder List", this, &r, 3, VIEW_SHOWN);
    mList->setId(3);
    mList->onCreate();
    mList->setColors(0xFFFFFF, 0x0000FF);
    ListLayout layout;
    layout.itemWidth = width();
    layout.itemHeight = 160;
    layout.iconWidth = 128;
    layout.iconHeight = 128;
    mList->setLayout(layout);
    // At depth 0 this path is not read: the device rows come from kRoots, and entering one
    // replaces the path.
    mCurrentPath = "/mnt";
    mDepth = 0;
    fillListView();
    return 0;
}

int FinderView::onKeyDown(int keyCode, int) {
    if (keyCode == 158) invalidate();
    return 0;
}

int FinderView::onDraw() {
    return paintWallpaperPage(*this, mSurfaceEngine, gPlayer().getWallpaperId());
}

int FinderView::find(int attribute, const std::u32string& shown) const {
    for (size_t i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].attribute == attribute && mEntries[i].shown == shown) return int(i);
    return -1;
}

// ---- filling ----

void FinderView::addEntry(const std::string& bytes, const std::u32string& shown, int icon, int attribute,
                          int index) {
    mEntries.push_back({bytes, shown, attribute, icon, index, {}});
}

void FinderView::insertEntries() {
    mList->deleteAllItems();
    for (size_t i = 0; i < mEntries.size(); ++i) {
        Entry& e = mEntries[i];
        ListItem item;
        item.mask = LIF_TEXT | LIF_IMAGE | LIF_PARAM;
        item.index = int(i);
        item.text = e.shown.data();
        item.image = e.icon;
        item.param = e.attribute;
        mList->insertItem(item);
    }
}

// Depth 0 is the device list. Deeper down, mSacdFolder chooses between the tracks of one image and
// a directory on disk.
void FinderView::fillListView() {
    mEntries.clear();
    if (mDepth == 0) {
        fillDeviceList();
    } else if (mSacdFolder) {
        fillSacdTrackList();
    } else {
        VLOGI("mCurrentPath===%s", mCurrentPath.c_str());
        fillDirectoryFile();
    }
    // The device list keeps the order fillDeviceList gave it. Deeper levels get their keys once
    // per entry rather than once per comparison, and the stable sort leaves entries with equal
    // keys in the order they were added.
    if (mDepth > 0) {
        for (Entry& e : mEntries) e.key = sortKey(e.shown);
        std::stable_sort(mEntries.begin(), mEntries.end(), [](const Entry& a, const Entry& b) {
            return orderOfKeys(a.attribute, a.key, b.attribute, b.key) < 0;
        });
    }
    insertEntries();
    // Offsets are kept per depth. Entering a level erases the offset for that depth, so it opens
    // at the top; going back finds the one saved on the way in. This follows insertEntries, which
    // empties and refills the list.
    if (mDepth > 0) mList->setZoneY(mSavedScroll.count(mDepth) ? mSavedScroll[mDepth] : 0);
    invalidate();
}

void FinderView::fillDeviceList() {
    DeviceManager& dm = gPlayer().deviceManager();
    const int order[3] = {1, 0, 2};  // internal storage, SD card, USB storage
    for (int device : order) {
        if (!dm.getDeviceState(device)) continue;
        char32_t name[64] = {};
        gStockGraphic.readString(kRootNames[device], name, 64);
        // The device number travels in bits 16 to 23: internal storage, device 1, gives 0x10 |
        // 0x10000 = 0x10010. click masks those bits off to see a directory and shifts them down to
        // get the device.
        addEntry(kRoots[device], name, kRootIcons[device], FILE_ATTRIBUTE_DIRECTORY | (device << 16));
    }
}

// The CUE rows are cleared along with the listing because the entries refer to them by index. A
// folder that cannot be opened gives an empty listing.
void FinderView::fillDirectoryFile() {
    mCueRows.clear();
    DIR* dir = opendir(platform::devicePath(mCurrentPath).c_str());
    if (!dir) {
        VLOGW("findOpen ");
        return;
    }
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Besides hidden files this drops "." and "..", which readdir also returns.
        if (name.empty() || name[0] == '.') continue;
        std::string path = childPath(name);
        struct stat st;
        // stat follows symbolic links, so a link to a folder is listed as a folder. An entry that
        // cannot be examined is left out.
        if (stat(platform::devicePath(path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (name == "System Volume Information") continue;
            if (mDepth == 1 && mDevice == 1 &&
                std::find_if(std::begin(kHiddenAtInternalRoot), std::end(kHiddenAtInternalRoot),
                             [&](const char* h) { return name == h; }) != std::end(kHiddenAtInternalRoot))
                continue;
            addEntry(name, decodeName(name), kFolderIcon, FILE_ATTRIBUTE_DIRECTORY);
            continue;
        }
        switch (finderFileKind(name)) {
            case FinderFileKind::Audio:
            case FinderFileKind::Playlist:
                addEntry(name, decodeName(name), 0, FILE_ATTRIBUTE_NORMAL);
                break;
            // The sheet itself is not parsed here; its tracks are the library rows marked iscue. A
            // sheet the library has no rows for adds nothing to the listing.
            case FinderFileKind::Cue: {
                std::string base = withoutExtension(path);
                ArrayMediaInfo rows;
                std::string tail = "where path like " + likePrefix(base, ".%") + " and iscue=1 ";
                gMediaProvider().queryMusicList(tail.c_str(), rows);
                int listed = 0;
                for (size_t i = 0; i < rows.size(); ++i) {
                    // The like pattern is only a coarse filter: by default SQLite ignores ASCII
                    // case in it, and % also runs across dots and slashes. The exact test is made
                    // here.
                    if (!rows[i].path || !isCueSheetFile(base, *rows[i].path)) continue;
                    ++listed;
                    // mCueRows.size() is read before the row is added, so it is the index that row
                    // is about to get. The number shown counts accepted rows within this sheet,
                    // while the index runs across all sheets in the folder.
                    addEntry(name, numbered(listed, rows[i].title), 0, FILE_ATTRIBUTE_CUETRACK,
                             int(mCueRows.size()));
                    mCueRows.add(rows[i]);
                }
                VLOGD("cuecoutcuecoutcuecoutcuecout=%d", listed);
                break;
            }
            case FinderFileKind::Iso:
                VLOGD("isISOFile");
                VLOGD("utf8Path===%s", path.c_str());
                // An SACD image is listed twice under one name: one entry plays the whole image,
                // the other opens it like a folder to show its tracks.
                if (SacdImage::isSacdImage(path.c_str())) {
                    addEntry(name, decodeName(name), 0, FILE_ATTRIBUTE_SACDISO);
                    addEntry(name, decodeName(name), kFolderIcon, FILE_ATTRIBUTE_SACDISOFOLDER);
                } else {
                    addEntry(name, decodeName(name), 0, FILE_ATTRIBUTE_ISOIMAGE);
                }
                break;
            default:
                break;
        }
    }
    closedir(dir);
}

// Every track carries the image's file name, and index selects the row in mSacdRows. The number
// shown is one higher than the index.
void FinderView::fillSacdTrackList() {
    for (size_t i = 0; i < mSacdRows.size(); ++i)
        addEntry(mSacdImage, numbered(int(i) + 1, mSacdRows[i].title), 0, FILE_ATTRIBUTE_SACDTRACK, int(i));
}

// Inside an SACD image mCurrentPath is still the folder that holds the image, so the image's name
// gives its real path.
std::string FinderView::childPath(const std::string& bytes) const {
    return mCurrentPath + "/" + bytes;
}

// Sets the device and its root path only; click raises the depth and refills. A number outside 0
// to 2 changes nothing, which keeps the lookup in kRoots within bounds.
void FinderView::initLevel1Directory(int device) {
    if (device < 0 || device > 2) return;
    mDevice = device;
    mCurrentPath = kRoots[device];
    VLOGI("mCurrentPath===%s", mCurrentPath.c_str());
}

void FinderView::goBack() {
    if (mDepth <= 0) return;
    // Opening an SACD image does not lengthen the path, so leaving it must not shorten it. At
    // depth 1 the path is a device root with no listed parent. Otherwise "/mnt/media_rw/A/B" at
    // depth 3 becomes "/mnt/media_rw/A" at depth 2.
    if (mDepth != 1 && !mSacdFolder) mCurrentPath = folderOf(mCurrentPath);
    --mDepth;
    // Cleared after the path test above, which needs it, and before the refill, which would
    // otherwise list the tracks again.
    mSacdFolder = false;
    fillListView();
}

// ---- playing ----

void FinderView::startNewList() {
    Playlist* pl = gPlayer().playlist();
    pl->setAbort(true);
    pl->clearAllSong();
}

void FinderView::show() {
    Player& player = gPlayer();
    if (PlayingView* pv = player.playingView()) pv->ViewInit();
    player.showPlayingView();
}

// The rows of the files directly in a folder, in the browser's order.
static void folderRows(const std::string& folder, ArrayMediaInfo& out) {
    // The first pattern takes everything below the folder and the second removes what lies deeper.
    // For "/m/A", "/m/A/1.mp3" stays and "/m/A/B/2.mp3" goes.
    std::string tail = " where path like " + likePrefix(folder, "/%") + " and not path like " +
                       likePrefix(folder, "/%/%") + " ";
    gMediaProvider().queryMusicList(tail.c_str(), out);
    out.sort(2);
}

// A file the library knows is played with its folder at once. An unknown audio file starts a scan
// of the folder, and an unknown playlist offers an import. The abort flag is raised before the
// lookup and lowered again on the paths that leave the current list in place.
void FinderView::openFile(const Entry& e, bool longPress) {
    VLOGD("FILE_ATTRIBUTE_NORMAL");
    Player& player = gPlayer();
    Playlist* pl = player.playlist();
    mediaprovider& db = gMediaProvider();
    const std::string path = childPath(e.bytes);
    pl->setAbort(true);
    ArrayMediaInfo found;
    db.queryMusicList(("where path = " + quoted(path) + " ").c_str(), found);
    if (!found.empty()) {
        if (longPress) {
            pl->setAbort(false);
            player.showMusicOptionView(found[0]);
            return;
        }
        startNewList();
        ArrayMediaInfo rows;
        folderRows(mCurrentPath, rows);
        if (!db.isStopped()) {
            db.stopMediaScanner();
            pl->clearBootMusicInfo();
        }
        pl->addArray(rows);
        pl->clearBootMusicInfo();
        pl->addOrSelect(found[0]);
        pl->startPlay();
        show();
        // Drops a path that an earlier click on a file outside the library may have left waiting.
        if (PlayingView* pv = player.playingView()) pv->setNeedPlayPath("");
        return;
    }
    pl->setAbort(false);
    if (longPress) return;
    FinderFileKind kind = finderFileKind(e.bytes);
    if (kind == FinderFileKind::Audio) {
        VLOGI("external");
        if (pl->isPlaying()) pl->stop();
        VLOGI("externFileScanner external utf8Path=%s", path.c_str());
        // The path is handed over before the scan starts, so it is already in place when the scan
        // reaches the file. Nothing is played from here.
        if (PlayingView* pv = player.playingView()) pv->setNeedPlayPath(path.c_str());
        db.startFileScan(mCurrentPath.c_str());
    } else if (kind == FinderFileKind::Playlist) {
        VLOGI("m3ufile===%s", path.c_str());
        // Only the answer 2 starts the import; any other closes the question without effect.
        if (player.messageView(this, kM3uQuestion, 1) == 2) db.startM3uImport(path.c_str());
    }
}

// Mounts a data image on a folder named after it, scans the result and plays it. "/m/Disc.iso"
// gives d = "/m/Disc" and n = "Disc", so the rows are taken from "/m/Disc/Disc".
void FinderView::openIso(const std::string& image) {
    const std::string d = withoutExtension(image);
    std::string n = d.substr(d.rfind('/') + 1);
    std::string host = platform::devicePath(d);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        VLOGI("newDirnewDir=%s", d.c_str());
        mkdir(host.c_str(), 0777);
    }
    bool mounted;
    {
        // The lock covers the lookup alone and is not held while the mount command runs.
        std::lock_guard<std::mutex> lock(gMountsMutex);
        auto it = gMounts.find(d);
        mounted = it != gMounts.end() && it->second == image;
    }
    if (!mounted) {
        std::string command =
            "busybox mount -o iocharset=utf8,loop -t iso9660 " + shellQuote(image) + " " + shellQuote(d);
        int result = callShell(command.c_str());
        VLOGI("cmdResult=%s,%d", command.c_str(), result);
        // Only a successful mount is remembered, so a click after a failed one tries again.
        if (result == 0) {
            std::lock_guard<std::mutex> lock(gMountsMutex);
            gMounts[d] = image;
        }
    }
    const std::string top = d + "/" + n;
    mediaprovider& db = gMediaProvider();
    db.setBrowserScan(true);
    db.filemediascanner(top.c_str(), false);
    ArrayMediaInfo rows;
    // Reads the rows the scan stores, so it has to come after the scan.
    folderRows(top, rows);
    startNewList();
    if (rows.empty()) return;
    Playlist* pl = gPlayer().playlist();
    pl->addArray(rows);
    pl->playMediaInfo(rows[0]);
    pl->startPlay();
    show();
}

void FinderView::click(int position, bool longPress) {
    if (position < 0 || size_t(position) >= mEntries.size()) return;
    // A copy, because fillListView clears mEntries and would leave a reference dangling.
    const Entry e = mEntries[size_t(position)];
    Player& player = gPlayer();
    Playlist* pl = player.playlist();
    mediaprovider& db = gMediaProvider();
    // Removing bits 16 to 23 lets device rows match the directory case. It also turns the SACD
    // track (0x10000) and ISO image (0x100000) attributes into 0, so these fall to the default and
    // are told apart by the full attribute in the second switch.
    switch (e.attribute & ~0xFF0000) {
        case FILE_ATTRIBUTE_DIRECTORY:
            if (longPress) {
                if (mDepth == 0) return;
                const std::string folder = childPath(e.bytes);
                ArrayMediaInfo rows;
                // Unlike folderRows, this takes the files of all subfolders as well.
                db.queryMusicList((" where path like " + likePrefix(folder, "/%") + " ").c_str(), rows);
                player.showMusicGroupOption(rows, folder.c_str());
                return;
            }
            if (mDepth == 0) {
                initLevel1Directory((e.attribute >> 16) & 0xFF);
            } else {
                // The scroll offset is stored under the depth being left, so this must come before
                // the depth is raised.
                mSavedScroll[mDepth] = mList->getZoneY();
                mCurrentPath = childPath(e.bytes);
            }
            ++mDepth;
            mSavedScroll.erase(mDepth);
            fillListView();
            return;
        case FILE_ATTRIBUTE_NORMAL:
            openFile(e, longPress);
            return;
        default:
            break;
    }
    // CUE tracks, SACD entries and ISO images have no long-press action.
    if (longPress) return;
    const std::string path = childPath(e.bytes);
    switch (e.attribute) {
        case FILE_ATTRIBUTE_CUETRACK: {
            if (e.index < 0 || size_t(e.index) >= mCueRows.size()) return;
            MediaInfo track = mCueRows[size_t(e.index)];
            startNewList();
            ArrayMediaInfo rows;
            // The folder comes from the track's own audio path, or from the sheet's path when the
            // row has none.
            folderRows(folderOf(track.path ? *track.path : path), rows);
            pl->addArray(rows);
            pl->playMediaInfo(track);
            pl->startPlay();
            show();
            break;
        }
        case FILE_ATTRIBUTE_SACDISO: {
            startNewList();
            ArrayMediaInfo rows;
            const std::string tail = "where path = " + quoted(path) + " ";
            db.queryMusicList(tail.c_str(), rows);
            // The image is analysed only when the library has no rows for it; the same query then
            // picks up what the analysis stored.
            if (rows.empty()) {
                analyzeSACDISOID3(db, path.c_str());
                db.queryMusicList(tail.c_str(), rows);
            }
            if (rows.empty()) return;
            pl->addArray(rows);
            pl->playMediaInfo(rows[0]);
            pl->startPlay();
            show();
            break;
        }
        // Adds a level without touching mCurrentPath. The rows fetched here serve both the listing
        // and later clicks on its tracks, and goBack relies on mSacdFolder to undo the step.
        case FILE_ATTRIBUTE_SACDISOFOLDER:
            VLOGD("FILE_ATTRIBUTE_SACDISOFOLDER********");
            mSacdRows.clear();
            db.queryMusicList(("where path = " + quoted(path) + " ").c_str(), mSacdRows);
            VLOGD("FILE_ATTRIBUTE_SACDISOFOLDER********cout==%d", int(mSacdRows.size()));
            mSavedScroll[mDepth] = mList->getZoneY();
            mSacdImage = e.bytes;
            ++mDepth;
            mSavedScroll.erase(mDepth);
            mSacdFolder = true;
            fillListView();
            break;
        case FILE_ATTRIBUTE_SACDTRACK:
            if (e.index < 0 || size_t(e.index) >= mSacdRows.size()) return;
            startNewList();
            pl->addArray(mSacdRows);
            pl->playMediaInfo(mSacdRows[size_t(e.index)]);
            pl->startPlay();
            show();
            break;
        case FILE_ATTRIBUTE_ISOIMAGE:
            openIso(path);
            break;
        default:
            break;
    }
}

int FinderView::onNotify(ViewBase* sender, int code, intptr_t param) {
    // The null test matters before onCreate, when mList and mTitle are still null and a null
    // sender would match them.
    if (sender && sender == mList) {
        if (code == NM_LIST_CLICK) click(int(param), false);
        if (code == NM_LIST_LONGPRESS) click(int(param), true);
    } else if (sender && sender == mTitle && code == NM_TITLE_BACK) {
        if (mDepth > 0) {
            mSavedScroll.erase(mDepth);
            goBack();
        } else {
            // Posted rather than done at once, so the view is not torn down inside the title's own
            // notification.
            postMessage(this, VM_DESTROY, 0, 0);
        }
    }
    return 0;
}

int FinderView::onCommand(int id, int code, ViewBase*) {
    if (id == GESTURE_ID && code == GESTURE_CODE_MOVE_LEFT) {
        setSceneSwitchType(1);
        gPlayer().showPlayingView();
    }
    return 0;
}

// Codes 1 and 6 only refresh the device list. Code 2 names the removed slot in bits 8 to 15 of
// detail: 0x0100 gives 1, which is device 0, and 0x0200 gives device 1. Code 7 is device 2.
// Anything else is ignored.
int FinderView::onDeviceChange(int code, int detail) {
    VLOGI("ondevicechange=%d", code);
    if (code == 1 || code == 6) {
        if (mDepth == 0) fillListView();
        return 0;
    }
    int removed = -1;
    if (code == 2) {
        int host = (detail >> 8) & 0xFF;
        if (host == 1) removed = 0;
        if (host == 2) removed = 1;
    } else if (code == 7) {
        removed = 2;
    }
    if (removed < 0) return 0;
    // Browsing falls back to the device list only when the open folder was on the removed device.
    // The saved offsets belong to that device's folders and go with it.
    if (mDepth > 0 && removed == mDevice) {
        mDepth = 0;
        mSacdFolder = false;
        mCurrentPath = "/mnt";
        mSavedScroll.clear();
    }
    if (mDepth == 0) fillListView();
    return 0;
}

}  // namespace velto
