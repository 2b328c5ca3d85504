/*
 * Plays one file at a time through an engine and a player object that prepare() builds anew for
 * each track and mediaDeinit() tears down. The usual order is setDataSource(), prepare(), an
 * optional selectTrack(), then start(). Playback setters keep their value in a member, which
 * prepare() hands to the next player, so settings survive a track change. The play position
 * arrives in a block shared with the engine, which getCurrentPosition() reads, while engine events
 * pass through engineCallback() to the registered callback.
 */
#include "playback/service/MediaPlayerService.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace quorline {

MediaPlayerInterface* gQuorlineplayer = nullptr;

namespace pa = platform::audio;

namespace {

std::atomic<int32_t>* positionWordOf(uint8_t* shared) {
    return reinterpret_cast<std::atomic<int32_t>*>(shared + 4);
}

int32_t* statusWordOf(uint8_t* shared) {
    return reinterpret_cast<int32_t*>(shared);
}

}  // namespace

// The block is zeroed first and the atomic then constructed in bytes 4 to 7, so positionWordOf()
// later points at a real object. If the allocation fails, mShared stays null and prepare() returns
// 0.
MediaPlayerService::MediaPlayerService() {
    mShared = static_cast<uint8_t*>(pa::sharedAlloc(kSharedBlockSize));
    if (mShared) {
        std::memset(mShared, 0, kSharedBlockSize);
        new (mShared + 4) std::atomic<int32_t>(0);
    }
}

MediaPlayerService::~MediaPlayerService() {
    {
        // The player holds pointers into the shared block, so it must be gone before the block is
        // freed. The inner scope also releases mMutex before the member itself is destroyed.
        velto::MutexLock lock(mMutex);
        mediaDeinit();
    }
    pa::sharedFree(mShared);
}

int MediaPlayerService::setEventCallback(MediaPlayerEventCallbackFn callback, void* userData) {
    mCallback = callback;
    mUserData = userData;
    return 1;
}

int MediaPlayerService::checkReady() {
    return 0;
}

int MediaPlayerService::setDataSource(const char* path) {
    if (!path) return 0;
    size_t length = std::strlen(path);
    // The terminator needs a byte too, so 779 bytes fit and 780 are refused. A refused path leaves
    // the earlier one in mPath.
    if (length >= static_cast<size_t>(kPathSize)) return 0;
    std::memcpy(mPath, path, length + 1);
    return 1;
}

// Common teardown, which may run twice in a row because each step checks for or tolerates what is
// already gone. mPath and the kept settings stay, so prepare() after stop() opens the same file
// again.
void MediaPlayerService::mediaDeinit() {
    VLOGI("MediaPlayerService::mediaDeinit Enter");
    if (mPlayer) {
        auto begin = std::chrono::steady_clock::now();
        mPlayer->setPlayState(pa::PLAYSTATE_STOPPED);
        long micros = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin)
                .count());
        VLOGI("stopstime====%ld", micros);
        // The player goes before the engine that created it, and the shared words are cleared
        // last, when neither object is left to update them.
        mPlayer.reset();
    }
    mHasSeek = false;
    mEngine.reset();
    if (mShared) {
        positionWordOf(mShared)->store(0);
        *statusWordOf(mShared) = 0;
    }
    VLOGI("MediaPlayerService::mediaDeinit Leave");
}

int MediaPlayerService::release() {
    velto::MutexLock lock(mMutex);
    mediaDeinit();
    return 1;
}

int MediaPlayerService::stop() {
    velto::MutexLock lock(mMutex);
    mediaDeinit();
    return 1;
}

