#pragma once
// The now-playing list: the ordered rows being played, the current position,
// the play mode, the gapless and CUE logic and every call into the player
// service. The UI thread, the play-start thread and the start-up restore
// thread all use it, so one mutex guards the items, the position, the
// history and the gapless fields; it is never held while sleeping or while
// the service works, and play sequences are serialised by a second lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "library/db/ArrayMediaInfo.h"
#include "library/db/Cursor.h"
#include "library/db/MediaInfo.h"
#include "library/db/StoredPlaylists.h"
#include "runtime/Mutex.h"
#include "runtime/Thread.h"

namespace quorline {
class MediaPlayerInterface;
}

namespace velto {

class DeviceManager;
class MessageQueue;
class Note;
class SettingProvider;
class ViewBase;
class mediaprovider;

enum PlayMode {
    PLAY_MODE_ORDER = 0,
    PLAY_MODE_REPEAT_ALL = 1,
    PLAY_MODE_SHUFFLE = 2,
    PLAY_MODE_REPEAT_ONE = 3
};

// Results of playPauseOrStart.
enum PlayPauseResult { PLAY_NOTHING = 0, PLAY_STARTED = 1, PLAY_PAUSED = 2, PLAY_RESUMED = 3 };

// Code of the now-playing screen's onNotify after a fast forward or rewind.
constexpr int kNotifySeekPosition = 9;
constexpr int kGaplessTimeMs = 5000;

// What the list works with. Null members fall back to the process-wide
// instances (the service is created when none exists).
struct PlaylistContext {
    quorline::MediaPlayerInterface* player = nullptr;
    mediaprovider* provider = nullptr;
    SettingProvider* settings = nullptr;
    DeviceManager* device = nullptr;  // null: no hardware to drive
    Note* note = nullptr;             // null: play mode and gapless are not persisted
    MessageQueue* queue = nullptr;
    // Tests: runs on the fill thread of addArrayItemAhead before each chunk it reads.
    std::function<void()> beforeFillChunk;
};

class Playlist : public Object {
  public:
    explicit Playlist(PlaylistContext context = {});
    ~Playlist() override;
    Playlist(const Playlist&) = delete;
    Playlist& operator=(const Playlist&) = delete;

    // ---- building the list ----
    void addItem(const MediaInfo& info);
    void addOrSelect(const MediaInfo& info);
    void playMediaInfo(const MediaInfo& info);
    void addArray(const ArrayMediaInfo& array);
    void addArrayItem(const std::vector<int>& ids);
    // As addArrayItem, but returns once the list holds its first `ready`
    // rows (or every row there is); the rest follow on a fill thread of the
    // list's own, so one of the first rows can start playing while the list
    // grows behind it. The loaded flag is set when the last row is in.
    // While that fill runs, the calls that need the whole list (moves,
    // find, remove, sort) wait for it; rows only ever join at the end, so
    // positions and history held meanwhile stay on their items.
    void addArrayItemAhead(std::vector<int> ids, size_t ready);
    // Returns once no fill of addArrayItemAhead is running.
    void waitFill();
    int findItem(const MediaInfo& info);
    void removeItem(int index);
    void clearAllSong();
    void sort(int criterion);

    int getCount();
    bool getItem(int index, MediaInfo* out);
    bool getPlayingItem(MediaInfo* out);
    int getCurrent();
    void setCurrent(int index);
    int getNextItem();
    int getPlayMode();
    void setPlayMode(int mode);
    int getGapless();
    void setGapless(int ms);
    std::vector<int> history();

    // ---- playing ----
    // Starts the current item (or, while the list is being restored, the boot
    // item). Returns 1 when something started, 0 when nothing could be played.
    int play();
    int startPlay();
    int playNext(int flags);
    int playPrev(int flags);
    int playPauseOrStart(int shownPositionMs = -1);
    void pause();
    void stop();
    void setSeekPosition(int ms);
    int getSeekPosition();
    void fastForward(int flag);
    void rewind(int flag);
    void callbackPlay();
    void stopForSdcardEject();
    bool isPaused();
    // True from a start until stop (pause keeps it).
    bool isActive();

