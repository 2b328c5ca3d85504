/*
 * Keeps the play queue and decides which row comes next, turning user commands and engine events
 * into moves of mCurrent. mLock guards the rows, their presence index, the position and the
 * history, while mFillMutex guards only the counts of running fills. Rows may arrive from a
 * background thread, so operations that depend on the whole list first wait for it, and clearing
 * or destroying the list aborts the fills and waits until none is left. Engine callbacks only post
 * messages, tagged with a generation that tells events of an abandoned track from current ones.
 */
#include "playback/Playlist.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "device/DeviceManager.h"
#include "device/settings/SettingProvider.h"
#include "library/db/mediaprovider.h"
#include "playback/PlaylistInternal.h"
#include "playback/PlaylistSort.h"
#include "playback/service/MediaPlayerInterface.h"
#include "playback/service/MediaPlayerService.h"
#include "runtime/Log.h"
#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"
#include "runtime/ViewBase.h"

namespace velto {

namespace {
// Lists up to this size are released where they are cleared: a thread would cost more.
constexpr size_t kReleaseInlineRows = 500;
}  // namespace

// Null entries of the context fall back to the global objects, except device and note, which may
// stay null. A player service created here is stored in the global pointer and is not deleted by
// the destructor, which only takes back its callback.
Playlist::Playlist(PlaylistContext context) : mContext(context), mIndex(new Index) {
    if (!context.player) {
        if (!quorline::gQuorlineplayer) {
            VLOGI("gQuorlineplayer == NULL\n");
            quorline::gQuorlineplayer = new quorline::MediaPlayerService();
        }
        context.player = quorline::gQuorlineplayer;
    }
    mPlayer = context.player;
    mProvider = context.provider ? context.provider : &gMediaProvider();
    mSettings = context.settings ? context.settings : &gSettingProvider();
    mDevice = context.device;
    mNote = context.note;
    mQueue = context.queue ? context.queue : &gMessageQueue();
    mItems.reserve(100);

    if (mPlayer) mPlayer->setEventCallback(&Playlist::MediaPlayerEventCallback, this);
    int gapless = 0;
    // The stored value acts as a switch: whatever non-zero number was saved, the time becomes
    // kGaplessTimeMs.
    if (readNoteInt("system_gapless", &gapless)) mGaplessTime = gapless ? kGaplessTimeMs : 0;
    int mode = 0;
    // A stored mode outside the known range is ignored, so mPlayMode keeps its initial value.
    if (readNoteInt("system_play_mode", &mode) && mode >= PLAY_MODE_ORDER && mode <= PLAY_MODE_REPEAT_ONE)
        mPlayMode = mode;
    mBootInfo.clear();
    mBootMusic = false;
    if (mPlayer) mPlayer->setGaplessTime(mGaplessTime);
    if (mDevice) mDevice->_setVolume();
    loadEqFromNote();
}

// The order matters. Raising the abort flag makes fills leave at their next check, and both the
// restore thread and the fills must be gone before the members they use are destroyed.
Playlist::~Playlist() {
    setAbort(true);
    mRestoreThread.join();
    {
        std::unique_lock<std::mutex> lock(mFillMutex);
        // Waits for mFills, which counts foreground and background fills alike, where waitFill
        // looks at the background ones only.
        mFillDone.wait(lock, [this] { return mFills == 0; });
    }
    mMuteThread.join();
    if (mPlayer) mPlayer->setEventCallback(nullptr, nullptr);
    delete mIndex;
}

void Playlist::MediaPlayerEventCallback(void* userData, int event, int arg1, int arg2) {
    auto* list = static_cast<Playlist*>(userData);
    if (event == quorline::MEDIA_PLAYER_EOF)
        VLOGI("playback end, goodbye.");
    else if (event == quorline::MEDIA_PLAYER_GAPLESS_EOF)
        VLOGI("playback gapless end, goodbye.");
    else
        VLOGI("bogus callback event : %d", event);
    if (!list) return;
    // Only a message crosses to the main thread; no list state is touched here.
    intptr_t tag = event == quorline::MEDIA_PLAYER_TERMINATED ? arg1 : list->mPlayerGeneration.load();
    // Except for a terminated event, which carries arg1, the tag is the generation at the time of
    // posting; isCurrentPlayerEvent compares it again when the message is handled.
    list->mQueue->postMessage(list->mPlayingView, VM_PLAYER_EVENT, event, tag);
}

// If an event is posted at generation 4 and the user then picks another track, the counter is 5 by
// the time the message is handled, and the old track's end does not advance the list. Terminated
// events pass regardless, because their tag is not a generation.
bool Playlist::isCurrentPlayerEvent(intptr_t p1, intptr_t p2) {
    if (p1 == quorline::MEDIA_PLAYER_TERMINATED) return true;
    return p2 == mPlayerGeneration.load();
}

void Playlist::retirePlayerEvents() {
    ++mPlayerGeneration;
}

void Playlist::setPlayingView(ViewBase* view) {
    mPlayingView = view;
}
void Playlist::setRefreshHook(std::function<void()> hook) {
    mRefreshHook = std::move(hook);
}
void Playlist::setTrackStartHook(std::function<void(int)> hook) {
    mTrackStartHook = std::move(hook);
}

// ---------------------------------------------------------------- building

void Playlist::rebuildIndexLocked() {
    // A rebuild walks the whole list, so a removal only marks the index dirty and the next bulk
    // addition pays for it once.
    mIndex->ids.clear();
    mIndex->paths.clear();
    mIndex->unknownPaths.clear();
    for (const MediaInfo& item : mItems) indexLocked(item);
    mIndex->dirty = false;
}

// Rows without a database id (-1) are also kept in unknownPaths, so that a row with a known id can
// be matched against them by path.
void Playlist::indexLocked(const MediaInfo& info) {
    const std::string path = info.path ? *info.path : std::string();
    mIndex->paths.insert(path);
    if (info.id == -1)
        mIndex->unknownPaths.insert(path);
    else
        mIndex->ids.insert(info.id);
}

// Needs an index that is not dirty. Ids decide when both sides have one, and paths decide
// otherwise: id 7 matches a row with id 7, or a row with id -1 and the same path, but not a row
// with id 8 on that path.
bool Playlist::containsLocked(const MediaInfo& info) const {
    const std::string path = info.path ? *info.path : std::string();
    if (info.id == -1) return mIndex->paths.count(path) != 0;
    return mIndex->ids.count(info.id) != 0 || mIndex->unknownPaths.count(path) != 0;
}

// A linear scan that returns the first match, since the index sets tell only whether a row is
// present and not where.
int Playlist::findItemLocked(const MediaInfo& info) const {
    for (size_t i = 0; i < mItems.size(); ++i) {
        const MediaInfo& item = mItems[i];
        if (item.id == -1 || info.id == -1) {
            if (item.path == info.path) return static_cast<int>(i);
        } else if (item.id == info.id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Playlist::appendLocked(const MediaInfo& info) {
    mItems.push_back(info);
    mItems.back().played = 0;
    // A dirty index is left alone here; the rebuild will take in the new row with the rest.
    if (!mIndex->dirty) indexLocked(info);
}

// Appends without looking for a duplicate, unlike addArray.
void Playlist::addItem(const MediaInfo& info) {
    MutexLock lock(mLock);
    appendLocked(info);
}

// A match moves the current position to the existing row; a new row is appended and the position
// stays where it was.
void Playlist::addOrSelect(const MediaInfo& info) {
    MutexLock lock(mLock);
    int index = findItemLocked(info);
    if (index >= 0)
        mCurrent = index;
    else
        appendLocked(info);
}

// Selects the row, adding it when absent, but does not start it. Events are retired first so that
// a pending end of the old track cannot move the new position.
void Playlist::playMediaInfo(const MediaInfo& info) {
    retirePlayerEvents();
    MutexLock lock(mLock);
    int index = findItemLocked(info);
    if (index < 0) {
        appendLocked(info);
        index = static_cast<int>(mItems.size()) - 1;
    }
    mCurrent = index;
}

void Playlist::addArray(const ArrayMediaInfo& array) {
    FillGuard fill(*this);
    MutexLock lock(mLock);
    if (mIndex->dirty) rebuildIndexLocked();
    mItems.reserve(mItems.size() + array.size());
    for (const MediaInfo& info : array) {
        if (mAbort.load()) break;
        if (containsLocked(info)) continue;
        appendLocked(info);
    }
    // Setting this flag also ends a background fill, because appendIds stops as soon as it sees
    // it.
    mLoaded = true;
}

void Playlist::beginFill(bool background) {
    std::lock_guard<std::mutex> lock(mFillMutex);
    ++mFills;
    if (background) ++mBackgroundFills;
}

void Playlist::endFill(bool background) {
    std::lock_guard<std::mutex> lock(mFillMutex);
    if (background) --mBackgroundFills;
    // There are two kinds of waiter, one for background fills and one for all fills, so reaching
    // zero in either count has to wake them. Notifying with the mutex held keeps the destructor
    // from getting past its wait while the condition variable is still in use.
    if (--mFills == 0 || (background && mBackgroundFills == 0)) mFillDone.notify_all();
}

// Must not be called with mLock held: the fill thread takes mLock for each chunk, and both would
// then wait for ever.
void Playlist::waitFill() {
    std::unique_lock<std::mutex> lock(mFillMutex);
    mFillDone.wait(lock, [this] { return mBackgroundFills == 0; });
}

// Works in resumable steps: *next is the first id not yet dealt with, so another thread can carry
// on from it. Returns true when the ids are used up or the list holds enough rows, counting those
// already there, and false when the fill was aborted or mLoaded was set meanwhile.
bool Playlist::appendIds(const std::vector<int>& ids, size_t* next, size_t enough, bool background) {
    // Rows come in chunks of one query each, not one query per id.
    constexpr size_t kChunk = 2000;
    while (*next < ids.size()) {
        if (background && mContext.beforeFillChunk) mContext.beforeFillChunk();
        if (mAbort.load() || mLoaded.load()) {
            VLOGI("mAddPlaylistDone done");
            return false;
        }
        size_t take = kChunk;
        {
            MutexLock lock(mLock);
            if (mItems.size() >= enough) return true;
            // With enough = 50 and 20 rows present, the chunk is 30 ids. Ids that are missing or
            // already listed leave it short, and the loop then takes another chunk.
            if (enough - mItems.size() < take) take = enough - mItems.size();
        }
        const size_t first = *next;
        const size_t last = std::min(ids.size(), first + take);
        ArrayMediaInfo rows;
        // The query runs without mLock, so the list can be read and played while the rows are
        // being fetched.
        mProvider->queryMusicByIds(ids.data() + first, last - first, rows);
        // Walking the ids and looking the rows up by id keeps the order asked for, whatever order
        // the query returned.
        std::unordered_map<int, size_t> byId;
        byId.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) byId.emplace(rows[r].id, r);

        MutexLock lock(mLock);
        if (mIndex->dirty) rebuildIndexLocked();
        // Room for every id still to come at once: no chunk moves the rows before it.
        if (mItems.capacity() < mItems.size() + (ids.size() - first))
            mItems.reserve(mItems.size() + (ids.size() - first));
        for (size_t i = first; i < last; ++i) {
            // clearAllSong raises the abort flag without taking mLock, so a chunk can be cut short
            // here; *next then names the first id not handled.
            if (mAbort.load() || mLoaded.load()) {
                *next = i;
                VLOGI("mAddPlaylistDone done");
                return false;
            }
            auto found = byId.find(ids[i]);
            if (found == byId.end()) continue;
            MediaInfo& info = rows[found->second];
            if (containsLocked(info)) continue;
            // Indexed before the move, because a moved-from row may no longer have its path.
            indexLocked(info);
            mItems.push_back(std::move(info));
            mItems.back().played = 0;
        }
        *next = last;
    }
    return true;
}

void Playlist::addArrayItem(const std::vector<int>& ids) {
    FillGuard fill(*this);
    // Dropped before filling, since appendIds gives up at once while the flag is set.
    mLoaded = false;
    size_t next = 0;
    appendIds(ids, &next, ids.size());
    mLoaded = true;
}

// Fills on the calling thread until the list holds ready rows, then hands the remaining ids to a
// detached thread. The fill is counted before that thread exists, so a waitFill in between cannot
// slip through, and each way out must call endFill exactly once.
void Playlist::addArrayItemAhead(std::vector<int> ids, size_t ready) {
    beginFill(true);
    mLoaded = false;
    // The detached thread outlives this call, so it shares ownership of the ids instead of
    // referring to the argument.
    auto shared = std::make_shared<const std::vector<int>>(std::move(ids));
    size_t next = 0;
    if (!appendIds(*shared, &next, ready) || next >= shared->size()) {
        mLoaded = true;
        endFill(true);
        return;
    }
    // The destructor and clearAllSong abort the fill and wait for its count,
    // so the thread never outlives the list.
    int rc = Thread::startDetached([this, shared, next]() mutable {
        Thread::setCurrentName("playlist fill");
        appendIds(*shared, &next, shared->size(), true);
        // The flag goes up before endFill because removeItem, once woken from waitFill, refuses to
        // act while it is false. endFill has to stay the thread's last use of the list, which may
        // be destroyed as soon as the count reaches zero.
        mLoaded = true;
        endFill(true);
    });
    if (rc != 0) {
        VLOGW("no fill thread (%d): the list fills before playing", rc);
        appendIds(*shared, &next, shared->size());
        mLoaded = true;
        endFill(true);
    }
}

int Playlist::findItem(const MediaInfo& info) {
    waitFill();
    MutexLock lock(mLock);
    return findItemLocked(info);
}

void Playlist::removeItem(int index) {
    // A remove asked for while the list still fills is carried out once it
    // is loaded, not dropped.
    waitFill();
    MutexLock lock(mLock);
    if (!mLoaded.load() || index < 0 || index >= static_cast<int>(mItems.size())) return;
    mItems.erase(mItems.begin() + index);
    mIndex->dirty = true;
    // Keep the position and the history on the same items.
    if (index < mCurrent) --mCurrent;
    // Removing the current row leaves the position on the row that followed it. Only after the
    // last row does it step back, ending at -1 when the list is empty.
    if (mCurrent >= static_cast<int>(mItems.size())) mCurrent = static_cast<int>(mItems.size()) - 1;
    std::vector<int> kept;
    kept.reserve(mHistory.size());
    // Entries for the removed row go and later ones shift down: with index 3, a history of 1, 3, 5
    // becomes 1, 4.
    for (int h : mHistory) {
        if (h == index) continue;
        kept.push_back(h > index ? h - 1 : h);
    }
    mHistory.swap(kept);
}

void Playlist::clearAllSong() {
    retirePlayerEvents();
    // A restore or fill still running would add rows to the emptied list.
    setAbort(true);
    // Joined after the abort flag is raised and before mLock is taken, so neither a restore nor a
    // fill can add rows between the wait and the swap.
    if (mRestoreThread.isStarted()) mRestoreThread.join();
    {
        std::unique_lock<std::mutex> lock(mFillMutex);
        mFillDone.wait(lock, [this] { return mFills == 0; });
    }
    // Releasing a list of the whole library takes the better part of a frame
    // or more; the old rows and their presence sets go to a thread of their
    // own, so the screen that replaces the list does not wait for it.
    struct Released {
        std::vector<MediaInfo> items;
        Index index;
    };
    auto released = std::make_shared<Released>();
    int currentId = 0;
    {
        MutexLock lock(mLock);
        if (mCurrent >= 0 && mCurrent < static_cast<int>(mItems.size())) {
            mItems[static_cast<size_t>(mCurrent)].add_time = 0;
            currentId = mItems[static_cast<size_t>(mCurrent)].id;
        }
        released->items.swap(mItems);
        std::swap(released->index, *mIndex);
        mItems.reserve(100);
        mIndex->dirty = false;  // empty list, empty sets
        mHistory.clear();
        mCurrent = -1;
    }
    // Done after mLock is released, so the provider call does not hold up other users of the list.
    // Rows without a database id (-1) and an empty selection (0) are left out.
    if (currentId > 0) mProvider->updateAddTime(0, currentId);
    // Lowered only once the old fills are gone; left raised, it would stop the next fill at its
    // first check.
    setAbort(false);
    if (released->items.size() > kReleaseInlineRows)
        Thread::startDetached([keep = std::move(released)]() mutable { keep.reset(); });
}

void Playlist::setAbort(bool abort) {
    mAbort = abort;
}

// order[k] is the old index of the row that goes to place k, and newIndexOf is its inverse. With
// order 2, 0, 1, old row 0 lands at place 1, so a current index of 0 becomes 1 and the same track
// stays selected. The order must name each row once, because the rows are moved out one by one.
void Playlist::sort(int criterion) {
    waitFill();
    MutexLock lock(mLock);
    mSortCriterion = criterion;
    std::vector<int> order = playlistSortOrder(criterion, mItems);
    std::vector<int> newIndexOf(order.size());
    std::vector<MediaInfo> sorted;
    sorted.reserve(mItems.size());
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(std::move(mItems[static_cast<size_t>(order[k])]));
        newIndexOf[static_cast<size_t>(order[k])] = static_cast<int>(k);
    }
    // The presence index needs no update, as it does not depend on positions.
    mItems.swap(sorted);
    if (mCurrent >= 0 && mCurrent < static_cast<int>(newIndexOf.size()))
        mCurrent = newIndexOf[static_cast<size_t>(mCurrent)];
    for (int& h : mHistory) {
        if (h >= 0 && h < static_cast<int>(newIndexOf.size())) h = newIndexOf[static_cast<size_t>(h)];
    }
}

int Playlist::getCount() {
    MutexLock lock(mLock);
    return static_cast<int>(mItems.size());
}

// Copies the row under the lock, because a fill may reallocate the list and leave a pointer into
// it dangling. With a null out this is just a range test.
bool Playlist::getItem(int index, MediaInfo* out) {
    MutexLock lock(mLock);
    if (index < 0 || index >= static_cast<int>(mItems.size())) return false;
    if (out) *out = mItems[static_cast<size_t>(index)];
    return true;
}

bool Playlist::getPlayingItem(MediaInfo* out) {
    MutexLock lock(mLock);
    // While the boot track is active it stands in for the list, whatever the current position is.
    if (mBootMusic) {
        if (out) *out = mBootInfo;
        return true;
    }
    if (mCurrent < 0 || mCurrent >= static_cast<int>(mItems.size())) return false;
    if (out) *out = mItems[static_cast<size_t>(mCurrent)];
    return true;
}

int Playlist::getCurrent() {
    MutexLock lock(mLock);
    return mCurrent;
}

void Playlist::setCurrent(int index) {
    retirePlayerEvents();
    MutexLock lock(mLock);
    if (index >= 0 && index < static_cast<int>(mItems.size())) mCurrent = index;
}

std::vector<int> Playlist::history() {
    MutexLock lock(mLock);
    return mHistory;
}

int Playlist::getPlayMode() {
    MutexLock lock(mLock);
    return mPlayMode;
}

void Playlist::setPlayMode(int mode) {
    if (mode < PLAY_MODE_ORDER || mode > PLAY_MODE_REPEAT_ONE) return;
    storeNoteInt("system_play_mode", mode);
    // Neither shuffle nor repeat-one hands over to the next file in the
    // list; a file still queued would be played by the engine at the end.
    bool unqueue = mode == PLAY_MODE_SHUFFLE || mode == PLAY_MODE_REPEAT_ONE;
    {
        MutexLock lock(mLock);
        mPlayMode = mode;
        if (unqueue) mNeedGapless = 0;
    }
    // Only the engine's time is set to 0; mGaplessTime keeps the user's setting. The call is made
    // after mLock has been released.
    if (unqueue && mPlayer) mPlayer->setGaplessTime(0);
}

int Playlist::getGapless() {
    MutexLock lock(mLock);
    return mGaplessTime;
}

void Playlist::setGapless(int ms) {
    storeNoteInt("system_gapless", ms);
    {
        MutexLock lock(mLock);
        mGaplessTime = ms;
        if (ms == 0) mNeedGapless = 0;
    }
    if (mPlayer) mPlayer->setGaplessTime(ms);
}

// ---------------------------------------------------------------- moving

void Playlist::moveToNextLocked() {
    int count = static_cast<int>(mItems.size());
    if (count == 0) return;
    // No position (-1) and the last row both lead to row 0. The play mode is not consulted;
    // stopping at the end is decided in callbackPlay.
    mCurrent = (mCurrent < 0 || mCurrent + 1 >= count) ? 0 : mCurrent + 1;
}

void Playlist::moveToPrevLocked() {
    int count = static_cast<int>(mItems.size());
    if (count == 0) return;
    // The newest history entry is the current track, so the one before it is the target: 4, 9, 2
    // goes back to 9 and leaves 4. With fewer than two entries it steps back in list order, from
    // row 0 to the last.
    if (mHistory.size() < 2) {
        mCurrent = mCurrent - 1 < 0 ? count - 1 : mCurrent - 1;
    } else {
        int previous = mHistory[mHistory.size() - 2];
        if (previous >= 0 && previous < count) mCurrent = previous;
    }
    // The replay pushes itself again.
    mHistory.resize(mHistory.size() >= 2 ? mHistory.size() - 2 : 0);
}

// Chooses among rows not yet marked as played and, when none is left, clears the marks and starts
// a new round in which every row is eligible. Without commit the position stays, but the marks may
// still be reset, and a later committed call draws again and need not choose the same row.
int Playlist::moveRandomLocked(bool commit) {
    std::vector<int> candidates;
    for (size_t i = 0; i < mItems.size(); ++i)
        if (!mItems[i].played) candidates.push_back(static_cast<int>(i));
    if (candidates.empty()) {
        if (mItems.empty()) return -1;
        VLOGI("moveRandom getCount() reset");
        for (MediaInfo& item : mItems) item.played = 0;
        for (size_t i = 0; i < mItems.size(); ++i) candidates.push_back(static_cast<int>(i));
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    int chosen = candidates[static_cast<size_t>(std::rand()) % candidates.size()];
    if (commit) mCurrent = chosen;
    return chosen;
}

// Looks ahead without moving mCurrent. Repeat-one is not treated specially, so it too yields the
// following row.
int Playlist::getNextItemLocked() {
    int count = static_cast<int>(mItems.size());
    if (count == 0) return -1;
    if (mPlayMode == PLAY_MODE_SHUFFLE) return moveRandomLocked(false);
    return mCurrent + 1 >= count ? 0 : mCurrent + 1;
}

int Playlist::getNextItem() {
    MutexLock lock(mLock);
    return getNextItemLocked();
}

// Has to run before mCurrent moves, since it acts on the row being left. A row already at zero
// costs no provider call.
void Playlist::resetAddTimeLocked() {
    if (mCurrent < 0 || mCurrent >= static_cast<int>(mItems.size())) return;
    MediaInfo& item = mItems[static_cast<size_t>(mCurrent)];
    if (item.add_time != 0) {
        item.add_time = 0;
        mProvider->updateAddTime(0, item.id);
    }
}

// Bit 0 of flags asks for the new row to be played; without it the position moves and playback
// stops.
int Playlist::playNext(int flags) {
    // Wrapping and shuffling need the whole list.
    waitFill();
    {
        MutexLock lock(mLock);
        resetAddTimeLocked();
        if (mItems.empty()) {
            // Nothing to move to; an empty list only stops.
        } else if (mPlayMode == PLAY_MODE_SHUFFLE) {
            moveRandomLocked(true);
        } else {
            moveToNextLocked();
        }
    }
    // getCount takes mLock itself, so it is called after the block above has released it.
    if (getCount() == 0) {
        stop();
        return 0;
    }
    if (flags & 1) return play();
    stop();
    return 0;
}

int Playlist::playPrev(int flags) {
    waitFill();
    {
        MutexLock lock(mLock);
        resetAddTimeLocked();
        moveToPrevLocked();
    }
    if (flags & 1) return play();
    stop();
    return 0;
}

// Only moves the position and leaves starting to the caller; false means there is nothing to move
// to.
bool Playlist::advanceForSkip() {
    waitFill();
    MutexLock lock(mLock);
    if (mItems.empty()) return false;
    if (mCurrent >= 0 && mCurrent < static_cast<int>(mItems.size())) {
        // In shuffle the unplayable item counts as played, so the round moves on.
        mItems[static_cast<size_t>(mCurrent)].played = 1;
    }
    // Repeat-one also goes on to the next row here, so an unplayable file is not tried again and
    // again.
    if (mPlayMode == PLAY_MODE_SHUFFLE)
        moveRandomLocked(true);
    else
        moveToNextLocked();
    return true;
}

// Decides what follows the end of a track: repeat-one starts it again, order mode ends after the
// last row, and the rest goes through playNext. The state is copied under mLock and acted on
// without it, because playNext takes the lock itself.
void Playlist::callbackPlay() {
    // Whether this was the last item depends on the whole list.
    waitFill();
    int mode;
    bool last;
    bool gaplessSeen;
    bool cue;
    int cueStart;
    {
        MutexLock lock(mLock);
        mode = mPlayMode;
        // An empty list without a position counts as last too (-1 == 0 - 1), so order mode stops.
        last = mCurrent == static_cast<int>(mItems.size()) - 1;
        // In order, a hand-over is never queued past the last item, so the
        // list only wraps when something was queued (see queueGapless).
        gaplessSeen = mNeedGapless != 0;
        cue = mCurrentCue != 0;
        cueStart = mCurrentCueStart;
    }
    if (!mPlayer) return;
    if (mode == PLAY_MODE_REPEAT_ONE) {
        std::string handed;
        {
            MutexLock lock(mLock);
            mNeedGapless = 0;
            // The swap takes the queued path and empties the member in one step, so a later end of
            // track does not see it again.
            handed.swap(mHandedToEngine);
        }
        mPlayer->setGaplessTime(0);
        // Repeat-one chosen while the next file was queued: if the engine
        // had already gone on to it, a seek would loop that file under this
        // one's title, so the track starts afresh.
        const bool movedOn = !handed.empty() && mPlayer->gaplessPlay(handed.c_str()) != 0;
        if (movedOn) VLOGI("repeat one: the engine had gone on to the next file");
        if (mPlayer->isPlaying() && !movedOn) {
            // A cue track begins inside its file, so the seek is relative to its own start: a
            // start of 180000 gives 180060, where a seek near 0 would land at the head of the
            // file.
            mPlayer->seekTo((cue ? cueStart : 0) + 60);
        } else {
            // The engine already let go of the file at its end: start it afresh.
            {
                MutexLock lock(mLock);
                mCurrentPath = "null";
                mCurrentCueStart = -1;
            }
            play();
        }
        return;
    }
    if (mode == PLAY_MODE_ORDER && last) {
        // Something was queued, so only the position wraps to row 0; neither stop nor play is
        // called.
        if (gaplessSeen) {
            MutexLock lock(mLock);
            mCurrent = 0;
            return;
        }
        stop();
        return;
    }
    // The engine's state serves as the flags: if it is still playing, the next row is played,
    // otherwise the list moves on and stops.
    playNext(mPlayer->isPlaying());
}

}  // namespace velto