// On success the player is realized but not yet playing; start() sets it going. Whatever an
// earlier track left behind is torn down first, so a failure here also ends the old playback.
int MediaPlayerService::prepare() {
    velto::MutexLock lock(mMutex);
    if (mPlayer) {
        int state = 0;
        if (mPlayer->getPlayState(&state) == pa::AUDIO_SUCCESS && state == pa::PLAYSTATE_PLAYING)
            mPlayer->setPlayState(pa::PLAYSTATE_PAUSED);
    }
    mediaDeinit();

    // Renames the thread that called prepare(); no new thread is made here.
    pthread_setname_np(pthread_self(), "MediaPlayer Mai");  // the kernel keeps 15 characters
    if (!mShared) {
        VLOGE("Can't decode file");
        return 0;
    }
    *statusWordOf(mShared) = 0;
    positionWordOf(mShared)->store(0);

    // Runs with mMutex already held, so it calls mediaDeinit() directly instead of stop(), which
    // would lock again. A half-built player or engine is dropped, and the 0 becomes the result of
    // prepare().
    auto fail = [this]() {
        mediaDeinit();
        VLOGE("Can't decode file");
        return 0;
    };

    VLOGI("creating engine.");
    if (pa::Engine::create(true, &mEngine) != pa::AUDIO_SUCCESS) return fail();
    VLOGI("Realizing engine.");
    if (mEngine->realize() != pa::AUDIO_SUCCESS) return fail();

    VLOGI("creating media player.");
    pa::DataSource source{mPath, "audio/ogg", 15};
    if (mEngine->createPlayer(source, &mPlayer) != pa::AUDIO_SUCCESS) return fail();

    mPlayer->setPlayerLevel(mPlayerLevel);
    // The first 8 bytes are the status and position words, which leaves 136 - 8 = 128 bytes for
    // the player's private part.
    mPlayer->setPrivateBlock(mShared + 8, kSharedBlockSize - 8);
    mPlayer->setEqEnabled(mEqEnabled != 0);
    // All ten bands: a player that got only the first eight would lose the
    // two top bands on every track change.
    for (int band = 0; band < kEqBands; ++band) mPlayer->setEqBand(band, mEqBands[band]);
    // For the next three settings a kept 0 is not sent, so the new player stays with whatever it
    // starts with.
    if (mEngineOption > 0) mPlayer->setEngineOption(mEngineOption);
    if (mGaplessTime > 0) mPlayer->setGaplessTime(mGaplessTime);
    if (mOutputInterface != 0) mPlayer->setOutputInterface(mOutputInterface);
    mPlayer->setOutputMode(mOutputMode.load());
    mPlayer->setStatusBlock(statusWordOf(mShared));
    mPlayer->setPositionWord(positionWordOf(mShared));

    VLOGI("realizing player.");
    if (mPlayer->realize() != pa::AUDIO_SUCCESS) return fail();
    VLOGI("Register callback.");
    // The pointer to this service comes back as the context of engineCallback(), so the service
    // must outlive the player.
    if (mPlayer->registerCallback(&MediaPlayerService::engineCallback, this) != pa::AUDIO_SUCCESS)
        return fail();
    VLOGI("Set callback event mask.");
    if (mPlayer->setCallbackEventsMask(pa::PLAYEVENT_HEADATEND) != pa::AUDIO_SUCCESS) return fail();
    VLOGI("Get seek interface.");
    mHasSeek = true;
    return 1;
}

