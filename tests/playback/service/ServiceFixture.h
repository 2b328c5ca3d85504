#pragma once
// Drives a MediaPlayerService the way the now-playing list does, into the
// engine's WAV capture, and collects what it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "playback/service/MediaPlayerService.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace servicetest {

inline void captureTo(const std::string& wavPath) {
    platform::audio::OutputConfig config;
    config.kind = platform::audio::OutputConfig::WAV;
    config.wavPath = wavPath;
    config.paced = false;
    platform::audio::closeCapture();
    platform::audio::setOutputConfig(config);
}

// Plays `files` through one service with gapless hand-overs: each end of a
// file queues the one after the next from the event callback, as the list
// does when it advances. Returns the event codes seen.
struct GaplessRun {
    quorline::MediaPlayerService service;
    audiotest::EventLog events;
    std::vector<std::string> files;
    size_t current = 0;
    int confirmFailures = 0;

    static void onEvent(void* user, int event, int, int) {
        auto* self = static_cast<GaplessRun*>(user);
        if (event == quorline::MEDIA_PLAYER_EOF && self->current + 1 < self->files.size()) {
            ++self->current;
            if (self->service.gaplessPlay(self->files[self->current].c_str()) != 1) ++self->confirmFailures;
            if (self->current + 1 < self->files.size()) {
                self->service.setNextSongForGapless(self->files[self->current + 1].c_str());
                self->service.setGaplessTime(5000);
            } else {
                self->service.setGaplessTime(0);
            }
        }
        self->events.add(event);
    }

    bool play(int timeoutMs = 30000) {
        service.setEventCallback(&GaplessRun::onEvent, this);
        service.setDataSource(files[0].c_str());
        if (service.prepare() != 1) return false;
        // Queued before start: with the capture running faster than real
        // time a short first file could otherwise end before it is queued.
        if (files.size() > 1) {
            service.setNextSongForGapless(files[1].c_str());
            service.setGaplessTime(5000);
        }
        if (service.start() != 1) return false;
        bool done = events.waitFor(quorline::MEDIA_PLAYER_EOF, static_cast<int>(files.size()), timeoutMs);
        service.stop();
        platform::audio::closeCapture();
        return done;
    }
};

}  // namespace servicetest
