// The music screens in process on a big library: all songs of 50 000 rows
// from the menu tile to the first composed frame with rows, frames while
// the rows still arrive, the album grid of 2 000 covers flung and coming to
// rest, a tap on a song to its first audible sample, and a folder of 5 000
// files listed and sorted by the folder browser.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/FinderView.h"
#include "app/MediaAdapters.h"
#include "app/MediaView.h"
#include "app/MyMusiceFrameView.h"
#include "app/Player.h"
#include "app/TitleView.h"
#include "bench/app/BenchRoot.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "platform/audio/SoundProbe.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"
#include "platform/os/LogSink.h"
#include "platform/surface/Presenter.h"
#include "playback/Playlist.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"
#include "runtime/Time.h"
#include "sim/board/VirtualBoard.h"
#include "tests/app/support/Tunes.h"
#include "toolkit/FrameBudget.h"
#include "toolkit/InputReaders.h"
#include "toolkit/Surface.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSongs = 50000;
constexpr int kAlbums = 2000;
constexpr int kCoverFiles = 64;  // albums share them in turn; each row decodes its own
constexpr int kPlayable = 16;    // the first songs are real files
constexpr int kFolderFiles = 5000;
std::string gRoot;
bool gStarted = false;
int gTouchWriter = -1;

// A 500 x 500 cover: a gradient with rings, different per file.
void writeCover(const std::string& hostPath, int n) {
    const int size = 500;
    std::vector<uint32_t> px(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double dx = x - size / 2.0, dy = y - size / 2.0;
            uint32_t ring = uint32_t(std::sqrt(dx * dx + dy * dy) / (10 + n % 20)) % 2;
            uint32_t r = uint32_t(255 - y * 120 / size), g = uint32_t((n * 37 + x * 60 / size) & 0xFF),
                     b = 40 + ring * 90;
            px[size_t(y) * size + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    platform::writePng(hostPath.c_str(), px.data(), size, size, size);
}

bool start() {
    if (gStarted) return true;
    gRoot = benchapp::prepareDeviceRoot("bench_music_root");
    if (gRoot.empty()) return false;

    fs::create_directories(platform::devicePath("/data/media/0/Covers"));
    for (int c = 0; c < kCoverFiles; ++c)
        writeCover(platform::devicePath(("/data/media/0/Covers/c" + std::to_string(c) + ".png").c_str()), c);
    fs::create_directories(platform::devicePath("/data/media/0/Bench"));
    velto::mediaprovider& db = velto::gMediaProvider();
    db.initialize();
    db.beginBatch();
    for (int i = 0; i < kSongs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%05d.%s", i, i < kPlayable ? "wav" : "flac");
        std::string path = std::string("/data/media/0/Bench/") + name;
        if (i < kPlayable) apptest::writeTuneWav(platform::devicePath(path.c_str()), 4);
        velto::MediaInfo m;
        m.path = path;
        m.name = m.name_key = std::string(name);
        m.title = m.title_key = std::string("Title ") + name;
        m.artist = m.artist_key = "Artist " + std::to_string(i % 300);
        const int album = i % kAlbums;
        char albumName[32];
        std::snprintf(albumName, sizeof albumName, "Album %04d", album);
        m.album = m.album_key = std::string(albumName);
        m.genre = m.genre_key = std::string("Genre");
        m.img_path = m.coverimg_path =
            "/data/media/0/Covers/c" + std::to_string(album % kCoverFiles) + ".png";
        m.md5 = velto::md5OfPath(path.c_str());
        db.insert("music", m);
    }
    db.endBatch();
    db.shutdown();
    std::string folder = platform::devicePath("/data/media/0/Big");
    fs::create_directories(folder);
    for (int i = 0; i < kFolderFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%04d.flac", (i % 2) ? "b" : "a", (i * 7919) % 10000);
        std::ofstream(folder + "/" + name) << "x";
    }

    setenv("VELTO_AUDIO_OUTPUT", "null", 1);
    std::thread writers([] {
        gTouchWriter = platform::openInputWriter("/dev/input/event0");
        platform::openInputWriter("/dev/input/event1");
    });
    int rc = velto::gPlayer().start();
    writers.join();
    if (rc != 0) return false;
    velto::gSurfaceEngine.initialize(velto::SurfaceEngine::PresenterKind::Offscreen);
    velto::gPlayer().showMyMusiceFrameView();
    gStarted = true;
    return true;
}

// ---- the main loop with a script beside it ----

// Runs the player's loop on this thread until the script, on its own
// thread, returns.
void runLoop(const std::function<void()>& script) {
    std::thread t([&] {
        script();
        velto::gMessageQueue().postMessage(nullptr, velto::VM_QUIT, 0, 0);
    });
    velto::gPlayer().messageAndRenderLoop(nullptr);
    t.join();
}

platform::InputEvent inputEvent(uint16_t type, uint16_t code, int32_t value) {
    platform::InputEvent e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

void touch(int x, int y) {
    platform::InputEvent e[4] = {
        inputEvent(platform::EV_ABS_TYPE, velto::kAbsMtPositionX, (x * 855 + 767) / 768),
        inputEvent(platform::EV_ABS_TYPE, velto::kAbsMtPositionY, y),
        inputEvent(platform::EV_ABS_TYPE, velto::kAbsMtTouchMajor, 5),
        inputEvent(platform::EV_SYN_TYPE, 0, 0)};
    if (::write(gTouchWriter, e, sizeof e) != ssize_t(sizeof e)) std::perror("touch");
}

void release() {
    platform::InputEvent e[2] = {inputEvent(platform::EV_KEY_TYPE, velto::kKeyBtnTouch, 0),
                                 inputEvent(platform::EV_SYN_TYPE, 0, 0)};
    if (::write(gTouchWriter, e, sizeof e) != ssize_t(sizeof e)) std::perror("release");
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; ++waited) {
        if (condition()) return true;
        velto::sleepMs(1);
    }
    return condition();
}

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

velto::MyMusiceFrameView* menu() {
    return velto::gPlayer().myMusicView();
}

void closeChildren() {
    if (velto::MyMusiceFrameView* m = menu()) {
        if (m->mediaView()) m->onChildDestroy(m->mediaView(), 0);
        if (m->finderView()) m->onChildDestroy(m->finderView(), 0);
    }
}

// Tile to the first frame that shows rows, while the rows still arrive.
void BM_AllSongsToFirstFrame(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no device image or the player did not start");
        return;
    }
    double wholeMs = 0;
    int maxFrames = 0;
    for (auto _ : state) {
        closeChildren();
        auto t0 = Clock::now();
        menu()->onFunction(&velto::MyMusiceFrameView::kTiles[1]);
        velto::MediaView* media = menu()->mediaView();
        while (media->list()->lastDrawnCount() == 0) velto::gPlayer().render();
        auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["rows_at_first_frame"] = media->list()->getItemCount();
        // A frame out of time leaves rows to the next frames: when the whole screen is painted.
        int frames = 1;
        while (media->list()->lastUnpaintedCount() > 0 && frames < 100) {
            velto::gPlayer().render();
            ++frames;
        }
        wholeMs = std::max(wholeMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        maxFrames = std::max(maxFrames, frames);
        media->currentLibraryAdapter()->waitPainted();
        state.counters["rows"] = media->list()->getItemCount();
    }
    state.counters["whole_screen_worst_ms"] = wholeMs;
    state.counters["whole_screen_worst_frames"] = maxFrames;
    closeChildren();
}
BENCHMARK(BM_AllSongsToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Frames from the tile on: the first frame, then a drag or fling through
// the list while the painting thread is still inserting rows. `step(frame)`
// is how far the content moves in that frame.
template <typename Step>
void flingFrames(benchmark::State& state, Step step) {
    if (!start()) {
        state.SkipWithError("no device image or the player did not start");
        return;
    }
    double worstMs = 0, worstInsertingMs = 0, sumMs = 0;
    int frames = 0, over8 = 0, inserting = 0, withUnpainted = 0;
    for (auto _ : state) {
        closeChildren();
        menu()->onFunction(&velto::MyMusiceFrameView::kTiles[1]);
        velto::MediaView* media = menu()->mediaView();
        int y = 0;
        for (int f = 0; f < 200; ++f) {
            const bool arriving = media->currentLibraryAdapter()->isPainting();
            auto t0 = Clock::now();
            if (f > 0) media->list()->setZoneY(y);
            velto::gPlayer().render();
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            y -= step(f);
            worstMs = std::max(worstMs, ms);
            if (arriving) worstInsertingMs = std::max(worstInsertingMs, ms);
            sumMs += ms;
            ++frames;
            over8 += ms > 8.0;
            inserting += arriving;
            withUnpainted += media->list()->lastUnpaintedCount() > 0;
        }
        media->currentLibraryAdapter()->waitPainted();
    }
    state.counters["mean_frame_ms"] = sumMs / std::max(frames, 1);
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["worst_while_inserting_ms"] = worstInsertingMs;
    state.counters["frames_over_8ms"] = over8;
    state.counters["frames_while_inserting"] = inserting;
    state.counters["frames_with_unpainted_rows"] = withUnpainted;
    state.counters["frames"] = frames;
    closeChildren();
}

// A slow drag: a new row enters every four or five frames.
void BM_FrameWhileRowsArrive(benchmark::State& state) {
    flingFrames(state, [](int) { return 37; });
}
BENCHMARK(BM_FrameWhileRowsArrive)->Unit(benchmark::kMillisecond)->Iterations(3);

// A fling: 320 pixels a frame (two rows) coasting down, as the list's own
// fling does, until it has travelled its longest.
void BM_FlingWhileRowsArrive(benchmark::State& state) {
    flingFrames(state, [](int f) { return std::max(8, int(320 * std::pow(0.98, f))); });
}
BENCHMARK(BM_FlingWhileRowsArrive)->Unit(benchmark::kMillisecond)->Iterations(3);

// The album grid: flung from the top with a real finger stroke; frames
// while the finger moves and the grid coasts (their work: the fling waits
// out its 41 ms steps inside the pass), and how long after it comes to rest
// every cover in view is decoded and painted.
void BM_AlbumGridFling(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no device image or the player did not start");
        return;
    }
    double worstMs = 0, sumMs = 0, worstCoversMs = 0;
    int frames = 0, over8 = 0, missed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        closeChildren();
        menu()->onFunction(&velto::MyMusiceFrameView::kTiles[4]);
        velto::MediaView* media = menu()->mediaView();
        if (media->mode() != velto::MODE_BIG_ALBUMS)
            media->onNotify(media->title(), velto::NM_TITLE_RIGHT, 0);
        media->currentLibraryAdapter()->waitPainted();
        auto* grid = static_cast<velto::PictureAdapter*>(media->currentLibraryAdapter());
        velto::ListView* list = media->list();
        // Phases, advanced on the main thread at the end of each frame.
        enum { kSettling, kDragging, kCoasting, kResting, kDone };
        std::atomic<int> phase{kSettling};
        std::atomic<int64_t> restUs{0}, coveredUs{0};
        std::vector<double> flingFrames;
        auto allCovered = [&] {
            const int first = list->lastFirstDrawn(), n = list->lastDrawnCount();
            if (first < 0 || n == 0 || list->lastUnpaintedCount() != 0) return false;
            for (int i = first; i < first + n; ++i)
                if (!grid->hasPicture(i)) return false;
            return true;
        };
        velto::gPlayer().setRenderPassObserver([&](int64_t passUs) {
            const int p = phase.load();
            // The fling paces its steps by waiting inside the pass: that is not the frame's work.
            if (p == kDragging || p == kCoasting)
                flingFrames.push_back((passUs - velto::FrameBudget::idleUs()) / 1000.0);
            if (p == kCoasting && !list->isAnimating()) {
                restUs = nowUs();
                phase = kResting;
            } else if ((p == kResting || p == kSettling) && allCovered()) {
                coveredUs = nowUs();
                phase = p == kSettling ? kDragging : kDone;
            }
        });
        state.ResumeTiming();
        runLoop([&] {
            // The first screen's covers, then a quick upward stroke let go while moving.
            waitFor([&] { return phase.load() == kDragging; }, 5000);
            touch(300, 1100);
            for (int i = 1; i <= 8; ++i) {
                velto::sleepMs(12);
                touch(300, 1100 - i * 80);
            }
            velto::sleepMs(12);
            phase = kCoasting;
            release();
            waitFor([&] { return phase.load() == kDone; }, 10000);
        });
        velto::gPlayer().setRenderPassObserver(nullptr);
        for (double ms : flingFrames) {
            worstMs = std::max(worstMs, ms);
            sumMs += ms;
            over8 += ms > 8.0;
        }
        frames += int(flingFrames.size());
        if (phase.load() == kDone)
            worstCoversMs = std::max(worstCoversMs, (coveredUs.load() - restUs.load()) / 1000.0);
        else
            ++missed;
        state.counters["rest_row"] = list->lastFirstDrawn();
    }
    state.counters["fling_frames"] = frames;
    state.counters["mean_frame_ms"] = sumMs / std::max(frames, 1);
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["frames_over_8ms"] = over8;
    state.counters["covers_after_rest_ms"] = worstCoversMs;  // worst of the runs
    state.counters["runs_without_all_covers"] = missed;
    closeChildren();
}
BENCHMARK(BM_AlbumGridFling)->Unit(benchmark::kMillisecond)->Iterations(3);

// A tap on a song to the first audible sample handed to the audio output,
// from the release record (the tap is reported on lift); the touch-down
// record is 40 ms before it. Arg 0: the third row of all songs (50 000
// rows, so the now-playing list is filled with 50 000 entries first); arg
// 1, for reference: the first song of a 25-song album.
void BM_TapSongToFirstSample(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no device image or the player did not start");
        return;
    }
    const bool album = state.range(0) == 1;
    double worstMs = 0, sumMs = 0;
    int runs = 0, silent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        closeChildren();
        velto::gPlayer().showMyMusiceFrameView();
        int row = 2;
        velto::MediaView* media = nullptr;
        if (album) {
            menu()->onFunction(&velto::MyMusiceFrameView::kTiles[4]);
            media = menu()->mediaView();
            media->currentLibraryAdapter()->waitPainted();
            media->openRow(0);  // "Album 0000": t00000 and 24 more
            row = 0;
        } else {
            menu()->onFunction(&velto::MyMusiceFrameView::kTiles[1]);
            media = menu()->mediaView();
        }
        media->currentLibraryAdapter()->waitPainted();
        state.counters["list_rows"] = media->list()->getItemCount();
        if (velto::Playlist* pl = velto::gPlayer().playlist()) pl->stop();
        int64_t liftUs = 0, heardUs = -1;
        state.ResumeTiming();
        runLoop([&] {
            velto::sleepMs(100);  // the screen's first frames
            platform::audio::armSoundProbe();
            touch(384, 160 + row * 160 + 80);
            velto::sleepMs(40);
            liftUs = nowUs();
            release();
            waitFor([] { return platform::audio::soundProbeMicros() >= 0; }, 5000);
            heardUs = platform::audio::soundProbeMicros();
        });
        if (velto::MediaView* m = menu() ? menu()->mediaView() : nullptr) m->waitPlayStart();
        if (heardUs < 0) {
            ++silent;
            continue;
        }
        const double ms = (heardUs - liftUs) / 1000.0;
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
        sumMs += ms;
        ++runs;
    }
    state.counters["mean_from_lift_ms"] = sumMs / std::max(runs, 1);
    state.counters["worst_from_lift_ms"] = worstMs;
    state.counters["runs_without_sound"] = silent;
    if (velto::Playlist* pl = velto::gPlayer().playlist()) pl->stop();
    closeChildren();
}
BENCHMARK(BM_TapSongToFirstSample)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The folder browser opening a folder of 5 000 files: read, sorted, listed.
void BM_FolderOf5000Files(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no device image or the player did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        closeChildren();
        menu()->onFunction(&velto::MyMusiceFrameView::kTiles[2]);
        velto::FinderView* f = menu()->finderView();
        int storage = -1;
        for (size_t i = 0; i < f->entries().size(); ++i)
            if (((f->entries()[i].attribute >> 16) & 0xFF) == 1) storage = int(i);
        f->click(storage, false);
        int big = f->find(velto::FILE_ATTRIBUTE_DIRECTORY, U"Big");
        state.ResumeTiming();
        f->click(big, false);
        state.counters["entries"] = double(f->entries().size());
    }
    closeChildren();
}
BENCHMARK(BM_FolderOf5000Files)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The player's reader threads stay parked on their devices: end here.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!gRoot.empty()) fs::remove_all(gRoot, ec);
    std::fflush(stdout);
    _exit(0);
}