int MediaPlayerService::selectTrack(int track, int flag) {
    // Not locked: the list calls it right after prepare, before start.
    pa::Player* player = mPlayer.get();
    if (!player) return 0;
    return player->selectTrack(track, flag) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::getDuration() {
    velto::MutexLock lock(mMutex);
    if (!mPlayer) return -1;
    int64_t msec = 0;
    if (mPlayer->getDuration(&msec) != pa::AUDIO_SUCCESS) return -1;
    return static_cast<int>(msec);
}

// Asks the engine nothing: it reads the word that prepare() registered with setPositionWord().
// After stop() the result is 0.
int MediaPlayerService::getCurrentPosition() {
    velto::MutexLock lock(mMutex);
    return mShared ? positionWordOf(mShared)->load() : 0;
}

int MediaPlayerService::seekTo(int msec) {
    velto::MutexLock lock(mMutex);
    if (!mPlayer || !mHasSeek) return -1;
    // Storing the target first lets getCurrentPosition() report it without waiting for the engine.
    // mShared is not null here, because prepare() creates a player only when the block exists.
    positionWordOf(mShared)->store(msec);
    // Returns the engine's own result code, not the 1 or 0 that start() and the setters make of
    // it.
    return mPlayer->setPosition(msec, 0);
}

// Also resumes after pause(), since both only change the play state of the same player.
int MediaPlayerService::start() {
    velto::MutexLock lock(mMutex);
    if (!mPlayer) return 0;
    return mPlayer->setPlayState(pa::PLAYSTATE_PLAYING) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::isPlaying() {
    velto::MutexLock lock(mMutex);
    if (!mPlayer) return 0;
    int state = 0;
    return mPlayer->getPlayState(&state) == pa::AUDIO_SUCCESS && state == pa::PLAYSTATE_PLAYING ? 1 : 0;
}

int MediaPlayerService::pause() {
    velto::MutexLock lock(mMutex);
    if (!mPlayer) return 0;
    int state = 0;
    if (mPlayer->getPlayState(&state) == pa::AUDIO_SUCCESS && state == pa::PLAYSTATE_PLAYING)
        mPlayer->setPlayState(pa::PLAYSTATE_PAUSED);
    // 1 says only that there was a player; it may not have been playing, and the result of the
    // pause request is not checked.
    return 1;
}

int MediaPlayerService::setPlayerLevel(int value) {
    velto::MutexLock lock(mMutex);
    // The value is kept before the player is looked for, so a result of 0 does not mean it was
    // lost: a level of 40 set with no player is passed on by the next prepare(). The equalizer,
    // gapless time and output interface setters follow the same pattern.
    mPlayerLevel = value;
    if (!mPlayer) return 0;
    return mPlayer->setPlayerLevel(value) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::getPlayerLevel() {
    velto::MutexLock lock(mMutex);
    if (!mPlayer) return mPlayerLevel;
    int level = 0;
    return mPlayer->getPlayerLevel(&level) == pa::AUDIO_SUCCESS ? level : mPlayerLevel;
}

int MediaPlayerService::setEqEnabled(int enabled) {
    velto::MutexLock lock(mMutex);
    mEqEnabled = enabled;
    if (!mPlayer) return 0;
    return mPlayer->setEqEnabled(enabled != 0) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::setEqBand(int band, int level) {
    velto::MutexLock lock(mMutex);
    // The check keeps the write inside mEqBands, so only bands 0 to 9 are remembered for later
    // players.
    if (band >= 0 && band < kEqBands) mEqBands[band] = level;
    if (!mPlayer) return 0;
    return mPlayer->setEqBand(band, level) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::isSpdifCablePlugIn() {
    FILE* file = std::fopen(platform::devicePath("/sys/class/switch/spdif_cable/state").c_str(), "r");
    if (!file) {
        VLOGE("can't open /sys/class/switch/spdif_cable/state");
        return 0;
    }
    // Only the first character counts. An empty file makes fgetc() return EOF, which gives 0 like
    // any character other than 1.
    int first = std::fgetc(file);
    std::fclose(file);
    return first == '1' ? 1 : 0;
}

int MediaPlayerService::setUserValue(int value) {
    mUserValue = value;
    return 1;
}

int MediaPlayerService::getUserValue() {
    return mUserValue;
}

int MediaPlayerService::getStreamInfo(int* info0, int* sampleRate, int* dsdRate, int* info3, int* info4,
                                      int* info5) {
    velto::MutexLock lock(mMutex);
    if (!mPlayer) return 0;
    pa::StreamInfo info;
    if (mPlayer->getStreamInfo(&info) != pa::AUDIO_SUCCESS) return 0;
    // The order must match outs below: info0 receives the channels, info3 the bits per sample,
    // info4 the bit rate and info5 the output rate. A caller may pass null for values it does not
    // want.
    int values[6] = {info.channels,      info.sampleRate,  info.dsdRate,
                     info.bitsPerSample, info.bitRateKbps, info.outputRate};
    int* outs[6] = {info0, sampleRate, dsdRate, info3, info4, info5};
    for (int i = 0; i < 6; ++i)
        if (outs[i]) *outs[i] = values[i];
    return 1;
}

int MediaPlayerService::setEngineOption(int option) {
    velto::MutexLock lock(mMutex);
    mEngineOption = option;
    if (mPlayer) mPlayer->setEngineOption(option);
    return 1;
}

int MediaPlayerService::terminate(int value) {
    // stop() has released mMutex by the time it returns, so the callback runs without the lock. It
    // runs on the thread that called terminate(), not on the engine's.
    stop();
    callbackFunction(MEDIA_PLAYER_TERMINATED, 100, 0);
    VLOGI("sigTerm");
    return 1;
}

int MediaPlayerService::setNextSongForGapless(const char* path) {
    velto::MutexLock lock(mMutex);
    int ret = 0;
    if (mPlayer && path) ret = mPlayer->setNextFileForGapless(path) == pa::AUDIO_SUCCESS ? 1 : 0;
    VLOGI("MediaPlayerService::setNextSongForGapless ret = %d", ret);
    return ret;
}

int MediaPlayerService::gaplessPlay(const char* path) {
    velto::MutexLock lock(mMutex);
    if (!mPlayer || !path) return 0;
    return mPlayer->confirmGaplessFile(path) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::setGaplessTime(int msec) {
    velto::MutexLock lock(mMutex);
    // A negative time counts as 0. A live player is told the 0, but prepare() does not send it to
    // a new one.
    if (msec < 0) msec = 0;
    mGaplessTime = msec;
    if (!mPlayer) return 0;
    return mPlayer->setGaplessTime(msec) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::setOutputInterface(int value) {
    if (value != 0 && value != 1) return 0;
    velto::MutexLock lock(mMutex);
    mOutputInterface = value;
    if (!mPlayer) return 0;
    return mPlayer->setOutputInterface(value) == pa::AUDIO_SUCCESS ? 1 : 0;
}

int MediaPlayerService::getOutputInterface() {
    return mOutputInterface;
}

// Returns the previous mode and leaves a live player alone; the new mode is read at the next
// prepare(). With 0 kept, setOutputMode(2) returns 0 and the next player gets 2.
int MediaPlayerService::setOutputMode(int mode) {
    return mOutputMode.exchange(mode);
}

void MediaPlayerService::callbackFunction(int event, int arg1, int arg2) {
    VLOGI("MediaPlayerService::callbackFunction eventId = %d", event);
    if (mCallback) mCallback(mUserData, event, arg1, arg2);
}

// Takes no lock, because stop() holds mMutex while it waits for the engine thread, and locking
// here would leave each waiting for the other. Only the two end-of-file events reach the callback;
// the rest are logged.
void MediaPlayerService::engineCallback(pa::Player*, void* context, uint32_t event) {
    auto* self = static_cast<MediaPlayerService*>(context);
    switch (event) {
        case pa::PLAYEVENT_HEADATEND:
            self->callbackFunction(MEDIA_PLAYER_EOF, 0, 0);
            break;
        case pa::PLAYEVENT_GAPLESS_HEADATEND:
            self->callbackFunction(MEDIA_PLAYER_GAPLESS_EOF, 0, 0);
            break;
        case pa::PLAYEVENT_HEADATMARKER:
            VLOGI("playback hit the marker.");
            break;
        case pa::PLAYEVENT_HEADATNEWPOS:
            VLOGI("playback at new position.");
            break;
        case pa::PLAYEVENT_HEADMOVING:
            VLOGI("playback is active.");
            break;
        case pa::PLAYEVENT_HEADSTALLED:
            VLOGI("playback stalled.");
            break;
        default:
            VLOGI("bogus callback event : %d", static_cast<int>(event));
            break;
    }
}

}  // namespace quorline
