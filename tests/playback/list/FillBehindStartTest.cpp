// A song tapped in a long list starts while the rest of the list is still
// being read behind it. The fill here is held before its first chunk, so
// every call below meets a list that holds only the rows up to the one after
// the tapped song and is not loaded yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "playback/list/PlaylistFixture.h"

using namespace velto;
using velto::testing::PlaylistFixture;

namespace {

constexpr int kRows = 12;
constexpr int kTapped = 2;
constexpr int kAhead = kTapped + 2;  // the tapped row, those before it and the next one

// Holds the fill thread until opened.
class Gate {
  public:
    void pass() {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mArrivals;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
    }
    void waitArrival() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mArrivals > 0; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

  private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mArrivals = 0;
    bool mOpen = false;
};

class FillBehindStartTest : public PlaylistFixture {
  protected:
    std::unique_ptr<Gate> gate;
    std::vector<int> libraryIds;
    std::unique_ptr<Playlist> list;

    void SetUp() override {
        PlaylistFixture::SetUp();
        // Names run against the ids, so sorting by title turns the list round.
        for (int i = 0; i < kRows; ++i) provider->insert("music", item(0, nameOfRow(i)));
        ArrayMediaInfo rows;
        provider->queryMusicList("order by _id", rows);
        for (const MediaInfo& row : rows) libraryIds.push_back(row.id);
        ASSERT_EQ(libraryIds.size(), static_cast<size_t>(kRows));
        freshList();
    }
    void TearDown() override {
        if (gate) gate->open();
        list.reset();
    }

    void freshList() {
        TearDown();
        gate = std::make_unique<Gate>();
        PlaylistContext c = context();
        Gate* held = gate.get();
        c.beforeFillChunk = [held] { held->pass(); };
        list = std::make_unique<Playlist>(c);
    }

    // The tap of the library screen: the head of the list, the tapped row
    // current and playing, the fill held behind it.
    void tapAndStart() {
        list->addArrayItemAhead(libraryIds, kAhead);
        gate->waitArrival();
        list->setCurrent(kTapped);
        ASSERT_EQ(list->startPlay(), 1);
        ASSERT_FALSE(list->isLoaded());
        ASSERT_EQ(list->getCount(), kAhead);
    }

    // Runs a call while the fill is held and lets the fill go on after it
    // had its chance to run on the partial list (the wait only gives a
    // wrong implementation time to show itself; a right one waits anyway).
    void duringFill(const std::function<void()>& call) {
        auto done = std::async(std::launch::async, call);
        done.wait_for(std::chrono::milliseconds(150));
        gate->open();
        done.get();
        list->waitFill();
    }

    std::vector<int> listIds() {
        std::vector<int> out;
        MediaInfo info;
        for (int i = 0; list->getItem(i, &info); ++i) out.push_back(info.id);
        return out;
    }
    static std::string nameOfRow(int row) {
        char name[16];
        std::snprintf(name, sizeof name, "s%02d.flac", kRows - 1 - row);
        return name;
    }
    static std::string pathOfRow(int row) { return "/music/" + nameOfRow(row); }
};

}  // namespace

TEST_F(FillBehindStartTest, TheTappedSongPlaysBeforeTheListIsCompleteAndTheListEndsWhole) {
    list->setGapless(kGaplessTimeMs);
    tapAndStart();
    EXPECT_EQ(player.sources(), std::vector<std::string>{root.host(pathOfRow(kTapped))});
    // The row after it is in, so the gapless hand-over is queued as always.
    EXPECT_EQ(player.queued, root.host(pathOfRow(kTapped + 1)));
    gate->open();
    list->waitFill();
    EXPECT_TRUE(list->isLoaded());
    EXPECT_EQ(listIds(), libraryIds);
    EXPECT_EQ(list->getCurrent(), kTapped);
    EXPECT_EQ(list->history(), std::vector<int>{kTapped});
}

