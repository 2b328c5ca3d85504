// The player as a user meets it: boot to the first composed frame with a big
// library and a long now-playing list, memory after boot, a key press to the
// frame that shows the volume pop-up, and the now playing screen's progress
// step. The first three run the real veltoplayer program on a prepared
// device root and watch its frame file; the last runs the screen in process.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/Player.h"
#include "app/PlayingView.h"
#include "bench/app/BenchRoot.h"
#include "device/settings/SettingProvider.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"
#include "platform/os/LogSink.h"
#include "platform/os/SharedFrame.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/Note.h"
#include "runtime/Time.h"
#include "sim/board/VirtualBoard.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLibraryRows = 10000;
constexpr int kListItems = 2000;
const std::string kPlayer = std::string(VELTO_BINARY_DIR) + "/bin/veltoplayer";

std::string gRoot;

// A root with 10 000 library rows, 2 000 of them (files present) in the saved
// now-playing list, English chosen: the next start opens now playing.
bool prepareRoot() {
    gRoot = benchapp::prepareDeviceRoot("bench_app_root");
    if (gRoot.empty()) return false;

    std::string folder = platform::devicePath("/data/media/0/Bench");
    fs::create_directories(folder);
    velto::mediaprovider& db = velto::gMediaProvider();
    db.initialize();
    db.beginBatch();
    for (int i = 0; i < kLibraryRows; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%05d.flac", i);
        std::string path = std::string("/data/media/0/Bench/") + name;
        if (i < kListItems) std::ofstream(folder + "/" + name) << "x";
        velto::MediaInfo m;
        m.path = path;
        m.name = name;
        m.title = std::string("Title ") + name;
        m.artist = "Artist " + std::to_string(i % 300);
        m.album = "Album " + std::to_string(i % 900);
        m.genre = "Genre";
        m.img_path = velto::kNullText;
        m.coverimg_path = velto::kNullText;
        m.duration = 180000;
        m.md5 = velto::md5OfPath(path.c_str());
        db.insert("music", m);
    }
    db.endBatch();
    velto::gSettingProvider().initialize();
    {
        velto::PlaylistContext context;
        velto::Playlist list(context);
        velto::ArrayMediaInfo rows;
        db.queryMusicList(" order by _id limit 2000", rows);
        list.addArray(rows);
        list.setCurrent(7);
        list.savePlayintList();
    }
    db.shutdown();
    return true;
}

