// The audio engine against FFmpeg itself, measured side by side in one run.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench/platform/BenchFiles.h"
#include "platform/audio/AudioEngine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using namespace platform::audio;
using Clock = std::chrono::steady_clock;

// What FFmpeg alone needs to decode the file and throw the audio away.
bool referenceDecode(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    // On failure avformat_open_input leaves the context null and frees what it had allocated, so
    // returning here leaks nothing.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(fmt, nullptr);
    int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t samples = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        // Packets from other streams are skipped. One packet can yield several frames, so the
        // inner loop receives until the decoder wants more input.
        if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0)
            while (avcodec_receive_frame(ctx, frame) >= 0) samples += frame->nb_samples;
        // av_read_frame hands out a reference with each packet, so it is dropped here even for
        // skipped ones, or memory would grow with the file.
        av_packet_unref(pkt);
    }
    // A null packet starts draining: frames the decoder still holds come out in the loop below and
    // would otherwise go uncounted.
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) >= 0) samples += frame->nb_samples;
    benchmark::DoNotOptimize(samples);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return samples > 0;
}

// Lets a benchmark thread sleep until the player reports the end. onEvent sets ended under the
// mutex; wait and the resident-size loop read it under the same mutex.
struct EndWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    static void onEvent(Player*, void* ctx, uint32_t event) {
        auto* self = static_cast<EndWaiter*>(ctx);
        if (event != PLAYEVENT_HEADATEND) return;
        // Setting the flag under the lock closes the gap between a waiter's check and its sleep,
        // where the wakeup would be lost.
        std::lock_guard<std::mutex> lock(self->m);
        self->ended = true;
        self->cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers an end that came before the wait began, and spurious wakeups; after
        // 120 s the wait gives up.
        cv.wait_for(lock, std::chrono::seconds(120), [this] { return ended; });
    }
};

// Members are destroyed in reverse order, so the waiter and the position word go before the
// player. The benchmarks therefore reset the player themselves, while what it was given pointers
// to still exists.
struct Session {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Player> player;
    std::atomic<int32_t> position{0};
    EndWaiter waiter;

    bool prepare(const std::string& path, bool eq) {
        // Nonzero means failure, and the short circuit keeps realize from running on an engine
        // that was not created.
        if (Engine::create(true, &engine) || engine->realize()) return false;
        if (engine->createPlayer(DataSource{path, "audio/ogg", 15}, &player)) return false;
        const std::array<int, 10> rock = {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4};
        player->setEqEnabled(eq);
        // The curve is set even when eq is false, so the two variants differ only in the switch.
        for (int b = 0; b < 10; ++b) player->setEqBand(b, rock[static_cast<size_t>(b)]);
        player->setPositionWord(&position);
        if (player->realize()) return false;
        // Registered only after realize succeeds, so a failed prepare leaves no callback pointing
        // at the waiter.
        player->registerCallback(&EndWaiter::onEvent, &waiter);
        player->setCallbackEventsMask(PLAYEVENT_HEADATEND);
        return true;
    }
};

// The output is set by a free call, not on an engine, so it has to run before prepare.
void useNull(bool paced) {
    OutputConfig config;
    config.kind = OutputConfig::NUL;
    config.paced = paced;
    setOutputConfig(config);
}

// Each iteration decodes the file with FFmpeg alone and then plays it through the engine, adding
// up the CPU time of each. The CPU clock covers the whole process, so work on other threads counts
// too.
void playAgainstReference(benchmark::State& state, bool eq) {
    std::string path = benchaudio::flac2496();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the FLAC file");
        return;
    }
    useNull(false);
    double engineCpu = 0, ffmpegCpu = 0;
    for (auto _ : state) {
        double t0 = benchaudio::cpuSeconds();
        if (!referenceDecode(path)) {
            state.SkipWithError("reference decode failed");
            return;
        }
        double t1 = benchaudio::cpuSeconds();
        Session session;
        if (!session.prepare(path, eq)) {
            state.SkipWithError("prepare failed");
            return;
        }
        session.player->setPlayState(PLAYSTATE_PLAYING);
        session.waiter.wait();
        // Tearing down the player before t2 charges its cost to the engine; the engine object
        // itself goes at the end of the scope, after the reading.
        session.player.reset();
        double t2 = benchaudio::cpuSeconds();
        ffmpegCpu += t1 - t0;
        engineCpu += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_cpu_s"] = engineCpu / n;
    state.counters["ffmpeg_cpu_s"] = ffmpegCpu / n;
    // With 3.6 s for the engine and 3.0 s for FFmpeg the ratio is 1.2, just the goal without the
    // equaliser. The goal is only reported beside it; nothing here fails when it is missed.
    state.counters["ratio"] = engineCpu / ffmpegCpu;
    state.counters["goal"] = eq ? 1.5 : 1.2;
}