// Moves that reach past the rows read so far go where the whole list says.
TEST_F(FillBehindStartTest, MovesDuringTheFillSeeTheWholeList) {
    struct Case {
        const char* what;
        int mode;
        int from;
        std::function<void(Playlist&)> move;
        int expected;
    };
    const std::vector<Case> cases = {
        {"previous from the first row wraps to the last row of the library", PLAY_MODE_ORDER, 0,
         [](Playlist& l) { l.playPrev(1); }, kRows - 1},
        {"next from the last row read so far goes on, not back to the first", PLAY_MODE_ORDER, kAhead - 1,
         [](Playlist& l) { l.playNext(1); }, kAhead},
        {"the end of the last row read so far is not the end of the list", PLAY_MODE_ORDER, kAhead - 1,
         [](Playlist& l) { l.callbackPlay(); }, kAhead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshList();
        list->setPlayMode(c.mode);
        list->addArrayItemAhead(libraryIds, kAhead);
        gate->waitArrival();
        list->setCurrent(c.from);
        ASSERT_EQ(list->startPlay(), 1);
        duringFill([&] { c.move(*list); });
        EXPECT_EQ(list->getCurrent(), c.expected);
        EXPECT_EQ(list->getCount(), kRows);
    }
}

TEST_F(FillBehindStartTest, ARemoveDuringTheFillIsCarriedOutAndKeepsThePosition) {
    tapAndStart();
    duringFill([&] { list->removeItem(0); });
    std::vector<int> expected(libraryIds.begin() + 1, libraryIds.end());
    EXPECT_EQ(listIds(), expected);
    EXPECT_EQ(list->getCurrent(), kTapped - 1);
    MediaInfo playing;
    ASSERT_TRUE(list->getPlayingItem(&playing));
    EXPECT_EQ(*playing.path, pathOfRow(kTapped));
}

TEST_F(FillBehindStartTest, AFindDuringTheFillFindsRowsNotYetRead) {
    tapAndStart();
    MediaInfo late = item(libraryIds.back(), nameOfRow(kRows - 1));
    int found = -2;
    duringFill([&] { found = list->findItem(late); });
    EXPECT_EQ(found, kRows - 1);
}

TEST_F(FillBehindStartTest, ASortDuringTheFillOrdersTheWholeList) {
    tapAndStart();
    duringFill([&] { list->sort(0); });  // by title_key
    std::vector<std::string> titles;
    MediaInfo info;
    for (int i = 0; list->getItem(i, &info); ++i) titles.push_back(*info.title_key);
    ASSERT_EQ(titles.size(), static_cast<size_t>(kRows));
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
    ASSERT_TRUE(list->getPlayingItem(&info));
    EXPECT_EQ(*info.path, pathOfRow(kTapped));
}

// Power-off ends the fill (the loaded flag) and stores what the list holds:
// the rows in their order up to the tapped one and past it, with the tapped
// song as the position, nothing half written.
TEST_F(FillBehindStartTest, SavingAtPowerOffDuringTheFillStoresTheRowsInAndThePosition) {
    tapAndStart();
    list->savePlayintList();
    gate->open();
    list->waitFill();
    EXPECT_EQ(list->getCount(), kAhead);
    list->stop();
    list.reset();

    Playlist restarted(context());
    restarted.startRestore();
    restarted.waitRestore();
    std::vector<int> expected(libraryIds.begin(), libraryIds.begin() + kAhead);
    std::vector<int> restored;
    MediaInfo info;
    for (int i = 0; restarted.getItem(i, &info); ++i) restored.push_back(info.id);
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(restarted.getCurrent(), kTapped);
}

// Replacing the list (another tap, the folder browser) ends the fill: no row
// of the old fill lands in the new list.
TEST_F(FillBehindStartTest, ClearingDuringTheFillLeavesNoLateRows) {
    tapAndStart();
    auto cleared = std::async(std::launch::async, [&] { list->clearAllSong(); });
    // The clear waits for the fill, which is held; let it go.
    cleared.wait_for(std::chrono::milliseconds(150));
    gate->open();
    cleared.get();
    list->waitFill();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->getCurrent(), -1);
    EXPECT_TRUE(list->history().empty());
    list->addItem(item(99, "new.flac"));
    EXPECT_EQ(listIds(), std::vector<int>{99});
}
