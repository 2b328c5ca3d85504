// Scanner throughput on a generated library, measured beside a plain
// one-thread container-open loop over the same files, plus the rescan cost
// against the table size, the commit strategies of the eight writers, and
// the peak memory of the command-line scan.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "LibraryFixture.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "library/scan/Walk.h"
#include "library/tags/TagReader.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"

namespace velto::bench {
namespace {

// The reference loop, the scan cases and the peak-memory case all start from a library of this
// size, so their rates can be compared.
constexpr int kLibraryFiles = 3000;

// Results handed from one benchmark to a later one in the same process. A number stays 0, and the
// map stays empty, until the benchmark that fills it has run, so readers test for that before
// dividing.
struct Measured {
    double referenceFilesPerS = 0;
    double firstFilesPerS = 0;
    double firstSeconds = 0;
    std::map<int, double> rescanSecondsByRows;
};
// The static lives as long as the process, and returning a reference lets each benchmark write
// into the same instance. There is no lock: the benchmarks touch it from their main thread only.
Measured& measured() {
    static Measured m;
    return m;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Called at the start of each benchmark, so that writing FFmpeg's log lines is not part of the
// measured time.
void quiet() {
    av_log_set_level(AV_LOG_QUIET);
    platform::setStderrPriority(platform::LOG_PRIO_ERROR + 1);
}

// The notify hook is set to a function that does nothing, so a scan's notifications add no work of
// their own.
ScanHooks silentHooks() {
    ScanHooks hooks;
    hooks.notify = [](int, int, ScanAudience) {};
    return hooks;
}

// On failure the state is already marked as skipped and the result is empty. The caller must then
// return before it uses the path.
std::string library(benchmark::State& state) {
    std::string lib = generatedLibrary(kLibraryFiles);
    if (lib.empty()) state.SkipWithError("cannot generate the library (is ffmpeg installed?)");
    return lib;
}

// Registered ahead of the scan benchmarks because scanTwice divides by the rate stored here. When
// a filter leaves this one out, that counter is simply not reported.
void BM_ReferenceOpenLoop(benchmark::State& state) {
    quiet();
    std::string lib = library(state);
    if (lib.empty()) return;
    std::string root = rootFor(lib);
    platform::setDeviceRoot(root);
    AudioFileArray list;
    // The walk happens once, before any clock starts, so both loops below time opening alone and
    // go over the same list.
    listFile("/data/media/0", true, nullptr, list);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& e : list) {
            AVFormatContext* ctx = nullptr;
            // FFmpeg knows nothing of the device root, so it gets the translated path, while the
            // tag reader below takes the device path as it is. A failed open leaves nothing to
            // close, but the file still counts in the rate.
            if (avformat_open_input(&ctx, platform::devicePath(e.path).c_str(), nullptr, nullptr) == 0)
                avformat_close_input(&ctx);
        }
        double s = seconds(start);
        // The tag reader's open over the same files: the demuxer the name
        // and first bytes point to, the full probe only when that fails.
        start = std::chrono::steady_clock::now();
        // Each file gets a new reader, so its construction and destruction are part of the time,
        // as the context's allocation and release are above.
        for (const auto& e : list) {
            TagReader reader;
            reader.open(e.path.c_str(), false);
        }
        double tagReader = seconds(start);
        // Only the plain loop becomes the benchmark's time; the tag reader's result appears in
        // counters alone.
        state.SetIterationTime(s);
        measured().referenceFilesPerS = list.size() / s;
        state.counters["files"] = static_cast<double>(list.size());
        state.counters["files_per_s"] = list.size() / s;
        state.counters["tag_reader_open_files_per_s"] = list.size() / tagReader;
        // Below 1 the tag reader is faster: 0.5 s against 2 s gives 0.25.
        state.counters["tag_reader_open_time_x_probing_open"] = tagReader / s;
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ReferenceOpenLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// mode 0: the default (WAL, batched commits), 1: one commit per statement
// (WAL), 2: the rollback journal with full sync, batched.
void scanTwice(benchmark::State& state, int mode) {
    quiet();
    std::string lib = library(state);
    if (lib.empty()) return;
    for (auto _ : state) {
        std::string root = rootFor(lib);
        // Set before the provider exists, because device paths such as /data/media/0 are resolved
        // below this root.
        platform::setDeviceRoot(root);
        mediaprovider provider;
        provider.setHooks(silentHooks());
        provider.initialize();
        // The mode is applied after initialize and before the clock starts, so the switch itself
        // is not timed. Mode 0 keeps what initialize has set up.
        if (mode == 1) provider.setBatching(false);
        if (mode == 2) provider.setJournalMode("DELETE", "FULL");
        auto start = std::chrono::steady_clock::now();
        provider.mediascanner("/data/media/0");
        double first = seconds(start);
        // Read after the first scan only. The tree does not change in between, so the same count
        // serves as the divisor for both rates.
        size_t files = provider.walkedFiles();
        provider.resetWalkedFiles();
        start = std::chrono::steady_clock::now();
        // The same call on the same tree and database: the files already have their rows, so this
        // measures the cost of finding nothing new.
        provider.mediascanner("/data/media/0");
        double rescan = seconds(start);
        state.SetIterationTime(first);
        state.counters["files"] = static_cast<double>(files);
        state.counters["rows"] = provider.getMusicCount();
        state.counters["first_files_per_s"] = files / first;
        state.counters["rescan_files_per_s"] = files / rescan;
        state.counters["rescan_speedup_vs_first"] = first / rescan;
        if (measured().referenceFilesPerS > 0)
            state.counters["first_speedup_vs_reference"] = (files / first) / measured().referenceFilesPerS;
        // The default mode leaves its time as the base for modes 1 and 2. For those a ratio above
        // 1 means slower than batched commits: 9 s against 6 s gives 1.5.
        if (mode == 0) {
            measured().firstFilesPerS = files / first;
            measured().firstSeconds = first;
        } else if (measured().firstSeconds > 0) {
            state.counters["first_time_vs_batched"] = first / measured().firstSeconds;
        }
        // The provider is shut down before its root is deleted, so no files disappear under a
        // running one.
        provider.shutdown();
        fs::remove_all(root);
    }
}

void BM_Scan(benchmark::State& state) {
    scanTwice(state, 0);
}
void BM_ScanSingleStatementCommits(benchmark::State& state) {
    scanTwice(state, 1);
}
void BM_ScanRollbackJournal(benchmark::State& state) {
    scanTwice(state, 2);
}
// The order of registration matters: BM_Scan has to run before the other two, which compare their
// first scan with its time.
BENCHMARK(BM_Scan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSingleStatementCommits)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRollbackJournal)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Eight writers storing rows at once, as the workers do.
void BM_EightWriters(benchmark::State& state) {
    quiet();
    int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/velto-bench-db-XXXXXX";
        std::string root = mkdtemp(pattern);
        // This root holds no library, only the folder made here. The rows below name files that do
        // not exist, so building, hashing and storing rows is all that is timed.
        fs::create_directories(root + "/data");
        platform::setDeviceRoot(root);
        mediaprovider provider;
        provider.initialize();
        if (mode == 1) provider.setBatching(false);
        if (mode == 2) provider.setJournalMode("DELETE", "FULL");
        // One batch, opened by the main thread, spans the inserts of all eight writers.
        provider.beginBatch();
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        // t is captured by value because the loop changes it while threads are starting. The rest
        // is captured by reference and outlives the threads, which are joined below.
        for (int t = 0; t < 8; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < 250; ++i) {
                    CursorRow row;
                    std::string path =
                        "/data/media/0/w" + std::to_string(t) + "/" + std::to_string(i) + ".flac";
                    // takeTimes and insertCursorItem are called from eight threads with no lock
                    // here, so the provider has to do the locking itself.
                    row.putInt("times", provider.takeTimes());
                    row.putText("path", path.c_str());
                    // Writer and row number are both in the path, as in w3/17.flac, so no two rows
                    // share a path or the hash made from it.
                    row.putText("md5", md5OfPath(path.c_str()).c_str());
                    for (const char* n : {"name", "name_key"}) row.putText(n, "x.flac");
                    row.putInt("inPlay", 0);
                    row.putInt("track", 1);
                    row.putInt("disc_num", 1000);
                    for (const char* n : {"title", "title_key", "album", "album_key", "artist", "artist_key",
                                          "genre", "genre_key"})
                        row.putText(n, "text");
                    row.putInt("duration", 1000);
                    // This stores the six characters (null) as text, not an SQL NULL.
                    row.putText("img_path", "(null)");
                    row.putText("coverimg_path", "(null)");
                    provider.insertCursorItem(row);
                }
            });
        // All writers must be finished before the batch ends. The clock is read only after
        // endBatch, so the closing commit counts too.
        for (auto& w : writers) w.join();
        provider.endBatch();
        double s = seconds(start);
        state.SetIterationTime(s);
        // 8 writers of 250 rows each make 2000; change this number together with either loop
        // bound.
        state.counters["rows_per_s"] = 2000 / s;
        provider.shutdown();
        fs::remove_all(root);
    }
}
// mode 0: WAL and batches (default), 1: WAL, one commit per row,
// 2: rollback journal with full sync, batched.
BENCHMARK(BM_EightWriters)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"mode"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Rows inserted directly for n files (hard links to one empty file), then
// one rescan: checkfile's pass over the rows, the walk, one lookup per file.
std::string linkTree(int n) {
    std::string dir = fs::temp_directory_path().string() + "/velto-bench-library/rows-" + std::to_string(n);
    // The marker is written last, so a tree left half built by an interrupted run lacks it and is
    // rebuilt from nothing, while a finished one is reused by later runs.
    if (fs::exists(dir + "/.complete")) return dir;
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A file system allows some tens of thousands of links to one inode.
    std::string blank;
    for (int i = 0; i < n; ++i) {
        // A new empty file is started every 20 000 links: 100 000 files use .blank0 to .blank4.
        if (i % 20000 == 0) {
            blank = dir + "/.blank" + std::to_string(i / 20000);
            std::ofstream(blank) << "";
        }
        // 100 files to a folder: number 250 becomes F2/250.mp3. BM_RescanRows builds its paths
        // with the same formula, so the two must change together.
        std::string folder = dir + "/F" + std::to_string(i / 100);
        if (i % 100 == 0) fs::create_directories(folder);
        std::error_code ec;
        fs::create_hard_link(blank, folder + "/" + std::to_string(i) + ".mp3", ec);
    }
    std::ofstream(dir + "/.complete") << n;
    return dir;
}

