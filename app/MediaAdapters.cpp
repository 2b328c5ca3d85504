/*
 * Fills list views with library rows and paints them on demand. LibraryAdapter::refresh queries
 * only the row ids and starts a thread that inserts one bare row per id; PaintView later loads the
 * row behind an index through rowAt and its cache. PictureAdapter adds a second thread that
 * decodes covers asked for while painting and then has the row painted again. mMutex guards ids
 * and rows, and mPicMutex guards pictures and jobs. PlayListAdapter stands apart and fills its
 * list on the calling thread.
 */
#include "app/MediaAdapters.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "app/Player.h"
#include "library/db/Cursor.h"
#include "library/db/SqlText.h"
#include "library/db/mediaprovider.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "toolkit/Canvas.h"
#include "toolkit/list/ListView.h"

namespace velto {

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kEllipsis = DT_ELLIPSIS | DT_VCENTER | DT_SINGLELINE;

Rect xywh(int x, int y, int w, int h) {
    Rect r;
    r.setXYWH(x, y, w, h);
    return r;
}

void fill(Canvas* c, const Rect& r, uint32_t colour) {
    Brush b(colour);
    c->fillRect(r, &b);
}

void text(Canvas* c, const MediaText& t, const Rect& r, int size, uint32_t colour, int flags) {
    if (!t) return;
    c->setFontSize(size);
    c->setTextColor(colour);
    c->drawText(t->c_str(), -1, r, flags);
}

// Same song: the row id, and for CUE tracks (one file, many rows) also the
// path and name the list entry carries.
bool sameSong(const MediaInfo& a, const MediaInfo& b) {
    if (a.id != b.id) return false;
    if (!a.iscue) return true;
    return a.path == b.path && a.name == b.name;
}

}  // namespace

// Pads to four characters: 7 gives " 007", 42 gives " 042", 512 gives " 512" and 1000 gives
// "1000".
std::string formatRowNumber(int n) {
    char buffer[16];
    if (n <= 9)
        snprintf(buffer, sizeof buffer, " 00%d", n);
    else if (n < 100)
        snprintf(buffer, sizeof buffer, " 0%d", n);
    else if (n <= 999)
        snprintf(buffer, sizeof buffer, " %d", n);
    else
        snprintf(buffer, sizeof buffer, "%d", n);
    return buffer;
}

// Four nested outlines, inset by 0 to 3 pixels. The row painters start their fill at 4, just
// inside them.
void paintRowFrame(Canvas* canvas, int width, int height) {
    Brush black(kBlack);
    for (int i = 0; i < 4; ++i) canvas->frameRect(Rect(i, i, width - i, height - i), &black);
}

// Covers two rows on either side of the drawn ones. With row 10 drawn first and 7 rows drawn, it
// handles 8 to 18. Near the top the start is held at 0, and a failing getItem marks the end of the
// list.
void repaintVisibleRows(ListView* list) {
    int first = std::max(0, list->lastFirstDrawn() - 2);
    int last = first + list->lastDrawnCount() + 4;
    for (int i = first; i < last; ++i) {
        ListItem row;
        row.mask = LIF_ADAPTER;
        row.index = i;
        if (list->getItem(row) != 0) break;
        list->setItem(row);
    }
    list->invalidate();
}

// ---- LibraryAdapter ----

LibraryAdapter::LibraryAdapter(int type, MediaRowKind kind, ListView* list, const char* threadName)
    : BaseAdapter(type), mList(list), mKind(kind), mThreadName(threadName) {}

// The fill thread uses this object's members and the list, so it is joined before they go.
// Destroying a thread that is still joinable would end the program.
LibraryAdapter::~LibraryAdapter() {
    stopPainting();
}

ListLayout LibraryAdapter::layout() const {
    ListLayout l;
    l.itemWidth = kRowWidth;
    l.itemHeight = kRowHeight;
    return l;
}

