// The storage scan side by side with MPD's database update on the same
// generated library (3 000 files, and 30 000 as ten hard-linked copies):
// first scan, a rescan of the unchanged library, a rescan after 1 % of the
// files were rewritten (size and time changed, as a retag does) and one
// after 1 % were deleted. Wall time and CPU time of each, ours and MPD's,
// and their ratios. MPD runs with a private configuration in a temporary
// folder (its own database, a null audio output, a private socket) and is
// driven through its protocol: "update", then "idle update" until the
// status no longer reports an update. Skips when mpd is not installed.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"

namespace velto::bench {
namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

struct Cost {
    double wall = 0;
    double cpu = 0;
};

// One MPD with a configuration of its own; every call waits for the answer.
class Mpd {
  public:
    bool start(const std::string& music, const std::string& dir) {
        mDir = dir;
        fs::create_directories(dir);
        std::ofstream(dir + "/mpd.conf") << "music_directory \"" << music << "\"\n"
                                         << "db_file \"" << dir << "/mpd.db\"\n"
                                         << "log_file \"" << dir << "/mpd.log\"\n"
                                         << "pid_file \"" << dir << "/mpd.pid\"\n"
                                         << "bind_to_address \"" << dir << "/mpd.sock\"\n"
                                         << "auto_update \"no\"\n"
                                         << "audio_output {\n type \"null\"\n name \"null\"\n}\n";
        mStarted = now();
        mPid = fork();
        if (mPid == 0) {
            execlp("mpd", "mpd", "--no-daemon", (dir + "/mpd.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (mPid < 0) return false;
        for (int i = 0; i < 20000 && mSocket < 0; ++i) {
            int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/mpd.sock", dir.c_str());
            if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                mSocket = s;
            } else {
                ::close(s);
                usleep(500);
            }
        }
        return mSocket >= 0 && readLine().rfind("OK MPD", 0) == 0;
    }

    ~Mpd() {
        if (mSocket >= 0) ::close(mSocket);
        if (mPid > 0) {
            ::kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }

    std::vector<std::string> command(const std::string& text) {
        std::string line = text + "\n";
        if (::write(mSocket, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        std::vector<std::string> out;
        for (;;) {
            std::string l = readLine();
            if (l.empty() || l == "OK" || l.rfind("ACK", 0) == 0) return out;
            out.push_back(l);
        }
    }

    bool updating() {
        for (const auto& l : command("status"))
            if (l.rfind("updating_db:", 0) == 0) return true;
        return false;
    }

    void waitUpdateDone() {
        while (updating()) command("idle update");
    }

    // The update started at MPD's start (a new database), from the exec on.
    Cost firstScan() {
        waitUpdateDone();
        return Cost{now() - mStarted, cpu()};
    }

    Cost update() {
        double cpu0 = cpu(), t0 = now();
        command("update");
        waitUpdateDone();
        return Cost{now() - t0, cpu() - cpu0};
    }

    int songs() {
        for (const auto& l : command("stats"))
            if (l.rfind("songs: ", 0) == 0) return std::atoi(l.c_str() + 7);
        return -1;
    }

    // User and system time of the whole process, exited threads included.
    double cpu() const {
        std::ifstream in("/proc/" + std::to_string(mPid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = all.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(all.substr(close + 2));
        std::string f;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i == 14 || i == 15) ticks += std::atof(f.c_str());
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

  private:
    std::string readLine() {
        std::string line;
        char c;
        while (::read(mSocket, &c, 1) == 1) {
            if (c == '\n') return line;
            line.push_back(c);
        }
        return line;
    }

    std::string mDir;
    pid_t mPid = -1;
    int mSocket = -1;
    double mStarted = 0;
};

std::vector<std::string> audioFiles(const std::string& lib) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(lib)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        if (ext == ".mp3" || ext == ".flac" || ext == ".m4a" || ext == ".ogg" || ext == ".wav")
            out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// As a tag writer does: a new file under the old name, its size and time
// changed (a few bytes of padding after the audio).
void rewrite(const std::string& file) {
    std::string tmp = file + ".retag";
    fs::copy_file(file, tmp, fs::copy_options::overwrite_existing);
    std::ofstream(tmp, std::ios::app | std::ios::binary) << std::string(64, '\0');
    fs::rename(tmp, file);
}

void readAll(const std::vector<std::string>& files) {
    std::vector<char> buf(1 << 16);
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size()))) {
        }
    }
}

void report(benchmark::State& state, const char* step, const Cost& ours, const Cost& mpd) {
    std::string s = step;
    state.counters[s + "_ms"] = ours.wall * 1e3;
    state.counters[s + "_cpu_ms"] = ours.cpu * 1e3;
    state.counters[s + "_mpd_ms"] = mpd.wall * 1e3;
    state.counters[s + "_mpd_cpu_ms"] = mpd.cpu * 1e3;
    state.counters[s + "_wall_x_mpd"] = mpd.wall > 0 ? ours.wall / mpd.wall : 0;
    state.counters[s + "_cpu_x_mpd"] = mpd.cpu > 0 ? ours.cpu / mpd.cpu : 0;
}

void BM_ScanBesideMpd(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    platform::setStderrPriority(platform::LOG_PRIO_ERROR + 1);
    if (std::system("command -v mpd >/dev/null 2>&1") != 0) {
        state.SkipWithError("mpd not installed (scripts/packages/bench.txt)");
        return;
    }
    int copies = static_cast<int>(state.range(0));
    std::string lib = generatedLibrary(3000);
    if (lib.empty()) {
        state.SkipWithError("cannot generate the library (is ffmpeg installed?)");
        return;
    }
    if (copies > 1) lib = linkedLibrary(lib, copies);
    for (auto _ : state) {
        // A private copy (hard links): the rewrites and deletes below must
        // not touch the generated library kept between runs.
        char pattern[] = "/tmp/velto-bench-mpd-XXXXXX";
        std::string work = mkdtemp(pattern);
        std::string music = work + "/music";
        run("cp -al " + q(lib) + " " + q(music));
        std::vector<std::string> files = audioFiles(music);
        readAll(files);  // both scans find the files in the page cache
        std::string root = rootFor(music);
        platform::setDeviceRoot(root);
        mediaprovider provider;
        ScanHooks hooks;
        hooks.notify = [](int, int, ScanAudience) {};
        provider.setHooks(hooks);
        provider.initialize();
        Mpd mpd;
        if (!mpd.start(music, work + "/mpd")) {
            state.SkipWithError("mpd did not start");
            return;
        }

        auto ours = [&] {
            double cpu0 = selfCpu(), t0 = now();
            provider.VolumeScannerRunnig("/data/media/0");
            return Cost{now() - t0, selfCpu() - cpu0};
        };
        Cost mpdFirst = mpd.firstScan();
        Cost first = ours();
        report(state, "first", first, mpdFirst);
        state.counters["files"] = static_cast<double>(files.size());
        state.counters["rows"] = provider.getMusicCount();
        state.counters["mpd_songs"] = mpd.songs();

        Cost noop = ours();
        report(state, "noop", noop, mpd.update());

        std::mt19937 rng(7);
        std::shuffle(files.begin(), files.end(), rng);
        size_t onePercent = files.size() / 100;
        for (size_t i = 0; i < onePercent; ++i) rewrite(files[i]);
        Cost retag = ours();
        report(state, "retag1pct", retag, mpd.update());

        for (size_t i = onePercent; i < 2 * onePercent; ++i) fs::remove(files[i]);
        Cost deleted = ours();
        report(state, "delete1pct", deleted, mpd.update());
        state.counters["rows_after"] = provider.getMusicCount();
        state.counters["mpd_songs_after"] = mpd.songs();
        state.SetIterationTime(first.wall);

        provider.shutdown();
        fs::remove_all(root);
        fs::remove_all(work);
    }
}
BENCHMARK(BM_ScanBesideMpd)
    ->Arg(1)
    ->Arg(10)
    ->ArgNames({"copies"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::bench