    // ---- persistence ----
    void savePlayintList();
    void BootMusicInit();
    void cursorInit();
    // Runs cursorInit on the start-up thread.
    void startRestore();
    void waitRestore();
    bool isLoaded();
    bool hasBootMusic();

    // Card removal and list replacement end bulk adds early.
    void setAbort(bool abort);

    void loadEqFromNote();

    // ---- what the screens ask of the player; no screen holds the service ----
    // The boot item stands in for the current item until the list is rebuilt.
    void setBootMusicInfo(const MediaInfo& info);
    void clearBootMusicInfo();
    // 1 while the next file is queued in the engine for a gapless hand-over.
    int getNeedGapless();
    // Switches the engine's equaliser. While a DSD file plays natively the
    // equaliser stays off (the bit stream cannot be filtered); the switch
    // then takes effect with the next PCM file. 1 when the engine took it.
    int setEqEnabled(int on);
    // Whether the engine's equaliser is on now.
    int getEqEnabled();
    // One band (0..9) in dB. Not sent while line-out is plugged, as at every
    // start. 1 when the engine took it.
    int setEqBand(int band, int level);
    bool isPlaying();
    // The engine's position and duration in ms, as the engine counts them:
    // for a CUE track from the start of its file.
    int getCurrentPosition();
    int getDuration();
    // Position and duration within the current track (a CUE or disc-image
    // track by its own bounds). While nothing plays, the saved resume point.
    int getTrackPosition();
    int getTrackDuration();
    // Seeks the engine to a file position in ms; -1 when nothing plays.
    int seekTo(int ms);

    void setWakeLock();
    void releaseWakeLock();

    // The now-playing screen: receives VM_PLAYER_EVENT and the seek notify.
    void setPlayingView(ViewBase* view);
    // Called where the now-playing screen must redraw (stop).
    void setRefreshHook(std::function<void()> hook);
    // Called after an item started (fresh, by a CUE seek or gaplessly), with its index.
    void setTrackStartHook(std::function<void(int index)> hook);

    static bool isSilentFile(const char* path);
    // Posts VM_PLAYER_EVENT with p1 = the event and p2 = a tag of the player
    // that raised it (event 1 keeps its 100).
    static void MediaPlayerEventCallback(void* userData, int event, int arg1, int arg2);
    // False for an event of a player the list has since replaced or stopped
    // (an end of track still queued when the user moved on); the screen
    // drops such a VM_PLAYER_EVENT instead of moving the new track on.
    bool isCurrentPlayerEvent(intptr_t p1, intptr_t p2);

    // ---- stored playlists (their tables live in the library database) ----
    // Clears the array and lists the playlists; a name selects that one only.
    void queryPlaylists(PlaylistItemArray& array, const char* name = nullptr);
    void newPlaylist(const char* name);
    // The first free name "Playlist<n>", n counting from 1.
    void genPlaylistName(char* buffer, size_t size);
    void addNewPlaylist();
    void delPlaylist(int playlistId);
    void insertToPlaylist(int playlistId, const char* md5, int track);
    // All of a group or none of it, whatever stops the writes half way.
    bool insertAllToPlaylist(int playlistId, const ArrayMediaInfo& songs);
    void queryPlaylistMember(ArrayMediaInfo& array, int playlistId, const char* md5);
    void queryPlaylistMusic(ArrayMediaInfo& array, int playlistId);
    void queryMusicByPath(ArrayMediaInfo& array, const char* path);
    // Library row ids of exactly the members (file and track), for the library screen.
    int queryPlaylistMemberIds(IntList& ids, int playlistId);
    // Drops every member row of that file from the playlist (track options page).
    void removeFromPlaylist(int playlistId, const char* md5);
    // Writes the playlist as an m3u file; 1 when the file was written.
    int exportM3u(int playlistId, const char* name);
    static constexpr const char* kM3uExportFolder = "/data/media/0/ulvend/veltoPlayer/playlist/velto/";

  private:
    struct FillGuard;
    enum class Attempt { Started, Skip, Failed };