// mStop ends this adapter's fill, while the player's flag is shared and ends the fills of other
// adapters too. It joins the fill thread, so it must not be called from that thread.
void LibraryAdapter::stopPainting() {
    mStop = true;
    gPlayer().mstopPaint = true;
    if (mThread.joinable()) mThread.join();
    mPainting = false;
}

// Waits for the fill to run to its end without asking it to stop.
void LibraryAdapter::waitPainted() {
    if (mThread.joinable()) mThread.join();
}

// The old fill is stopped first, since it would go on inserting rows into the list that is emptied
// here.
int LibraryAdapter::refresh() {
    stopPainting();
    std::vector<int> ids;
    queryIds(ids);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The row cache is keyed by index, so it loses its meaning as soon as the ids change and
        // is cleared under the same lock.
        mIds = ids;
        mRows.clear();
    }
    mList->setAdapter(this);
    mList->deleteAllItems();
    mList->setLayout(layout());
    // Reset only after the old thread has been joined and before the new one starts; otherwise the
    // old one could miss the stop or the new one end at once.
    mStop = false;
    mPainting = true;
    unsigned generation = ++mGeneration;
    // The thread owns its copy of the ids and walks it without taking mMutex.
    mThread = std::thread(
        [this, ids = std::move(ids), generation]() mutable { paintRows(std::move(ids), generation); });
    mList->invalidate();
    return 0;
}

// Each row gets only its index and kind; no library row is read until it is painted. A stop
// request ends the loop between two rows and skips afterInsert.
void LibraryAdapter::paintRows(std::vector<int> ids, unsigned generation) {
    gPlayer().mstopPaint = false;
    ListItem item;
    item.mask = LIF_ADAPTER;
    item.param = mKind;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (mStop.load() || gPlayer().mstopPaint.load()) {
            VLOGD("%s: gPlayer.mstopPaint", mThreadName);
            mPainting = false;
            return;
        }
        item.index = int(i);
        // The list is first invalidated after the ninth row (index 8), then after each full 1024
        // rows, at 1023, 2047 and so on.
        mList->insertItem(item);
        // Rows become visible as they arrive, not only at the end.
        if (i == 8 || (i & 1023) == 1023) mList->invalidate();
    }
    // Only the latest refresh may set the scroll position.
    if (generation == mGeneration.load()) afterInsert();
    mList->invalidate();
    mPainting = false;
}

// Runs on the fill thread once all rows are in, because the offset needs the full list. An
// override must not call refresh or stopPainting, as the thread would then join itself.
void LibraryAdapter::afterInsert() {
    if (mRestore) mList->setZoneY(mRestore());
}

int LibraryAdapter::getCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return int(mIds.size());
}

int LibraryAdapter::idAt(int index) {
    std::lock_guard<std::mutex> lock(mMutex);
    return index >= 0 && size_t(index) < mIds.size() ? mIds[size_t(index)] : -1;
}

std::vector<int> LibraryAdapter::ids() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mIds;
}

// The ids stay, so each row is read from the library again when it is next painted.
void LibraryAdapter::dropCachedRows() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRows.clear();
}

// Returns false for an index out of range or an id with no library row. Such a miss is cached as a
// row with id 0, so it is not queried again at every paint.
bool LibraryAdapter::rowAt(int index, MediaInfo& out) {
    int id;
    {
        // Held for the lookup only; the database query below runs unlocked, so it does not block
        // other users of the ids.
        std::lock_guard<std::mutex> lock(mMutex);
        if (index < 0 || size_t(index) >= mIds.size()) return false;
        id = mIds[size_t(index)];
        auto it = mRows.find(index);
        if (it != mRows.end()) {
            out = it->second;
            return out.id != 0;
        }
    }
    MediaInfo row;
    gMediaProvider().queryMusicById(row, id);
    std::lock_guard<std::mutex> lock(mMutex);
    mRows[index] = row;
    out = row;
    return row.id != 0;
}