pid_t spawnPlayer() {
    setenv("VELTO_AUDIO_OUTPUT", "null", 1);
    std::string root = gRoot;
    const char* argv[] = {kPlayer.c_str(), "--root", root.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, kPlayer.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    return pid;
}

void stopPlayer(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Waits for a complete frame newer than `after`; its sequence, or 0.
uint32_t waitFrame(platform::SharedFrame& frame, uint32_t after, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string host = platform::devicePath(platform::kSharedFramePath);
    while (Clock::now() < deadline) {
        if (!frame.isOpen()) {
            struct stat st {};
            if (::stat(host.c_str(), &st) == 0 && st.st_size > 4096) frame.open(host, false);
        }
        if (frame.isOpen()) {
            uint32_t s = frame.header()->sequence.load(std::memory_order_acquire);
            if (s > after && (s & 1) == 0) return s;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

long rssKb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void BM_BootToFirstFrame(benchmark::State& state) {
    if (gRoot.empty() && !prepareRoot()) {
        state.SkipWithError("no device image built");
        return;
    }
    long rss = 0;
    for (auto _ : state) {
        fs::remove(platform::devicePath(platform::kSharedFramePath));
        auto t0 = Clock::now();
        pid_t pid = spawnPlayer();
        platform::SharedFrame frame;
        uint32_t s = waitFrame(frame, 0, 20000);
        auto t1 = Clock::now();
        if (!s) {
            stopPlayer(pid);
            state.SkipWithError("no frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Memory once the restore of the 2 000 items has had its time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        rss = rssKb(pid);
        stopPlayer(pid);
    }
    state.counters["rss_MB"] = double(rss) / 1024.0;
    // The start-up order holds the codec muted for 500 ms before anything
    // else (the pcmblank step); the ratio shows what the rest costs.
    state.counters["fixed_wait_ms"] = 500;
}
BENCHMARK(BM_BootToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeyToVolumePopUp(benchmark::State& state) {
    if (gRoot.empty() && !prepareRoot()) {
        state.SkipWithError("no device image built");
        return;
    }
    fs::remove(platform::devicePath(platform::kSharedFramePath));
    pid_t pid = spawnPlayer();
    int keys = -1;
    std::thread opener([&] { keys = platform::openInputWriter("/dev/input/event1"); });
    int touch = -1;
    std::thread touchOpener([&] { touch = platform::openInputWriter("/dev/input/event0"); });
    platform::SharedFrame frame;
    uint32_t s = waitFrame(frame, 0, 20000);
    opener.join();
    touchOpener.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto event = [&](int value) {
        platform::InputEvent e[2] = {};
        e[0].type = platform::EV_KEY_TYPE;
        e[0].code = velto::KEY_CODE_VOLUMEUP;
        e[0].value = value;
        e[1].type = platform::EV_SYN_TYPE;
        ssize_t n = ::write(keys, e, sizeof e);
        (void)n;
    };
    // A pixel inside the pop-up's dial, over the cover while it is closed.
    const size_t probe = size_t(470) * 768 + 384;
    for (auto _ : state) {
        s = frame.header()->sequence.load();
        uint32_t before = frame.pixels()[probe];
        auto t0 = Clock::now();
        event(1);
        double seconds = 1.0;
        for (int tries = 0; tries < 50; ++tries) {
            uint32_t next = waitFrame(frame, s, 2000);
            if (!next) break;
            s = next;
            if (frame.pixels()[probe] != before) {
                seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                break;
            }
        }
        state.SetIterationTime(seconds);
        event(0);
        // The pop-up closes 2 s after the last key.
        std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    }
    stopPlayer(pid);
}
BENCHMARK(BM_KeyToVolumePopUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// In process: the screen's 50 ms step while a track plays (the engine on the
// null output), against the tick it must fit in.
void BM_ProgressStep(benchmark::State& state) {
    if (gRoot.empty() && !prepareRoot()) {
        state.SkipWithError("no device image built");
        return;
    }
    std::string tune = platform::devicePath("/data/media/0/Bench/tune.wav");
    {
        // One minute of silence is enough to keep the player busy.
        std::ofstream f(tune, std::ios::binary);
        auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        uint32_t bytes = 44100 * 4 * 60;
        f.write("RIFF", 4);
        u32(36 + bytes);
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        f.write("data", 4);
        u32(bytes);
        std::string zeros(bytes, '\0');
        f.write(zeros.data(), zeros.size());
    }
    setenv("VELTO_AUDIO_OUTPUT", "null", 1);
    velto::Player& player = velto::gPlayer();
    std::thread writers([] {
        platform::openInputWriter("/dev/input/event0");
        platform::openInputWriter("/dev/input/event1");
    });
    if (player.start() != 0) {
        writers.join();
        state.SkipWithError("the player did not start");
        return;
    }
    writers.join();
    velto::MediaInfo item;
    item.path = "/data/media/0/Bench/tune.wav";
    item.title = "tune";
    item.md5 = velto::md5OfPath("/data/media/0/Bench/tune.wav");
    player.playlist()->playMediaInfo(item);
    player.playlist()->startPlay();
    for (int i = 0; i < 200 && !(quorline::gQuorlineplayer && quorline::gQuorlineplayer->isPlaying()); ++i)
        velto::sleepMs(10);
    velto::PlayingView* view = player.playingView();
    // What the track-start notification does on the main loop: the bar's
    // range and the times, so every step updates the elapsed text and bar.
    view->ViewInit();
    for (auto _ : state) view->progressStep();
    state.counters["playing"] = quorline::gQuorlineplayer && quorline::gQuorlineplayer->isPlaying() ? 1 : 0;
}
BENCHMARK(BM_ProgressStep)->Unit(benchmark::kMicrosecond);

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
