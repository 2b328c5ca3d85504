#pragma once
// The row sources of the library screen. Each reads its row ids with one
// statement, then its painting thread inserts one list row per id; a row
// reads its library record only when it is first painted.
//
// Threads: the list guards its own records, so the painting thread inserts
// while the main thread renders; the adapter guards its ids and its record
// and picture caches with its own lock. Pictures are decoded on the
// adapter's picture thread, never while painting.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "library/db/MediaInfo.h"
#include "library/db/StoredPlaylists.h"
#include "toolkit/list/BaseAdapter.h"

namespace velto {

class Canvas;
class ListView;

// Row kinds, in the list row's param.
enum MediaRowKind : int {
    ROW_SONG = 0,
    ROW_ALBUM = 1,
    ROW_ARTIST = 2,
    ROW_GENRE = 3,
    ROW_PLAYING_ENTRY = 4,
    ROW_PLAYLIST = 5,
};

enum MediaAdapterType : int {
    ADAPTER_SONGS = 61632,
    ADAPTER_ALBUMS = 61634,
    ADAPTER_ARTISTS = 61635,
    ADAPTER_PLAYING = 61636,
    ADAPTER_GENRES = 61637,
};

// " 001", " 012", " 123", "1234": four characters up to 999, so the numbers
// line up in their column.
std::string formatRowNumber(int n);

// Makes the list paint its visible rows again (a playing mark moved).
void repaintVisibleRows(ListView* list);

// Paints the frame every 768 x 160 row starts with.
void paintRowFrame(Canvas* canvas, int width, int height);

class LibraryAdapter : public BaseAdapter {
  public:
    static constexpr int kRowWidth = 768;
    static constexpr int kRowHeight = 160;

    LibraryAdapter(int type, MediaRowKind kind, ListView* list, const char* threadName);
    ~LibraryAdapter() override;

    int refresh() override;
    int getCount() override;

    // Asks the painting thread to stop and waits for it: at most one row's
    // insertion.
    void stopPainting();
    bool isPainting() const { return mPainting.load(); }
    // Blocks until the painting thread has inserted every row (tests, the
    // refresh after a library change).
    void waitPainted();

    // The library record behind data index `index`; false when the row is
    // gone from the library.
    bool rowAt(int index, MediaInfo& out);
    int idAt(int index);
    std::vector<int> ids();
    // Scroll position the painting thread restores after its last row.
    void setRestorePosition(std::function<int()> position) { mRestore = std::move(position); }
    // Forgets cached records so the next paint reads them again.
    void dropCachedRows();
    ListView* list() const { return mList; }

  protected:
    virtual void queryIds(std::vector<int>& out) = 0;
    virtual ListLayout layout() const;
    // Runs on the painting thread after the last row.
    virtual void afterInsert();
    bool isPlayingRow(const MediaInfo& row);

    ListView* mList;
    MediaRowKind mKind;

  private:
    void paintRows(std::vector<int> ids, unsigned generation);

    const char* mThreadName;
    std::mutex mMutex;
    std::vector<int> mIds;
    std::unordered_map<int, MediaInfo> mRows;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mPainting{false};
    std::atomic<unsigned> mGeneration{0};
    std::function<int()> mRestore;
};

// Album rows and big covers keep one decoded thumbnail per row, made on a
// thread of their own.
class PictureAdapter : public LibraryAdapter {
  public:
    PictureAdapter(int type, ListView* list, const char* threadName, int pictureSize);
    ~PictureAdapter() override;
    int refresh() override;
    // Decoded pictures so far (tests, benchmarks).
    int decodedCount();
    // Whether row `index` has its decoded picture (tests, benchmarks).
    bool hasPicture(int index);

  protected:
    // The cached picture of a row, or null; queues a decode when the list is
    // at rest and the row has none yet.
    const std::vector<uint32_t>* picture(const ListItem* item, const MediaInfo& row, int scrollState);

  private:
    struct Job {
        int index;
        std::string path;
        unsigned generation;
    };
    void decodeLoop();

    int mPictureSize;
    std::mutex mPicMutex;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    std::unordered_map<int, std::vector<uint32_t>> mPictures;  // empty vector: no picture
    std::unordered_map<int, bool> mQueued;
    unsigned mPicGeneration = 0;
    bool mQuit = false;
    std::thread mDecoder;
};

class MusicAdapter : public LibraryAdapter {
  public:
    explicit MusicAdapter(ListView* list);
    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;
    // A tail for the id query; refreshes.
    void setTail(const std::string& tail);
    // A whole statement instead (stored playlist songs); refreshes.
    void setStatement(const std::string& statement);
    // Sort button id 17..20 of all songs.
    static std::string orderTail(int buttonId);
    int playingIndex() const { return mPlayingIndex.load(); }

  protected:
    void queryIds(std::vector<int>& out) override;

  private:
    std::mutex mTailMutex;
    std::string mTail;
    bool mWhole = false;
    std::atomic<int> mPlayingIndex{-1};
};

class AlbumAdapter : public PictureAdapter {
  public:
    static constexpr int kThumb = 100;
    explicit AlbumAdapter(ListView* list);
    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;
    void setFilter(const MediaText& genre, const MediaText& artist);

  protected:
    void queryIds(std::vector<int>& out) override;

  private:
    std::mutex mFilterMutex;
    MediaText mGenre, mArtist;
};

class AlbumBigIonAdapter : public PictureAdapter {
  public:
    static constexpr int kCell = 384;
    static constexpr int kCover = 340;
    explicit AlbumBigIonAdapter(ListView* list);
    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;

  protected:
    void queryIds(std::vector<int>& out) override;
    ListLayout layout() const override;
};

class ArtistAdapter : public LibraryAdapter {
  public:
    explicit ArtistAdapter(ListView* list);
    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;
    void setGenre(const MediaText& genre);

  protected:
    void queryIds(std::vector<int>& out) override;

  private:
    std::mutex mFilterMutex;
    MediaText mGenre;
};

class GenreAdapter : public LibraryAdapter {
  public:
    explicit GenreAdapter(ListView* list);
    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;

  protected:
    void queryIds(std::vector<int>& out) override;
};

// The now-playing list: rows come from the list itself, not the library.
class PlayingListAdapter : public LibraryAdapter {
  public:
    static constexpr int kScrollStep = -110;
    explicit PlayingListAdapter(ListView* list);
    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;

  protected:
    void queryIds(std::vector<int>& out) override;
    void afterInsert() override;
};

// The stored playlists and, last, the row that creates a new one.
class PlayListAdapter : public BaseAdapter {
  public:
    static constexpr int kRowHeight = 256;
    static constexpr int kNewPlaylistId = -1;
    explicit PlayListAdapter(ListView* list);
    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;
    int refresh() override;
    int getCount() override;
    // The playlist of row `index`; id kNewPlaylistId for the new-playlist row.
    bool playlistAt(int index, PlaylistItem& out);

  private:
    ListView* mList;
    std::mutex mMutex;
    std::vector<PlaylistItem> mItems;
};

}  // namespace velto