void BM_Flac2496ToNull_vs_FfmpegDecode(benchmark::State& state) {
    playAgainstReference(state, false);
}
void BM_Flac2496ToNullWithEq_vs_FfmpegDecode(benchmark::State& state) {
    playAgainstReference(state, true);
}
BENCHMARK(BM_Flac2496ToNull_vs_FfmpegDecode)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flac2496ToNullWithEq_vs_FfmpegDecode)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From the play call to the first frame the output has taken (WAV capture,
// polled), and from the start of prepare.
void BM_PlayToFirstSample(benchmark::State& state) {
    std::string path = benchaudio::flac2496();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the FLAC file");
        return;
    }
    double fromPlay = 0, fromPrepare = 0;
    for (auto _ : state) {
        // The poll below ends at the first nonzero frame count, so a count left from an earlier
        // capture would end it at once.
        closeCapture();
        OutputConfig config;
        config.kind = OutputConfig::WAV;
        config.wavPath = benchaudio::workDir() + "/first.wav";
        config.paced = true;
        setOutputConfig(config);
        auto t0 = Clock::now();
        Session session;
        if (!session.prepare(path, false)) {
            state.SkipWithError("prepare failed");
            return;
        }
        auto t1 = Clock::now();
        session.player->setPlayState(PLAYSTATE_PLAYING);
        while (captureInfo().framesWritten == 0) std::this_thread::yield();
        auto t2 = Clock::now();
        // The player goes first, so that the capture is not closed under a player still writing to
        // it.
        session.player.reset();
        closeCapture();
        fromPlay += std::chrono::duration<double, std::milli>(t2 - t1).count();
        // If prepare takes 12 ms and the first frame follows 8 ms later, this adds 20 and the line
        // above adds 8.
        fromPrepare += std::chrono::duration<double, std::milli>(t2 - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["play_to_first_ms"] = fromPlay / n;
    state.counters["prepare_to_first_ms"] = fromPrepare / n;
}
BENCHMARK(BM_PlayToFirstSample)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident size while a 500 MB file plays, against the size before prepare.
void BM_ResidentSizePlaying500MB(benchmark::State& state) {
    std::string path = benchaudio::bigWav();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the big file");
        return;
    }
    useNull(false);
    long worst = 0;
    for (auto _ : state) {
        // Taken before the session exists, so the growth includes the engine and player as well as
        // the buffers.
        long before = benchaudio::rssKb();
        Session session;
        if (!session.prepare(path, true)) {
            state.SkipWithError("prepare failed");
            return;
        }
        session.player->setPlayState(PLAYSTATE_PLAYING);
        for (;;) {
            // Sampled before the wait, so even a playback that has already ended gives one
            // reading, and outside the lock, so onEvent is not held up by it.
            worst = std::max(worst, benchaudio::rssKb() - before);
            std::unique_lock<std::mutex> lock(session.waiter.m);
            // Returns the predicate: false after 2 ms without the end, which leads to another
            // sample, and true once playback has ended.
            if (session.waiter.cv.wait_for(lock, std::chrono::milliseconds(2),
                                           [&] { return session.waiter.ended; }))
                break;
        }
        session.player.reset();
    }
    state.counters["rss_growth_MB"] = static_cast<double>(worst) / 1024.0;
    state.counters["limit_MB"] = 32;
}
BENCHMARK(BM_ResidentSizePlaying500MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
