/*
 * Answers the player interface from plain fields, with no audio behind it. Playback follows a
 * small state: setDataSource() names the file, prepare() makes it startable, start() plays it and
 * stop() undoes both. Many of the calls also append an entry to a log under a mutex, which
 * countOf(), seeks() and sources() search in call order. The public fields either show what was
 * last handed in or let a test choose the next answers.
 */
#pragma once
// A player service that plays nothing but remembers every call, so the
// list's decisions (which file, which seek, what was queued) can be read.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "playback/service/MediaPlayerInterface.h"

namespace velto::testing {

class FakePlayer : public quorline::MediaPlayerInterface {
  public:
    struct Call {
        std::string name;
        std::string text;
        int value = 0;
    };

    int setEventCallback(quorline::MediaPlayerEventCallbackFn cb, void* user) override {
        // Kept so that a test can raise engine events itself, by calling callback with userData.
        callback = cb;
        userData = user;
        return 1;
    }
    int setDataSource(const char* path) override {
        source = path;
        record("setDataSource", path);
        return 1;
    }
    int prepare() override {
        ++prepares;
        record("prepare");
        prepared = true;
        return 1;
    }
    int start() override {
        record("start");
        // The attempt is already logged, so a refused start still counts in countOf("start");
        // playing stays as it was.
        if (refuseStart) return 0;
        // Fails with 0 unless prepare() has run since the last stop().
        playing = prepared;
        return playing ? 1 : 0;
    }
    int stop() override {
        record("stop");
        playing = false;
        // The next start() needs a new prepare(), and getDuration() gives -1 until then. pause()
        // leaves this flag set, so start() alone resumes.
        prepared = false;
        return 1;
    }
    int pause() override {
        record("pause");
        playing = false;
        return 1;
    }
    int isPlaying() override { return playing ? 1 : 0; }
    int seekTo(int ms) override {
        record("seekTo", "", ms);
        // No clock runs here: the position moves only by a seek or when a test writes the field.
        position = ms;
        return 0;
    }
    int getCurrentPosition() override { return position; }
    int getDuration() override { return prepared ? duration : -1; }
    int getStreamInfo(int* a, int* rate, int* dsd, int* b, int* c, int* d) override {
        *a = 2;
        *rate = rateFor(source);
        *dsd = dsdRate;
        *b = 16;
        *c = 0;
        *d = *rate;
        return 1;
    }
    int setNextSongForGapless(const char* path) override {
        record("setNextSongForGapless", path);
        queued = path;
        return 1;
    }
    // Confirms a hand-over the engine made: it makes one while a gapless
    // time is set, or already made one (handedOver) before it was cleared.
    int gaplessPlay(const char* path) override {
        record("gaplessPlay", path);
        // With "b" queued, gaplessPlay("b") gives 1 at a gapless time above zero. At 0, or at the
        // initial -1, it gives 1 only if the test has set handedOver. Another path gives 0 either
        // way.
        return queued == path && (gaplessTime > 0 || handedOver) ? 1 : 0;
    }
    int setGaplessTime(int ms) override {
        gaplessTime = ms;
        return 1;
    }
    int setOutputMode(int mode) override {
        int old = outputMode;
        // The caller gets the mode it replaced, -1 on the first call.
        outputMode = mode;
        return old;
    }
    int setEqEnabled(int on) override {
        eqEnabled = on;
        return 1;
    }
    int setEqBand(int band, int level) override {
        eqBands[band] = level;
        return 1;
    }
    int selectTrack(int track, int flag) override {
        record("selectTrack", "", track);
        return 1;
    }

    int countOf(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (auto& c : calls) n += c.name == name;
        return n;
    }
    std::vector<int> seeks() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> out;
        for (auto& c : calls)
            if (c.name == "seekTo") out.push_back(c.value);
        return out;
    }
    std::vector<std::string> sources() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.name == "setDataSource") out.push_back(c.text);
        return out;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }

    // Files whose name holds "250k" report that rate; everything else 44.1 kHz.
    static int rateFor(const std::string& path) {
        return path.find("250k") != std::string::npos ? 250000 : 44100;
    }

    quorline::MediaPlayerEventCallbackFn callback = nullptr;
    void* userData = nullptr;
    std::string source;
    std::string queued;
    bool prepared = false;
    bool playing = false;
    bool refuseStart = false;
    bool handedOver = false;
    // Counts over the object's whole life; clearCalls() empties the log but leaves this alone.
    int prepares = 0;
    int position = 0;
    int duration = 0;
    int gaplessTime = -1;
    int outputMode = -1;
    int dsdRate = 0;
    int eqEnabled = -1;
    std::map<int, int> eqBands;

  private:
    void record(const std::string& name, const std::string& text = "", int value = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({name, text, value});
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

}  // namespace velto::testing
