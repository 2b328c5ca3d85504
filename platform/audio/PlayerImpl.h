#pragma once
// One player: a thread that pulls blocks from the decoder, runs them through
// the signal chain and hands them to the output, and moves on to the queued
// file without a break when gapless playback is on.
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/Converter.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/Dop.h"
#include "platform/audio/Output.h"
#include "platform/audio/SignalChain.h"
#include "platform/audio/VirtualCodec.h"

namespace platform::audio {

class PlayerImpl {
  public:
    PlayerImpl(Player* owner, DataSource source);
    ~PlayerImpl();

    int realize();
    int setPlayState(int state);
    int getPlayState(int* state) const;
    int getDuration(int64_t* msec) const;
    int getPosition(int64_t* msec) const;
    int setPosition(int64_t msec, int mode);
    int registerCallback(PlayCallback callback, void* context);
    int setCallbackEventsMask(uint32_t mask);
    int setPlayerLevel(int level);
    int getPlayerLevel(int* level) const;
    int setPrivateBlock(void* block, size_t size);
    int setEqEnabled(bool enabled);
    int setEqBand(int band, int level);
    int setEngineOption(int option);
    int setGaplessTime(int msec);
    int setOutputInterface(int value);
    int setOutputMode(int mode);
    int setStatusBlock(int32_t* block);
    int setPositionWord(std::atomic<int32_t>* word);
    int setNextFileForGapless(const std::string& path);
    int confirmGaplessFile(const std::string& path);
    int getStreamInfo(StreamInfo* info) const;
    int selectTrack(int track, int flag);

  private:
    // Which form the decoder should deliver for the current output mode.
    enum class DsdPath { Pcm, Native, Dop };

    void run();
    int switchTrack(int track);  // engine thread
    int openDecoder(const std::string& path, DsdPath dsdPath, std::unique_ptr<Decoder>* out);
    // Opens or reuses the output for the decoder; may reopen the decoder as
    // PCM when the output cannot carry DSD. Thread-side only after realize.
    int attach(const std::string& path, std::unique_ptr<Decoder>& decoder, bool keepOutputIfSame);
    AudioFormat wantedFormatFor(const Decoder& decoder) const;
    bool writeDecoded(AudioBuffer& block);
    bool writeSlice(AudioBuffer& block);
    // Equaliser and level changes made since the last slice, under mMutex.
    void takeChainChanges();
    bool writeToOutput(const AudioBuffer& block);
    void flushPipeline();
    void publishPosition();
    void deliver(uint32_t event);
    void refreshStreamInfo();
    DsdPath dsdPathForMode() const;

    Player* mOwner;
    DataSource mSource;

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::thread mThread;
    std::atomic<bool> mQuit{false};
    std::atomic<bool> mAbortWrite{false};

    // Guarded by mMutex.
    bool mRealized = false;
    int mState = PLAYSTATE_PAUSED;
    bool mEnded = false;
    bool mSeekPending = false;
    int64_t mSeekMs = 0;
    bool mRestartFromTop = false;
    PlayCallback mCallback = nullptr;
    void* mCallbackContext = nullptr;
    uint32_t mEventMask = 0;
    int mLevel = 0;
    bool mEqEnabled = false;
    std::array<int, Equalizer::kBands> mEqGains{};
    bool mChainDirty = true;
    int mEngineOption = 0;
    int mGaplessMs = 0;
    int mOutputInterface = 0;
    int mOutputMode = 0;
    int32_t* mStatus = nullptr;
    std::atomic<int32_t>* mPositionWord = nullptr;
    void* mPrivate = nullptr;
    std::string mCurrentPath;
    std::string mNextPath;
    bool mSwitched = false;  // moved on by itself to a queued file since the last confirm
    int64_t mTotalFrames = -1;
    int mRate = 0;
    StreamInfo mInfo;
    int mTrack = 0;  // SACD image track, 0-based
    int mTrackRequest = -1;
    int mTrackResult = -1;
    std::condition_variable mTrackDone;

    // Engine thread only (and realize, before the thread starts).
    std::unique_ptr<Decoder> mDecoder;
    std::unique_ptr<Decoder> mNextDecoder;
    std::string mNextDecoderPath;
    bool mNextFailed = false;
    std::unique_ptr<Output> mOutput;
    AudioFormat mWanted;  // what the signal chain hands on (PCM, or DoP words)
    AudioFormat mActual;  // what the output takes
    DsdPath mDsdPath = DsdPath::Pcm;
    Converter mConverter;
    DopEncoder mDop;
    SignalChain mChain;
    VirtualCodec mCodec;
    AudioBuffer mBlock, mSlice, mDopBlock, mConverted, mFlushed;
    std::atomic<int64_t> mFramesDone{0};
};

}  // namespace platform::audio
