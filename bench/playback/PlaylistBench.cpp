// The now-playing list holding the whole library: sorting it and filling it
// must each stay well under 100 ms for 50 000 items. Each benchmark measures
// the reference beside it (adjacent-swap sorting, presence tests by walking
// the list) on a smaller list in the same run and reports the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "device/settings/SettingProvider.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "playback/PlaylistSort.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/MessageQueue.h"

namespace {

using velto::MediaInfo;

std::vector<MediaInfo> makeLibrary(size_t n) {
    std::mt19937 random(42);
    std::vector<MediaInfo> rows;
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        MediaInfo m;
        m.id = static_cast<int>(i + 1);
        m.path = "/data/media/0/Music/artist" + std::to_string(random() % 400) + "/album" +
                 std::to_string(random() % 3000) + "/track" + std::to_string(i) + ".flac";
        m.title_key = "title" + std::to_string(random() % 20000);
        m.album_key = "album" + std::to_string(random() % 3000);
        m.artist_key = "artist" + std::to_string(random() % 400);
        m.track = static_cast<int>(random() % 20);
        m.disc_num = static_cast<int>(random() % 2);
        m.times = static_cast<int>(random() % 50000);
        m.md5 = std::to_string(i);
        rows.push_back(std::move(m));
    }
    return rows;
}

// A root of its own for the databases the list opens.
struct BenchRoot {
    BenchRoot() {
        char pattern[] = "/tmp/velto-bench-XXXXXX";
        path = mkdtemp(pattern);
        std::filesystem::create_directories(path + "/data/velto");
        platform::setDeviceRoot(path);
        settings.initialize();
        provider.initialize();
    }
    ~BenchRoot() { std::filesystem::remove_all(path); }
    std::string path;
    velto::SettingProvider settings;
    velto::mediaprovider provider{"/data/velto.db"};
    velto::MessageQueue queue;
    quorline::MediaPlayerInterface player;  // plays nothing
    velto::PlaylistContext context() {
        velto::PlaylistContext c;
        c.player = &player;
        c.provider = &provider;
        c.settings = &settings;
        c.queue = &queue;
        return c;
    }
};

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_SortFiftyThousand(benchmark::State& state) {
    const int criterion = static_cast<int>(state.range(0));
    BenchRoot root;
    auto library = makeLibrary(50000);
    velto::ArrayMediaInfo rows;
    for (const MediaInfo& m : library) rows.add(m);
    velto::Playlist list(root.context());
    list.addArray(rows);
    for (auto _ : state) {
        state.PauseTiming();
        list.sort(-1);  // remembered only; the items stay as they are
        state.ResumeTiming();
        list.sort(criterion);
        state.PauseTiming();
        list.clearAllSong();
        list.addArray(rows);  // back to the unsorted order for the next round
        state.ResumeTiming();
    }
    // Reference: adjacent-swap sorting is quadratic, so it runs on 2 000 items
    // and the ratio is per item, scaled by n log n against n^2 growth.
    auto small = makeLibrary(2000);
    auto t0 = std::chrono::steady_clock::now();
    auto fast = velto::playlistSortOrder(criterion, small);
    auto t1 = std::chrono::steady_clock::now();
    auto bubble = velto::playlistBubbleSortOrder(criterion, small);
    auto t2 = std::chrono::steady_clock::now();
    state.counters["same_order_2000"] = fast == bubble ? 1 : 0;
    state.counters["bubble_over_stable_2000"] = seconds(t2 - t1) / std::max(1e-9, seconds(t1 - t0));
}
BENCHMARK(BM_SortFiftyThousand)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FillFiftyThousand(benchmark::State& state) {
    BenchRoot root;
    auto library = makeLibrary(50000);
    velto::ArrayMediaInfo rows;
    for (const MediaInfo& m : library) rows.add(m);
    velto::Playlist list(root.context());
    for (auto _ : state) {
        list.addArray(rows);
        state.PauseTiming();
        list.clearAllSong();
        state.ResumeTiming();
    }
    // Reference: presence by walking the list (findItem per row), on 5 000.
    velto::ArrayMediaInfo some;
    for (size_t i = 0; i < 5000; ++i) some.add(library[i]);
    velto::Playlist walked(root.context());
    auto t0 = std::chrono::steady_clock::now();
    for (const MediaInfo& m : some)
        if (walked.findItem(m) < 0) walked.addItem(m);
    auto t1 = std::chrono::steady_clock::now();
    velto::Playlist hashed(root.context());
    hashed.addArray(some);
    auto t2 = std::chrono::steady_clock::now();
    state.counters["walk_over_hash_5000"] = seconds(t1 - t0) / std::max(1e-9, seconds(t2 - t1));
}
BENCHMARK(BM_FillFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

// What emptying a list of the whole library costs the thread that empties
// it (the screen replacing the list on a tap).
void BM_ClearFiftyThousand(benchmark::State& state) {
    BenchRoot root;
    auto library = makeLibrary(50000);
    velto::ArrayMediaInfo rows;
    for (const MediaInfo& m : library) rows.add(m);
    velto::Playlist list(root.context());
    for (auto _ : state) {
        state.PauseTiming();
        list.addArray(rows);
        state.ResumeTiming();
        list.clearAllSong();
    }
}
BENCHMARK(BM_ClearFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FillByIdsFiftyThousand(benchmark::State& state) {
    BenchRoot root;
    auto library = makeLibrary(50000);
    root.provider.exec("BEGIN");
    for (const MediaInfo& m : library) root.provider.insert("music", m);
    root.provider.exec("COMMIT");
    std::vector<int> ids;
    for (const MediaInfo& m : library) ids.push_back(m.id);
    velto::Playlist list(root.context());
    for (auto _ : state) {
        list.addArrayItem(ids);
        state.PauseTiming();
        benchmark::DoNotOptimize(list.getCount());
        list.clearAllSong();
        state.ResumeTiming();
    }
    // Reference: reading every row of the library in one query, which the
    // fill by ids cannot beat (it reads the same rows, then checks each).
    auto t0 = std::chrono::steady_clock::now();
    velto::ArrayMediaInfo all;
    root.provider.queryMusicList("", all);
    auto t1 = std::chrono::steady_clock::now();
    state.counters["select_all_ms"] = seconds(t1 - t0) * 1000.0;
}
BENCHMARK(BM_FillByIdsFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

// Saving a list of the whole library at power-off: every item's position is
// stored so a sorted list comes back as it was. Reference in the same run:
// the one statement that marked every row alike before (which lost the order).
void BM_SaveFiftyThousand(benchmark::State& state) {
    BenchRoot root;
    auto library = makeLibrary(50000);
    root.provider.exec("BEGIN");
    for (const MediaInfo& m : library) root.provider.insert("music", m);
    root.provider.exec("COMMIT");
    velto::ArrayMediaInfo rows;
    root.provider.queryMusicList("", rows);
    velto::Playlist list(root.context());
    list.addArray(rows);
    list.sort(1);
    for (auto _ : state) list.savePlayintList();
    auto t0 = std::chrono::steady_clock::now();
    root.provider.exec("BEGIN IMMEDIATE");
    root.provider.updateInPlay(1, -1);
    root.provider.exec("COMMIT");
    auto t1 = std::chrono::steady_clock::now();
    state.counters["wholesale_mark_ms"] = seconds(t1 - t0) * 1000.0;
}
BENCHMARK(BM_SaveFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