    quorline::MediaPlayerInterface* service() const { return mPlayer; }
    int playLocked();
    Attempt tryPlayCurrent();
    bool startService(bool dsd);
    void selectOutputInterface(const std::string& path, bool dsd);
    void setEqOff();
    void queueGapless(const MediaInfo& item, int index, bool sacd);
    void CloseMuteRunnig(int ms);
    void restoreVolume();
    void startMuteRelease(int ms);
    // Moves by the play mode for the skip loop (no sleeps, no recursion).
    bool advanceForSkip();

    // Callers hold mLock.
    void moveToNextLocked();
    void moveToPrevLocked();
    int moveRandomLocked(bool commit);
    int getNextItemLocked();
    void resetAddTimeLocked();
    void storeResumePointLocked(int trackPosition);
    bool containsLocked(const MediaInfo& info) const;
    void indexLocked(const MediaInfo& info);
    void rebuildIndexLocked();
    int findItemLocked(const MediaInfo& info) const;
    void appendLocked(const MediaInfo& info);
    // Appends the rows of ids[*next..] by chunks of one query each until the
    // list holds `enough` items or the ids run out; *next moves past the ids
    // handled. False when the abort or the loaded flag ended it early.
    bool appendIds(const std::vector<int>& ids, size_t* next, size_t enough, bool background = false);
    void beginFill(bool background);
    void endFill(bool background);
    void reresolveIdsLocked();
    // Writes each item's 1-based position into the inplay column, 0 elsewhere.
    void storePositions(const std::vector<int>& ids);

    // Events raised before this call belong to a player that is gone. Called
    // once the service has let go of the old player, and where the user
    // picks another track.
    void retirePlayerEvents();

    void storeNoteInt(const char* key, int value);
    bool readNoteInt(const char* key, int* value);

    PlaylistContext mContext;
    quorline::MediaPlayerInterface* mPlayer = nullptr;
    mediaprovider* mProvider = nullptr;
    SettingProvider* mSettings = nullptr;
    DeviceManager* mDevice = nullptr;
    Note* mNote = nullptr;
    MessageQueue* mQueue = nullptr;

    Mutex mLock;      // items, mCurrent, history, gapless and path fields
    Mutex mPlayLock;  // one play sequence at a time
    std::vector<MediaInfo> mItems;
    struct Index;
    Index* mIndex;  // presence sets for the bulk adds
    int mCurrent = -1;
    MediaInfo mBootInfo;
    bool mBootMusic = false;
    int mPlayMode = PLAY_MODE_ORDER;
    int mGaplessTime = 0;
    int mNeedGapless = 0;
    int mGaplessPlay = 0;
    std::string mCurrentPath = "null";
    int mCurrentCue = 0;
    int mCurrentCueStart = -1;
    std::string mNextPath = "null";
    // The engine's path of the file handed over for the current track, until
    // a hand-over is confirmed or another track starts.
    std::string mHandedToEngine;
    bool mPaused = false;
    bool mActive = false;
    std::vector<int> mHistory;
    int mSeekPosition = 0;
    int mSortCriterion = -1;
    bool mDsd = false;
    bool mIso = false;
    bool mSilent = false;
    std::atomic<bool> mLoaded{false};
    std::atomic<bool> mAbort{false};
    bool mWakeLockHeld = false;
    int mEqOn = 0;
    bool mEqHeldOffForDsd = false;
    uint32_t mStartTime = 0;
    std::atomic<int> mPlayerGeneration{1};

    // Bulk adds in flight; list replacement waits for them, and the calls
    // that need the whole list wait for the ones still running behind a start.
    std::mutex mFillMutex;
    std::condition_variable mFillDone;
    int mFills = 0;
    int mBackgroundFills = 0;

    Thread mMuteThread;
    Thread mRestoreThread;
    std::atomic<bool> mMuteThreadBusy{false};

    ViewBase* mPlayingView = nullptr;
    std::function<void()> mRefreshHook;
    std::function<void(int)> mTrackStartHook;
};

}  // namespace velto
