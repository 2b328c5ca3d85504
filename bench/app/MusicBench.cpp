// The music screens in process on a big library: all songs of 50 000 rows
// from the menu tile to the first composed frame with rows, and a folder of
// 5 000 files listed and sorted by the folder browser.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/FinderView.h"
#include "app/MediaView.h"
#include "app/MyMusiceFrameView.h"
#include "app/Player.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"
#include "platform/os/LogSink.h"
#include "runtime/Note.h"
#include "sim/board/VirtualBoard.h"
#include "toolkit/Surface.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSongs = 50000;
constexpr int kFolderFiles = 5000;
std::string gRoot;
bool gStarted = false;

bool start() {
    if (gStarted) return true;
    gRoot = fs::temp_directory_path().string() + "/bench_music_root_" + std::to_string(getpid());
    fs::remove_all(gRoot);
    for (const char* sub : {"/dev/input", "/dev/graphics", "/data", "/sys/power"})
        fs::create_directories(gRoot + sub);
    fs::path system = fs::path(VELTO_BINARY_DIR) / "image/system";
    if (!fs::exists(system / "velto/apps/player.data")) return false;
    fs::create_directory_symlink(system, gRoot + "/system");
    platform::setDeviceRoot(gRoot);
    platform::setStderrPriority(platform::LOG_PRIO_ERROR);
    platform::VirtualBoard::create();
    platform::makeInputFifo("/dev/input/event0");
    platform::makeInputFifo("/dev/input/event1");
    velto::Note note;
    note.open();
    note.setInt(velto::kNoteLanguageId, 0);
    note.close();

    velto::mediaprovider& db = velto::gMediaProvider();
    db.initialize();
    db.beginBatch();
    for (int i = 0; i < kSongs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%05d.flac", i);
        std::string path = std::string("/data/media/0/Bench/") + name;
        velto::MediaInfo m;
        m.path = path;
        m.name = m.name_key = std::string(name);
        m.title = m.title_key = std::string("Title ") + name;
        m.artist = m.artist_key = "Artist " + std::to_string(i % 300);
        m.album = m.album_key = "Album " + std::to_string(i % 2000);
        m.genre = m.genre_key = std::string("Genre");
        m.img_path = m.coverimg_path = std::string(velto::kNullText);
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
        platform::openInputWriter("/dev/input/event0");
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
    for (auto _ : state) {
        closeChildren();
        auto t0 = Clock::now();
        menu()->onFunction(&velto::MyMusiceFrameView::kTiles[1]);
        velto::MediaView* media = menu()->mediaView();
        while (media->list()->lastDrawnCount() == 0) velto::gPlayer().render();
        auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["rows_at_first_frame"] = media->list()->getItemCount();
        media->currentLibraryAdapter()->waitPainted();
        state.counters["rows"] = media->list()->getItemCount();
    }
    closeChildren();
}
BENCHMARK(BM_AllSongsToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A frame while rows are still being inserted by the painting thread.
void BM_FrameWhileRowsArrive(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no device image or the player did not start");
        return;
    }
    closeChildren();
    menu()->onFunction(&velto::MyMusiceFrameView::kTiles[1]);
    velto::MediaView* media = menu()->mediaView();
    int y = 0;
    double worstMs = 0;
    int framesWhileInserting = 0;
    for (auto _ : state) {
        y -= 37;  // a slow drag: new rows enter the screen every few frames
        const bool inserting = media->currentLibraryAdapter()->isPainting();
        auto t0 = Clock::now();
        media->list()->setZoneY(y);
        velto::gPlayer().render();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms > worstMs) worstMs = ms;
        framesWhileInserting += inserting;
    }
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["frames_while_inserting"] = framesWhileInserting;
    media->currentLibraryAdapter()->waitPainted();
    closeChildren();
}
BENCHMARK(BM_FrameWhileRowsArrive)->Unit(benchmark::kMillisecond)->Iterations(200);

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