void BM_RescanRows(benchmark::State& state) {
    quiet();
    int n = static_cast<int>(state.range(0));
    std::string tree = linkTree(n);
    for (auto _ : state) {
        std::string root = rootFor(tree);
        platform::setDeviceRoot(root);
        mediaprovider provider;
        provider.setHooks(silentHooks());
        provider.initialize();
        provider.beginBatch();
        // Each row names a file that linkTree made, so the rescan meets neither new files nor rows
        // whose file is gone. The hash is taken from the device path, as the scan sees it.
        for (int i = 0; i < n; ++i) {
            MediaInfo m;
            m.path = "/data/media/0/F" + std::to_string(i / 100) + "/" + std::to_string(i) + ".mp3";
            m.md5 = md5OfPath(m.path->c_str());
            m.times = i;
            provider.insert("music", m);
        }
        provider.endBatch();
        auto start = std::chrono::steady_clock::now();
        provider.mediascanner("/data/media/0");
        double s = seconds(start);
        state.SetIterationTime(s);
        measured().rescanSecondsByRows[n] = s;
        state.counters["rows"] = provider.getMusicCount();
        state.counters["us_per_row"] = s * 1e6 / n;
        auto& by = measured().rescanSecondsByRows;
        // Needs the 10 000 case to have run earlier in this process. The count check also keeps
        // operator[] from adding a zero entry to divide by. With 0.2 s and then 2.3 s the ratio is
        // 11.5, under the bound of 12.5.
        if (n == 100000 && by.count(10000)) {
            double ratio = s / by[10000];
            state.counters["cost_ratio_vs_10000"] = ratio;
            // 10 x log(100000) / log(10000) = 12.5 is the n log n bound.
            state.counters["nlogn_bound"] = 10.0 * std::log(100000.0) / std::log(10000.0);
        }
        provider.shutdown();
        fs::remove_all(root);
    }
}
BENCHMARK(BM_RescanRows)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Peak resident size of `veltotool scan` on 3000 and 30 000 files.
void BM_VeltotoolScanPeakRss(benchmark::State& state) {
    quiet();
    int copies = static_cast<int>(state.range(0));
    std::string lib = library(state);
    if (lib.empty()) return;
    if (copies > 1) lib = linkedLibrary(lib, copies);
    std::string tool = std::string(VELTO_BINARY_DIR) + "/bin/veltotool";
    // Checked before the fork, since a missing program would otherwise show only as exit code 127
    // from the child.
    if (!fs::exists(tool)) {
        state.SkipWithError("veltotool not built");
        return;
    }
    for (auto _ : state) {
        std::string root = rootFor(lib);
        // The clock starts before the fork, so process start and exit are part of the time.
        auto start = std::chrono::steady_clock::now();
        std::string out = root + "/scan.json";
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            int json = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The tool's standard output goes to the JSON file and its error output is dropped.
            dup2(json, 1);
            dup2(devnull, 2);
            execl(tool.c_str(), tool.c_str(), "scan", "--root", root.c_str(), "/data/media/0",
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without flushing buffers or running exit
            // handlers copied from the parent.
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        // wait4 returns the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
        // largest peak of all children waited for so far, so an earlier, bigger one could hide
        // this result.
        wait4(pid, &status, 0, &usage);
        double s = seconds(start);
        state.SetIterationTime(s);
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        // Only the first output line is searched. The key with its quotes and colon is 8
        // characters, so at + 8 is where the number begins; without the key the counter is -1.
        size_t at = line.find("\"files\":");
        state.counters["files"] = at == std::string::npos ? -1 : std::atof(line.c_str() + at + 8);
        // Linux gives ru_maxrss in kilobytes: 51200 becomes 50.
        state.counters["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
        // -1 means the tool did not exit by itself, for example because a signal ended it.
        state.counters["exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        fs::remove_all(root);
    }
}
BENCHMARK(BM_VeltotoolScanPeakRss)
    ->Arg(1)
    ->Arg(10)
    ->ArgNames({"copies"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::bench