bool LibraryAdapter::isPlayingRow(const MediaInfo& row) {
    Playlist* list = gPlayer().playlist();
    MediaInfo playing;
    if (!list || !list->getPlayingItem(&playing)) return false;
    // An album row is one track standing for its whole group, so the album name is compared
    // instead of the id. A missing name on either side never matches.
    if (mKind == ROW_ALBUM) return playing.album && row.album && *playing.album == *row.album;
    return sameSong(playing, row);
}

// ---- PictureAdapter ----

PictureAdapter::PictureAdapter(int type, ListView* list, const char* threadName, int pictureSize)
    : LibraryAdapter(type, ROW_ALBUM, list, threadName), mPictureSize(pictureSize) {
    // Started in the body, after all members are constructed, since the loop uses the mutex and
    // the job list at once.
    mDecoder = std::thread([this] { decodeLoop(); });
}

PictureAdapter::~PictureAdapter() {
    {
        std::lock_guard<std::mutex> lock(mPicMutex);
        // Set under the lock so that the decoder cannot test it, miss the change and then sleep
        // through the wake-up. Jobs still queued are dropped.
        mQuit = true;
    }
    mWake.notify_all();
    if (mDecoder.joinable()) mDecoder.join();
}

// Indexes are reused for other rows after a refresh. Raising the generation lets decodeLoop
// discard a cover that was still being decoded for the old list.
int PictureAdapter::refresh() {
    {
        std::lock_guard<std::mutex> lock(mPicMutex);
        ++mPicGeneration;
        mJobs.clear();
        mPictures.clear();
        mQueued.clear();
    }
    return LibraryAdapter::refresh();
}

int PictureAdapter::decodedCount() {
    std::lock_guard<std::mutex> lock(mPicMutex);
    return int(mPictures.size());
}

// An entry with no pixels means the cover was tried or is missing, so it does not count as a
// picture.
bool PictureAdapter::hasPicture(int index) {
    std::lock_guard<std::mutex> lock(mPicMutex);
    auto it = mPictures.find(index);
    return it != mPictures.end() && !it->second.empty();
}

// Returns the decoded pixels, or null when the caller should draw its placeholder. An index
// without an entry has not been settled yet; one with an empty entry has no usable cover and is
// not queued again before the next refresh.
const std::vector<uint32_t>* PictureAdapter::picture(const ListItem* item, const MediaInfo& row,
                                                     int scrollState) {
    std::lock_guard<std::mutex> lock(mPicMutex);
    auto it = mPictures.find(item->index);
    if (it != mPictures.end()) return it->second.empty() ? nullptr : &it->second;
    // A fling or a thumb drag paints placeholders; the rows are painted again
    // once the list rests.
    if (scrollState != 0 || mQueued.count(item->index)) return nullptr;
    // A missing, empty or kNullText path is settled right here, without a job for the decoder.
    const char* path = textOrNull(row.img_path);
    if (!path || !*path || std::string(path) == kNullText) {
        mPictures[item->index] = {};
        return nullptr;
    }
    // Marks the index so that repaints during the wait do not queue the same cover again.
    mQueued[item->index] = true;
    mJobs.push_back({item->index, path, mPicGeneration});
    mWake.notify_one();
    return nullptr;
}

