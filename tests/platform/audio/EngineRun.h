/*
 * Chooses where the sound goes, opens an engine and a player on one file, plays it and logs the
 * events raised. The output is set through free functions before open(), not through the run
 * itself. The player gets the addresses of the run's status and position, and the run as its
 * callback context, so the run must stay in place until close() has released the player.
 */
#pragma once
// Plays one file on the engine directly, the way the service drives it.
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "platform/audio/AudioEngine.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace audiotest {

inline void useWavCapture(const std::string& path, bool paced = false) {
    platform::audio::closeCapture();
    platform::audio::OutputConfig config;
    config.kind = platform::audio::OutputConfig::WAV;
    config.wavPath = path;
    config.paced = paced;
    platform::audio::setOutputConfig(config);
}

inline void useNullOutput(bool paced) {
    platform::audio::OutputConfig config;
    config.kind = platform::audio::OutputConfig::NUL;
    config.paced = paced;
    platform::audio::setOutputConfig(config);
}

struct EngineRun {
    std::unique_ptr<platform::audio::Engine> engine;
    std::unique_ptr<platform::audio::Player> player;
    std::atomic<int32_t> position{0};
    int32_t status = 0;
    EventLog events;

    static void onEvent(platform::audio::Player*, void* context, uint32_t event) {
        static_cast<EngineRun*>(context)->events.add(static_cast<int>(event));
    }

    struct Settings {
        int outputMode = 0;
        bool eqEnabled = false;
        std::array<int, 10> bands{};
        // playToEnd() waits for this event; with it masked out the wait would last until the
        // timeout.
        uint32_t mask = platform::audio::PLAYEVENT_HEADATEND;
    };

    // create + settings + realize + callback; returns the realize result.
    int open(const std::string& path, const Settings& settings) {
        using namespace platform::audio;
        // Failures before the player's own realize() all return -1; its result is passed on
        // unchanged so a test can expect a particular code.
        if (Engine::create(true, &engine) != AUDIO_SUCCESS || engine->realize() != AUDIO_SUCCESS) return -1;
        if (engine->createPlayer(DataSource{path, "audio/ogg", 15}, &player) != AUDIO_SUCCESS) return -1;
        player->setEqEnabled(settings.eqEnabled);
        for (int b = 0; b < 10; ++b) player->setEqBand(b, settings.bands[static_cast<size_t>(b)]);
        player->setOutputMode(settings.outputMode);
        player->setStatusBlock(&status);
        player->setPositionWord(&position);
        int r = player->realize();
        if (r != AUDIO_SUCCESS) return r;
        player->registerCallback(&EngineRun::onEvent, this);
        player->setCallbackEventsMask(settings.mask);
        return AUDIO_SUCCESS;
    }

    bool playToEnd(int timeoutMs = 30000) {
        player->setPlayState(platform::audio::PLAYSTATE_PLAYING);
        return events.waitFor(platform::audio::PLAYEVENT_HEADATEND, 1, timeoutMs);
    }

    void close() {
        // The player goes before the engine that created it, and the capture is closed last. Tests
        // read the WAV back only after this.
        player.reset();
        engine.reset();
        platform::audio::closeCapture();
    }
};

}  // namespace audiotest
