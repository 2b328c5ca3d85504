/*
 * Holds the process-wide output choice, turns it into an Output, and implements the public Engine
 * and Player objects. The choice comes from setOutputConfig() or, failing that, from the
 * environment on first use; makeOutput() combines the configuration it is given with a request to
 * pick the device. An Engine must be realized before createPlayer() works, and each Player it
 * hands out passes its calls straight to a PlayerImpl.
 */
#include <cstdlib>
#include <mutex>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/Output.h"
#include "platform/audio/PlayerImpl.h"
#include "platform/os/DeviceRoot.h"

namespace platform::audio {
namespace {

// Guards gConfig and gConfigSet together, so no reader sees the flag without the configuration
// that belongs to it.
std::mutex gConfigMutex;
bool gConfigSet = false;
OutputConfig gConfig;

OutputConfig defaultConfig() {
    OutputConfig config;
    const char* env = std::getenv("VELTO_AUDIO_OUTPUT");
    // parseOutputConfig writes config only on success, so unset, empty or malformed text falls
    // through to ALSA with no device named.
    if (env && *env && parseOutputConfig(env, &config) == AUDIO_SUCCESS) return config;
    config.kind = OutputConfig::ALSA;
    return config;
}

}  // namespace

// The board's cards: the codec is card 0, the alternate interface card 1,
// and the USB audio bridge card 3. Every path the list pairs with codec
// mode 2 (the jack switched to the bridge: native DSD, PCM above 192 kHz)
// or with a USB audio device plays on the bridge; it shows up as card 3.
std::string boardAlsaDevice(const OutputRequest& request) {
    // Only the low byte selects the mode, and a bridge mode wins over the requested interface.
    switch (request.outputMode & 0xFF) {
        case OUTPUT_MODE_CODEC_DSD:
        case OUTPUT_MODE_USB:
        case OUTPUT_MODE_CODEC_HIGHRATE:
            return "hw:3,0";
        default:
            return request.outputInterface == OUTPUT_INTERFACE_ALTERNATE ? "hw:1,0" : "hw:0,0";
    }
}

int parseOutputConfig(const std::string& text, OutputConfig* out) {
    OutputConfig config;
    if (text == "alsa") {
        config.kind = OutputConfig::ALSA;
    } else if (text.rfind("alsa:", 0) == 0) {
        config.kind = OutputConfig::ALSA;
        // A bare "alsa:" leaves the name empty, which makeOutput treats as no device named.
        config.alsaDevice = text.substr(5);
    } else if (text == "null") {
        config.kind = OutputConfig::NUL;
    } else if (text == "null:fast") {
        config.kind = OutputConfig::NUL;
        config.paced = false;
    } else if (text.rfind("wav:", 0) == 0) {
        config.kind = OutputConfig::WAV;
        std::string rest = text.substr(4);
        const std::string realtime = ":realtime";
        config.paced = false;
        // For example, "wav:/tmp/a.wav:realtime" gives the path /tmp/a.wav with pacing on. The
        // strict size test keeps a rest that is just ":realtime" as a file name.
        if (rest.size() > realtime.size() &&
            rest.compare(rest.size() - realtime.size(), realtime.size(), realtime) == 0) {
            config.paced = true;
            rest.resize(rest.size() - realtime.size());
        }
        if (rest.empty()) return AUDIO_PARAMETER_INVALID;
        config.wavPath = rest;
    } else {
        return AUDIO_PARAMETER_INVALID;
    }
    *out = config;
    return AUDIO_SUCCESS;
}

void setOutputConfig(const OutputConfig& config) {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    gConfig = config;
    gConfigSet = true;
}

OutputConfig outputConfig() {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    // The environment is read at most once, and not at all if setOutputConfig ran first.
    // defaultConfig runs under the lock, so it must not call setOutputConfig or outputConfig.
    if (!gConfigSet) {
        gConfig = defaultConfig();
        gConfigSet = true;
    }
    return gConfig;
}

std::unique_ptr<Output> makeOutput(const OutputConfig& config, const OutputRequest& request) {
    switch (config.kind) {
        case OutputConfig::WAV:
            return makeWavOutput(config.wavPath, config.paced);
        case OutputConfig::NUL:
            return makeNullOutput(config.paced);
        case OutputConfig::ALSA:
            break;
    }
    std::string device = config.alsaDevice;
    // A device named in the configuration overrides the board's routing; away from the board,
    // ALSA's "default" device is used.
    if (device.empty()) device = isBoard() ? boardAlsaDevice(request) : "default";
    return makeAlsaOutput(device, request.bufferMs);
}

// The block comes back zero-filled, or null when memory runs out; release it with sharedFree.
void* sharedAlloc(size_t size) {
    return std::calloc(1, size);
}
void sharedFree(void* block) {
    std::free(block);
}

// ---- Player ----

Player::Player() = default;
// Defined here, where PlayerImpl.h is included, because destroying mImpl needs the complete type.
Player::~Player() = default;

// This and the forwarders below use mImpl unchecked; Engine::createPlayer sets it before handing
// the Player out.
int Player::realize() {
    return mImpl->realize();
}
int Player::setPlayState(int state) {
    return mImpl->setPlayState(state);
}
int Player::getPlayState(int* state) const {
    return mImpl->getPlayState(state);
}
int Player::getDuration(int64_t* msec) const {
    return mImpl->getDuration(msec);
}
int Player::getPosition(int64_t* msec) const {
    return mImpl->getPosition(msec);
}
int Player::setPosition(int64_t msec, int mode) {
    return mImpl->setPosition(msec, mode);
}
int Player::registerCallback(PlayCallback callback, void* context) {
    return mImpl->registerCallback(callback, context);
}
int Player::setCallbackEventsMask(uint32_t mask) {
    return mImpl->setCallbackEventsMask(mask);
}
int Player::setPlayerLevel(int level) {
    return mImpl->setPlayerLevel(level);
}
int Player::getPlayerLevel(int* level) const {
    return mImpl->getPlayerLevel(level);
}
int Player::setPrivateBlock(void* block, size_t size) {
    return mImpl->setPrivateBlock(block, size);
}
int Player::setEqEnabled(bool enabled) {
    return mImpl->setEqEnabled(enabled);
}
int Player::setEqBand(int band, int level) {
    return mImpl->setEqBand(band, level);
}
int Player::setEngineOption(int option) {
    return mImpl->setEngineOption(option);
}
int Player::setGaplessTime(int msec) {
    return mImpl->setGaplessTime(msec);
}
int Player::setOutputInterface(int value) {
    return mImpl->setOutputInterface(value);
}
int Player::setOutputMode(int mode) {
    return mImpl->setOutputMode(mode);
}
int Player::setStatusBlock(int32_t* block) {
    return mImpl->setStatusBlock(block);
}
int Player::setPositionWord(std::atomic<int32_t>* word) {
    return mImpl->setPositionWord(word);
}
int Player::setNextFileForGapless(const std::string& path) {
    return mImpl->setNextFileForGapless(path);
}
int Player::confirmGaplessFile(const std::string& path) {
    return mImpl->confirmGaplessFile(path);
}
int Player::getStreamInfo(StreamInfo* info) const {
    return mImpl->getStreamInfo(info);
}
int Player::selectTrack(int track, int flag) {
    return mImpl->selectTrack(track, flag);
}

// ---- Engine ----

int Engine::create(bool threadSafe, std::unique_ptr<Engine>* out) {
    if (!out) return AUDIO_PARAMETER_INVALID;
    // An engine that *out already owned is destroyed here.
    out->reset(new Engine());
    (*out)->mThreadSafe = threadSafe;
    return AUDIO_SUCCESS;
}

Engine::~Engine() = default;

int Engine::realize() {
    // Works once; a second call is refused and the engine stays realized.
    if (mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
    mRealized = true;
    return AUDIO_SUCCESS;
}

// *out is replaced only after the checks and both constructions succeed, so a refused call leaves
// the caller's player alone.
int Engine::createPlayer(const DataSource& source, std::unique_ptr<Player>* out) {
    if (!out) return AUDIO_PARAMETER_INVALID;
    if (!mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
    if (source.uri.empty()) return AUDIO_PARAMETER_INVALID;
    std::unique_ptr<Player> player(new Player());
    // PlayerImpl receives the Player's raw address, which stays valid when the unique_ptr moves
    // because the object itself does not.
    player->mImpl = std::make_unique<PlayerImpl>(player.get(), source);
    *out = std::move(player);
    return AUDIO_SUCCESS;
}

}  // namespace platform::audio