void PictureAdapter::decodeLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mPicMutex);
            mWake.wait(lock, [this] { return mQuit || !mJobs.empty(); });
            // Tested before a job is taken, so shutting down does not wait for the queue to empty.
            if (mQuit) return;
            // Newest first: what was asked for last is what is on screen.
            job = mJobs.back();
            mJobs.pop_back();
        }
        // Reading and decoding run without the lock, so painting can go on meanwhile.
        std::string host = platform::devicePath(job.path.c_str());
        std::vector<uint8_t> bytes;
        {
            std::ifstream f(host, std::ios::binary | std::ios::ate);
            if (f) {
                std::streamoff size = f.tellg();
                // An empty or oversized file leaves bytes empty. Decoding is then skipped and an
                // empty picture is stored, which keeps the placeholder on screen.
                if (size > 0 && uint64_t(size) <= platform::kMaxPictureFileBytes) {
                    bytes.resize(size_t(size));
                    f.seekg(0);
                    f.read(reinterpret_cast<char*>(bytes.data()), size);
                    if (f.gcount() != size) {
                        VLOGW("fread failed");
                        // After a short read only the bytes that arrived are decoded, not the
                        // zero-filled rest.
                        bytes.resize(size_t(f.gcount()));
                    }
                }
            }
        }
        platform::DecodedPicture decoded;
        if (!bytes.empty())
            platform::decodeBuffer(bytes.data(), bytes.size(), mPictureSize, mPictureSize, &decoded);
        {
            std::lock_guard<std::mutex> lock(mPicMutex);
            // The mQueued mark is left alone here: refresh has cleared the old marks, and one
            // under this index now belongs to a job of the new list.
            if (job.generation != mPicGeneration) continue;
            mPictures[job.index] = std::move(decoded.pixels);
            mQueued.erase(job.index);
        }
        // Dropping the row's textures makes the list paint it again.
        ListItem again;
        // Done after the pixels are stored and mPicMutex is released, because painting the row
        // takes that lock again in picture.
        again.mask = LIF_ADAPTER;
        again.index = job.index;
        again.param = ROW_ALBUM;
        mList->setItem(again);
        mList->invalidate();
    }
}

// ---- MusicAdapter ----

MusicAdapter::MusicAdapter(ListView* list)
    : LibraryAdapter(ADAPTER_SONGS, ROW_SONG, list, "PaintMusicThreadRounter") {}

// Button 17 sorts by title, 18 by album, 19 by artist and 20 by times. Any other id falls back to
// the title.
std::string MusicAdapter::orderTail(int buttonId) {
    static const char* const kKeys[] = {"title_key", "album_key", "artist_key", "times"};
    int i = buttonId - 17;
    if (i < 0 || i > 3) i = 0;
    return std::string(" order by ") + kKeys[i] + " ";
}

// refresh is called outside the lock because queryIds takes mTailMutex again on the same thread,
// which would deadlock.
void MusicAdapter::setTail(const std::string& tail) {
    {
        std::lock_guard<std::mutex> lock(mTailMutex);
        mTail = tail;
        mWhole = false;
    }
    refresh();
}

// Stores a complete statement; mWhole makes queryIds run it as it stands instead of as the tail of
// an id query.
void MusicAdapter::setStatement(const std::string& statement) {
    {
        std::lock_guard<std::mutex> lock(mTailMutex);
        mTail = statement;
        mWhole = true;
    }
    refresh();
}

void MusicAdapter::queryIds(std::vector<int>& out) {
    std::string tail;
    bool whole;
    {
        std::lock_guard<std::mutex> lock(mTailMutex);
        tail = mTail;
        whole = mWhole;
    }
    IntList ids;
    if (whole)
        gMediaProvider().queryIntList(ids, tail.c_str());
    else
        gMediaProvider().queryIdList(ids, tail.c_str());
    out = ids.values();
    // The old index belongs to the previous list. It is found again when the playing row is next
    // painted.
    mPlayingIndex = -1;
}

