// What showing the player costs: CPU time of veltosim itself (not of the
// player) over a window of seconds while the player is idle, headless and
// in a window on a virtual display, and with a player that presents ten
// frames a second. The windowed figures are measured beside the cheapest
// possible SDL window (an event wait with the same wake-up, drawing
// nothing) in the same run. Goal: under 5 % of one core while idle.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/core/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using velto::sim::ChildProcess;

constexpr int kSettleMs = 2000;
constexpr int kWindowMs = 8000;

// User plus system time of one process (its children not counted), seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoll(f);
        if (i == 15) stime = std::stoll(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Share of one core the process used over the window, after it settled.
double measure(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ChildProcess p;
    std::string error;
    if (!p.start(argv, env, &error)) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    double before = cpuSeconds(p.pid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
    double after = cpuSeconds(p.pid());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int status = 0;
    bool alive = !p.poll(&status);
    p.stop(5000);
    return alive && before >= 0 && after >= 0 ? 100.0 * (after - before) / wall : -1;
}

struct Setup {
    std::string dir = [] {
        char pattern[] = "/tmp/velto-simbench-XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    std::string bin = std::string(VELTO_BINARY_DIR) + "/bin";
    ~Setup() { fs::remove_all(dir); }
    std::vector<std::string> veltosim(bool headless, const std::string& name) const {
        fs::create_directories(dir + "/image");
        std::vector<std::string> a = {
            bin + "/veltosim",          "--fresh", "--root",       dir + "/" + name, "--player",
            bin + "/sim_fixture_board", "--image", dir + "/image", "--audio",        "null"};
        if (headless) a.push_back("--headless");
        return a;
    }
};

void report(benchmark::State& state, double percent) {
    if (percent < 0) {
        state.SkipWithError("the run failed");
        return;
    }
    state.counters["cpu_percent"] = percent;
}

void BM_HeadlessIdle(benchmark::State& state) {
    Setup s;
    for (auto _ : state) report(state, measure(s.veltosim(true, "headless"), {}));
}
BENCHMARK(BM_HeadlessIdle)->Iterations(1)->Unit(benchmark::kSecond);

// A virtual display for the window figures, when Xvfb is installed.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        if (system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        mName = ":" + std::to_string(200 + getpid() % 500);
        std::string error;
        if (!mServer.start({"/usr/bin/Xvfb", mName, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                           &error))
            mName.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    ~VirtualDisplay() { mServer.stop(2000); }
    const std::string& name() const { return mName; }

  private:
    ChildProcess mServer;
    std::string mName;
};

void windowed(benchmark::State& state, const char* frameMs, bool reference) {
    static VirtualDisplay display;
    if (display.name().empty()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    Setup s;
    std::vector<std::string> env = {"DISPLAY=" + display.name()};
    if (frameMs) env.push_back(std::string("VELTO_FIXTURE_FRAME_MS=") + frameMs);
    for (auto _ : state) {
        double ours = measure(s.veltosim(false, "window"), env);
        report(state, ours);
        if (reference && ours >= 0) {
            double floor = measure({s.bin + "/bench-sim-sdl-idle"}, env);
            state.counters["reference_cpu_percent"] = floor;
            if (floor > 0) state.counters["ratio"] = ours / floor;
        }
    }
}

void BM_WindowIdle(benchmark::State& state) {
    windowed(state, nullptr, true);
}
BENCHMARK(BM_WindowIdle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WindowTenFramesPerSecond(benchmark::State& state) {
    windowed(state, "100", false);
}
BENCHMARK(BM_WindowTenFramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
