// Many prepare/stop cycles through the player service must not leak.
#include <benchmark/benchmark.h>

#include "bench/platform/BenchFiles.h"
#include "platform/audio/AudioEngine.h"
#include "platform/os/LogSink.h"
#include "playback/service/MediaPlayerService.h"

namespace {

void BM_ThousandPrepareStopCycles(benchmark::State& state) {
    std::string path = benchaudio::workDir() + "/short.flac";
    // ffmpeg runs only when the file is missing or empty, since exists also demands a nonzero
    // size.
    if (!benchaudio::exists(path) &&
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=44100:d=2' -ac 2 '" + path + "'")
                        .c_str()) != 0) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    platform::audio::OutputConfig config;
    config.kind = platform::audio::OutputConfig::NUL;
    config.paced = true;
    platform::audio::setOutputConfig(config);
    platform::setStderrPriority(platform::LOG_PRIO_ERROR);
    quorline::MediaPlayerService service;
    // One service object is reused for every cycle, so whatever a cycle leaves behind adds up. A
    // prepare that does not return 1 ends the cycle before start and stop.
    auto cycle = [&] {
        service.setDataSource(path.c_str());
        if (service.prepare() != 1) return false;
        service.start();
        service.stop();
        return true;
    };
    for (int i = 0; i < 20; ++i) cycle();  // let allocator pools settle
    long rssBefore = 0, rssAfter = 0;
    int fdsBefore = 0, fdsAfter = 0;
    int failures = 0;
    for (auto _ : state) {
        rssBefore = benchaudio::rssKb();
        // The count includes the directory's own descriptor and the dot entries, but both readings
        // do, so they cancel in the difference.
        fdsBefore = benchaudio::openFds();
        // A failed cycle adds 1 and the run goes on, so check failed_prepares before trusting the
        // growth figures: failed cycles never reached start.
        for (int i = 0; i < 1000; ++i) failures += !cycle();
        rssAfter = benchaudio::rssKb();
        fdsAfter = benchaudio::openFds();
    }
    state.counters["rss_growth_KB"] = static_cast<double>(rssAfter - rssBefore);
    state.counters["fd_growth"] = fdsAfter - fdsBefore;
    state.counters["failed_prepares"] = failures;
}
BENCHMARK(BM_ThousandPrepareStopCycles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