void MusicAdapter::PaintView(Canvas* c, const ListItem* item, bool highlighted, int) {
    MediaInfo row;
    if (!rowAt(item->index, row)) return;
    bool playing = isPlayingRow(row);
    if (playing) mPlayingIndex = item->index;
    paintRowFrame(c, kRowWidth, kRowHeight);
    fill(c, Rect(4, 4, kRowWidth - 4, kRowHeight - 4), playing || highlighted ? 0x80000000u : 0x800F0F0Fu);
    c->setFontSize(36);
    c->setTextColor(kWhite);
    std::string number = formatRowNumber(item->index + 1);
    c->drawText(number.c_str(), -1, xywh(0, 0, 160, 160), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    text(c, row.title, xywh(160, 27, 608, 70), 48, playing || highlighted ? kBlue : kWhite, kEllipsis);
    text(c, row.artist, xywh(160, 97, 608, 60), 36, 0x525252, kEllipsis);
}

// ---- AlbumAdapter ----

AlbumAdapter::AlbumAdapter(ListView* list)
    : PictureAdapter(ADAPTER_ALBUMS, list, "PaintAlbumThreadRounter", kThumb) {}

// Only stores the filter; the list changes at the next refresh.
void AlbumAdapter::setFilter(const MediaText& genre, const MediaText& artist) {
    std::lock_guard<std::mutex> lock(mFilterMutex);
    mGenre = genre;
    mArtist = artist;
}

// Albums of everything, of an artist, or of a genre and artist.
static std::string albumTail(const MediaText& genre, const MediaText& artist) {
    // With genre "Rock" and artist "X" the tail is, spacing aside, where genre='Rock' and
    // artist='X' group by album order by album_key. Without filters only the grouping and order
    // remain. Grouping leaves one id per album.
    std::string where;
    if (genre) where += " genre='" + sqlQuoteDoubled(*genre) + "' ";
    if (artist) {
        if (!where.empty()) where += " and ";
        where += " artist='" + sqlQuoteDoubled(*artist) + "' ";
    }
    std::string tail = where.empty() ? "" : "where" + where;
    return tail + " group by album order by album_key";
}

void AlbumAdapter::queryIds(std::vector<int>& out) {
    MediaText genre, artist;
    {
        // The filter is copied so that the query runs without holding the lock.
        std::lock_guard<std::mutex> lock(mFilterMutex);
        genre = mGenre;
        artist = mArtist;
    }
    IntList ids;
    gMediaProvider().queryIdList(ids, albumTail(genre, artist).c_str());
    out = ids.values();
}

void AlbumAdapter::PaintView(Canvas* c, const ListItem* item, bool highlighted, int scrollState) {
    MediaInfo row;
    if (!rowAt(item->index, row)) return;
    bool playing = isPlayingRow(row);
    paintRowFrame(c, kRowWidth, kRowHeight);
    fill(c, Rect(4, 4, kRowWidth - 4, kRowHeight - 4), playing || highlighted ? 0x80000000u : 0x800F0F0Fu);
    if (const std::vector<uint32_t>* px = picture(item, row, scrollState))
        c->drawPixels(px->data(), 30, 30, kThumb, kThumb);
    else
        c->drawImage(2371, 29, 29, 1);
    text(c, row.album, xywh(166, 20, 602, 80), 48, playing || highlighted ? kBlue : kWhite, kEllipsis);
    text(c, row.artist, xywh(166, 100, 602, 60), 36, 0x666666, kEllipsis);
}

// ---- AlbumBigIonAdapter ----

AlbumBigIonAdapter::AlbumBigIonAdapter(ListView* list)
    : PictureAdapter(ADAPTER_ALBUMS, list, "PaintAlbumThreadRounter", kCover) {}

// Square cells replace the full-width rows of the base class, which turns the list into a grid.
ListLayout AlbumBigIonAdapter::layout() const {
    ListLayout l;
    l.itemWidth = kCell;
    l.itemHeight = kCell;
    return l;
}

void AlbumBigIonAdapter::queryIds(std::vector<int>& out) {
    IntList ids;
    gMediaProvider().queryIdList(ids, albumTail(std::nullopt, std::nullopt).c_str());
    out = ids.values();
}

void AlbumBigIonAdapter::PaintView(Canvas* c, const ListItem* item, bool highlighted, int scrollState) {
    MediaInfo row;
    if (!rowAt(item->index, row)) return;
    bool playing = isPlayingRow(row);
    fill(c, xywh(22, 22, kCover, kCover), playing || highlighted ? 0xC8969696u : 0xC8525252u);
    if (const std::vector<uint32_t>* px = picture(item, row, scrollState))
        c->drawPixels(px->data(), 22, 22, kCover, kCover);
    else
        c->drawImage(2393, 22, 22, 1);
    Rect strip = xywh(22, 22 + 242, kCover, 120);
    // The strip spans 264 to 384, so this cut takes effect when kCover is below 362 and keeps the
    // strip on the cover.
    if (strip.bottom > 22 + kCover) strip.bottom = 22 + kCover;
    fill(c, strip, 0xA0000000u);
    text(c, row.album, strip, 36, playing ? kBlue : kWhite, DT_CENTER | kEllipsis);
}

// ---- ArtistAdapter ----

ArtistAdapter::ArtistAdapter(ListView* list)
    : LibraryAdapter(ADAPTER_ARTISTS, ROW_ARTIST, list, "PaintArtistThreadRounter") {}

void ArtistAdapter::setGenre(const MediaText& genre) {
    std::lock_guard<std::mutex> lock(mFilterMutex);
    mGenre = genre;
}

void ArtistAdapter::queryIds(std::vector<int>& out) {
    std::string tail;
    {
        std::lock_guard<std::mutex> lock(mFilterMutex);
        // The closing space separates the condition from the group clause appended below.
        if (mGenre) tail = " where genre='" + sqlQuoteDoubled(*mGenre) + "' ";
    }
    tail += "group by artist order by artist_key";
    IntList ids;
    gMediaProvider().queryIdList(ids, tail.c_str());
    out = ids.values();
}

void ArtistAdapter::PaintView(Canvas* c, const ListItem* item, bool highlighted, int) {
    MediaInfo row;
    if (!rowAt(item->index, row)) return;
    paintRowFrame(c, kRowWidth, kRowHeight);
    fill(c, Rect(4, 4, kRowWidth - 4, kRowHeight - 4), highlighted ? 0xC8000000u : 0xC80F0F0Fu);
    c->drawImage(2372, 41, 36, 1);
    text(c, row.artist, xywh(174, 0, 594, 160), 56, highlighted ? kBlue : kWhite, kEllipsis);
}

// ---- GenreAdapter ----

GenreAdapter::GenreAdapter(ListView* list)
    : LibraryAdapter(ADAPTER_GENRES, ROW_GENRE, list, "PaintGenreThreadRounter") {}

void GenreAdapter::queryIds(std::vector<int>& out) {
    IntList ids;
    gMediaProvider().queryIdList(ids, "group by genre");
    out = ids.values();
}

void GenreAdapter::PaintView(Canvas* c, const ListItem* item, bool highlighted, int) {
    MediaInfo row;
    if (!rowAt(item->index, row)) return;
    paintRowFrame(c, kRowWidth, kRowHeight);
    fill(c, Rect(4, 4, kRowWidth - 4, kRowHeight - 4), 0xC80F0F0Fu);
    c->drawImage(2375, 34, 34, 1);
    text(c, row.genre, xywh(170, 0, 598, 160), 60, highlighted ? kBlue : kWhite, kEllipsis);
}

// ---- PlayingListAdapter ----

PlayingListAdapter::PlayingListAdapter(ListView* list)
    : LibraryAdapter(ADAPTER_PLAYING, ROW_PLAYING_ENTRY, list, "PaintPlayingThreadRounter") {}

// These ids are positions in the now-playing list, not library ids. PaintView therefore asks the
// playlist for its entries; rowAt would look the positions up as library rows.
void PlayingListAdapter::queryIds(std::vector<int>& out) {
    out.clear();
    Playlist* list = gPlayer().playlist();
    int n = list ? list->getCount() : 0;
    for (int i = 0; i < n; ++i) out.push_back(i);
}

void PlayingListAdapter::afterInsert() {
    Playlist* list = gPlayer().playlist();
    int n = getCount();
    if (!list || n <= ListView::kRowsPerScreen) return;
    int current = list->getCurrent();
    // Puts the current entry at the top unless that would leave empty space below the last one. If
    // a screen held 7 rows, entry 28 of 30 would give min(28, 23) = 23. With no current entry the
    // list starts at 0.
    int top = std::min(current < 0 ? 0 : current, n - ListView::kRowsPerScreen);
    mList->setZoneY(kScrollStep * top);
}

void PlayingListAdapter::PaintView(Canvas* c, const ListItem* item, bool highlighted, int) {
    Playlist* list = gPlayer().playlist();
    MediaInfo entry;
    // The playlist can shrink after the rows were inserted; a row whose entry is gone is left
    // unpainted.
    if (!list || !list->getItem(item->index, &entry)) return;
    bool current = list->getCurrent() == item->index;
    paintRowFrame(c, kRowWidth, kRowHeight);
    fill(c, Rect(4, 4, kRowWidth - 4, kRowHeight - 4), current || highlighted ? 0x80000000u : 0x800F0F0Fu);
    c->setFontSize(60);
    c->setTextColor(kWhite);
    std::string number = formatRowNumber(item->index + 1);
    c->drawText(number.c_str(), -1, xywh(0, 0, 166, 166), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    text(c, entry.title, xywh(166, 20, 602, 80), 50, current || highlighted ? kBlue : kWhite, kEllipsis);
    text(c, entry.artist, xywh(166, 100, 602, 60), 40, 0x666666, kEllipsis);
}

// ---- PlayListAdapter ----

PlayListAdapter::PlayListAdapter(ListView* list) : BaseAdapter(0), mList(list) {}

// Builds the whole list on the calling thread, with one row per saved playlist and one more at the
// end for making a new one.
int PlayListAdapter::refresh() {
    PlaylistItemArray array;
    if (Playlist* list = gPlayer().playlist()) list->queryPlaylists(array);
    std::vector<PlaylistItem> items;
    for (size_t i = 0; i < array.size(); ++i) items.push_back(array[i]);
    PlaylistItem add;
    add.id = kNewPlaylistId;
    items.push_back(add);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Stored before any row is inserted, because painting a row looks its entry up here.
        mItems = items;
    }
    mList->setAdapter(this);
    mList->deleteAllItems();
    ListLayout l;
    l.itemWidth = LibraryAdapter::kRowWidth;
    l.itemHeight = kRowHeight;
    mList->setLayout(l);
    for (size_t i = 0; i < items.size(); ++i) {
        ListItem row;
        row.mask = LIF_ADAPTER;
        row.index = int(i);
        row.param = ROW_PLAYLIST;
        mList->insertItem(row);
    }
    mList->invalidate();
    return 0;
}

// Includes the extra row for a new playlist.
int PlayListAdapter::getCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return int(mItems.size());
}

