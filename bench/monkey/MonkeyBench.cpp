// What watching the player costs the machine the monkey runs on: one sample
// (the player, found once among /proc and then checked, its memory and descriptors read, the frame
// header peeked), taken four times a second, beside the cheapest look at a
// process there is (one stat of /proc/PID) in the same run. And how long the
// script of an hour's monkey takes to make.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/os/SharedFrame.h"
#include "sim/monkey/MonkeyScript.h"
#include "sim/monkey/ProcessProbe.h"

namespace {

namespace fs = std::filesystem;
using namespace velto::monkey;

// A child to find, as veltosim's player is found.
struct SleepingChild {
    pid_t pid = -1;
    SleepingChild() {
        pid = ::fork();
        if (pid == 0) {
            ::execlp("sleep", "sleep", "600", (char*)nullptr);
            _exit(127);
        }
        while (findChild(::getpid(), "sleep") < 0) ::usleep(1000);
    }
    ~SleepingChild() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

void BM_OneWatchSample(benchmark::State& state) {
    SleepingChild child;
    std::string frameFile =
        (fs::temp_directory_path() / ("monkey-bench-fb0-" + std::to_string(::getpid()))).string();
    platform::SharedFrame frame;
    frame.open(frameFile, true, 768, 1280);
    pid_t p = findChild(::getpid(), "sleep");
    for (auto _ : state) {
        if (!isChild(p, ::getpid(), "sleep")) p = findChild(::getpid(), "sleep");
        ProcessSample s = sampleProcess(p);
        FrameHeaderPeek f = peekFrame(frameFile);
        benchmark::DoNotOptimize(s.rssKb + f.sequence + fileSize(frameFile));
    }
    frame.close();
    fs::remove(frameFile);
}
BENCHMARK(BM_OneWatchSample);

// The search a watcher makes once per player start.
void BM_FindChildInProc(benchmark::State& state) {
    SleepingChild child;
    for (auto _ : state) benchmark::DoNotOptimize(findChild(::getpid(), "sleep"));
}
BENCHMARK(BM_FindChildInProc);

void BM_ReferenceStatOfProcess(benchmark::State& state) {
    SleepingChild child;
    std::string path = "/proc/" + std::to_string(child.pid);
    for (auto _ : state) {
        struct stat st;
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
}
BENCHMARK(BM_ReferenceStatOfProcess);

void BM_ScriptOfAnHour(benchmark::State& state) {
    MonkeyPlan plan;
    plan.seconds = 3600;
    for (auto _ : state) {
        ++plan.seed;
        benchmark::DoNotOptimize(monkeyScript(plan).size());
    }
}
BENCHMARK(BM_ScriptOfAnHour)->Unit(benchmark::kMillisecond);

}  // namespace
