#pragma once
// The player service: one engine object and one player object behind
// MediaPlayerInterface. Operations that touch the engine are serialised by
// mMutex; events arrive on the engine thread and are passed on outside it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/AudioEngine.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/Mutex.h"

namespace quorline {

class MediaPlayerService : public MediaPlayerInterface {
  public:
    static constexpr int kPathSize = 780;
    static constexpr int kSharedBlockSize = 136;
    static constexpr int kEqBands = 10;

    MediaPlayerService();
    ~MediaPlayerService() override;

    int setEventCallback(MediaPlayerEventCallbackFn callback, void* userData) override;
    int checkReady() override;
    int setDataSource(const char* path) override;
    int release() override;
    int selectTrack(int track, int flag) override;
    int getDuration() override;
    int getCurrentPosition() override;
    int seekTo(int msec) override;
    int prepare() override;
    int start() override;
    int stop() override;
    int isPlaying() override;
    int pause() override;
    int setPlayerLevel(int value) override;
    int getPlayerLevel() override;
    int setEqEnabled(int enabled) override;
    int setEqBand(int band, int level) override;
    int isSpdifCablePlugIn() override;
    int setUserValue(int value) override;
    int getUserValue() override;
    int getStreamInfo(int* info0, int* sampleRate, int* dsdRate, int* info3, int* info4, int* info5) override;
    int setEngineOption(int option) override;
    int terminate(int value) override;
    int setNextSongForGapless(const char* path) override;
    int gaplessPlay(const char* path) override;
    int setGaplessTime(int msec) override;
    int setOutputInterface(int value) override;
    int getOutputInterface() override;
    int setOutputMode(int mode) override;

  private:
    void mediaDeinit();  // caller holds mMutex
    void callbackFunction(int event, int arg1, int arg2);
    static void engineCallback(platform::audio::Player* player, void* context, uint32_t event);

    velto::Mutex mMutex;
    std::unique_ptr<platform::audio::Engine> mEngine;
    std::unique_ptr<platform::audio::Player> mPlayer;
    bool mHasSeek = false;
    char mPath[kPathSize] = {};

    MediaPlayerEventCallbackFn mCallback = nullptr;
    void* mUserData = nullptr;

    // Remembered settings, handed to every new player.
    int mPlayerLevel = 0;
    int mEqEnabled = 0;
    int mEqBands[kEqBands] = {};
    int mEngineOption = 0;
    int mGaplessTime = 0;
    int mOutputInterface = 0;
    std::atomic<int> mOutputMode{0};
    int mUserValue = 0;

    // Shared with the engine for the life of the service: word 0 status,
    // word 1 the play position in milliseconds, bytes 8.. the engine's.
    uint8_t* mShared = nullptr;
};

}  // namespace quorline