bool PlayListAdapter::playlistAt(int index, PlaylistItem& out) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (index < 0 || size_t(index) >= mItems.size()) return false;
    out = mItems[size_t(index)];
    return true;
}

void PlayListAdapter::PaintView(Canvas* c, const ListItem* item, bool highlighted, int) {
    PlaylistItem entry;
    if (!playlistAt(item->index, entry)) return;
    const int w = LibraryAdapter::kRowWidth;
    // The second fill is translucent, so opaque black goes underneath to cover what was painted
    // before.
    fill(c, Rect(0, 0, w, kRowHeight), kBlack);
    fill(c, Rect(0, 0, w, kRowHeight), highlighted ? 0x80000000u : 0x800F0F0Fu);
    uint32_t colour = highlighted ? 0xFF0000FFu : kWhite;
    c->setFontSize(56);
    c->setTextColor(colour);
    Rect label = xywh(256, 0, 512, kRowHeight);
    // Tells the extra row from the saved playlists, so kNewPlaylistId must not be positive. Its
    // label comes from a string resource instead of a name.
    if (entry.id <= 0) {
        c->drawImage(2383, 42, 42, 1);
        c->drawTextResource(106, label, DT_VCENTER | DT_SINGLELINE | DT_ELLIPSIS);
        return;
    }
    Brush frame(0xFF525252u);
    c->frameRect(xywh(42, 42, 172, 172), &frame);
    c->drawImage(2381, 42, 42, 1);
    text(c, entry.name, label, 56, colour, kEllipsis);
}

}  // namespace velto
