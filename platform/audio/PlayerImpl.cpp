/*
 * Plays a file, and the files queued behind it, on a thread of its own. The control methods mostly
 * just store a request under mMutex and wake that thread, which takes the requests between blocks
 * and does the decoding, processing and writing without the lock. A block goes from the decoder
 * through the signal chain, then DoP packing and format conversion where needed, to the output.
 * realize() has to succeed first: it picks the DSD path, opens decoder and output and starts the
 * thread. Near the end of a file the thread opens the queued one ahead of time and joins it on
 * without closing the output.
 */
#include "platform/audio/PlayerImpl.h"

#include "platform/audio/SacdImage.h"
#include "platform/audio/SoundProbe.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"

namespace platform::audio {
namespace {

// The format must hold exactly one %s; a longer result is cut to 1199 characters.
void logf(int priority, const char* format, const std::string& text) {
    char line[1200];
    std::snprintf(line, sizeof line, format, text.c_str());
    logWrite(priority, "audio", line);
}

// The file path a data source names: a plain path or a file:// URI.
std::string pathOf(const std::string& uri) {
    const std::string scheme = "file://";
    return uri.compare(0, scheme.size(), scheme) == 0 ? uri.substr(scheme.size()) : uri;
}

}  // namespace

PlayerImpl::PlayerImpl(Player* owner, DataSource source)
    : mOwner(owner), mSource(std::move(source)), mCodec(!isBoard()) {}

// Both flags are set under the mutex so the thread cannot miss them between testing its condition
// and going to sleep. mAbortWrite ends a blocking write, and the join comes before the output is
// touched, as the thread uses it until it returns.
PlayerImpl::~PlayerImpl() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
        mAbortWrite = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
    if (mOutput) mOutput->drop();
}

// Only the low 8 bits of the mode choose the path. Modes not listed here get DSD sources decoded
// to PCM.
PlayerImpl::DsdPath PlayerImpl::dsdPathForMode() const {
    const int path = mOutputMode & 0xFF;
    if (path == OUTPUT_MODE_SPDIF || path == OUTPUT_MODE_USB) return DsdPath::Dop;
    if (path == OUTPUT_MODE_CODEC_DSD) return DsdPath::Native;
    return DsdPath::Pcm;
}

// Disc images hold several tracks, so mTrack decides which one is opened; switchTrack() sets it
// before calling here. Other files go to the general decoder, and both kinds give raw DSD only
// when the path is DoP or native.
int PlayerImpl::openDecoder(const std::string& path, DsdPath dsdPath, std::unique_ptr<Decoder>* out) {
    int result = AUDIO_SUCCESS;
    if (SacdImage::looksLikeImage(path)) {
        *out = openSacdDecoder(path, mTrack, dsdPath != DsdPath::Pcm, &result);
        return result;
    }
    DecoderOptions options;
    options.rawDsd = dsdPath != DsdPath::Pcm;
    *out = platform::audio::openDecoder(path, options, &result);
    return result;
}

// With DoP the output sees a PCM format although the decoder delivers DSD. attach() and the
// gapless hand-over compare this format, not the decoder's own.
AudioFormat PlayerImpl::wantedFormatFor(const Decoder& decoder) const {
    const AudioFormat& f = decoder.format();
    if (f.isDsd() && mDsdPath == DsdPath::Dop) return DopEncoder::pcmFormatFor(f);
    return f;
}

// Fits the output, converter and chain to a decoder. The decoder is passed by reference because it
// is replaced by a PCM one when the output will not carry its DSD. With keepOutputIfSame and an
// unchanged format nothing is reopened or reset, so audio still held in the pipeline runs on into
// the new file.
int PlayerImpl::attach(const std::string& path, std::unique_ptr<Decoder>& decoder, bool keepOutputIfSame) {
    AudioFormat wanted = wantedFormatFor(*decoder);
    if (keepOutputIfSame && mOutput && wanted == mWanted) return AUDIO_SUCCESS;

    if (!mOutput) {
        // The mode, interface and buffer length are read only when the output is created; later
        // files reuse the same output object.
        OutputRequest request{mOutputMode, mOutputInterface, mEngineOption > 0 ? mEngineOption : 0};
        mOutput = makeOutput(outputConfig(), request);
        if (!mOutput) return AUDIO_RESOURCE_ERROR;
    }
    AudioFormat actual;
    int r = mOutput->open(wanted, &actual);
    const bool dsdSource = decoder->format().isDsd();
    // For DSD any difference in format counts as a refusal, since a converter would destroy the
    // bit stream.
    const bool carriedExactly = r == AUDIO_SUCCESS && actual == wanted;
    if (dsdSource && !carriedExactly && r != AUDIO_RESOURCE_ERROR) {
        // Neither native DSD nor DoP can be converted on the way: decode to PCM instead.
        logf(LOG_PRIO_INFO, "audio: output takes no DSD here, converting %s to PCM", path);
        std::unique_ptr<Decoder> pcm;
        r = openDecoder(path, DsdPath::Pcm, &pcm);
        if (r != AUDIO_SUCCESS) return r;
        decoder = std::move(pcm);
        wanted = decoder->format();
        r = mOutput->open(wanted, &actual);
    }
    if (r != AUDIO_SUCCESS) return r;
    mWanted = wanted;
    mActual = actual;
    // A closed converter means that blocks go to the output as they are; writeDecoded() and
    // flushPipeline() test for this.
    mConverter.close();
    if (actual != wanted) {
        r = mConverter.open(wanted, actual);
        if (r != AUDIO_SUCCESS) return r;
    }
    mDop.reset();
    // The chain runs before DoP packing, so it is set up with the decoder's format and not with
    // the wanted one.
    mChain.configure(decoder->format());
    mChain.reset();
    return AUDIO_SUCCESS;
}

void PlayerImpl::refreshStreamInfo() {
    // Caller holds mMutex.
    StreamInfo info;
    if (mDecoder) {
        const AudioFormat& f = mDecoder->format();
        const DecoderInfo& d = mDecoder->info();
        info.channels = f.channels;
        info.dsdRate = d.dsd ? d.sourceRate : 0;
        // A DSD source shows a sample rate of 0 while its bits pass through raw, and the PCM rate
        // once it is decoded. dsdRate is filled in both cases.
        info.sampleRate = d.dsd ? (f.isDsd() ? 0 : f.rate) : f.rate;
        info.bitsPerSample = d.bitsPerSample;
        info.bitRateKbps = d.bitRateKbps;
        info.outputRate = mActual.rate;
        // Length and rate are replaced together under the lock, so getDuration() never divides one
        // file's frames by another file's rate.
        mTotalFrames = mDecoder->totalFrames();
        mRate = f.rate;
    }
    mInfo = info;
}

// The mutex is held throughout, and the thread is started last, when everything it uses is in
// place. It starts paused, so no audio flows until setPlayState() asks for it.
int PlayerImpl::realize() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
    std::string path = pathOf(mSource.uri);
    if (path.empty()) return AUDIO_PARAMETER_INVALID;
    mDsdPath = dsdPathForMode();
    int r = openDecoder(path, mDsdPath, &mDecoder);
    if (r != AUDIO_SUCCESS) return r;
    r = attach(path, mDecoder, false);
    if (r != AUDIO_SUCCESS) {
        logf(LOG_PRIO_ERROR, "audio: no output for %s", path);
        // Clearing both lets a later realize() begin again, with an output made from the settings
        // of that time.
        mDecoder.reset();
        mOutput.reset();
        return r;
    }
    mCurrentPath = path;
    refreshStreamInfo();
    mRealized = true;
    mState = PLAYSTATE_PAUSED;
    if (mStatus) *mStatus = mState;
    mThread = std::thread([this] { run(); });
    return AUDIO_SUCCESS;
}

int PlayerImpl::setPlayState(int state) {
    if (state != PLAYSTATE_STOPPED && state != PLAYSTATE_PAUSED && state != PLAYSTATE_PLAYING)
        return AUDIO_PARAMETER_INVALID;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
        // The state stays PLAYING after a file has ended, so asking for PLAYING again does nothing
        // then. A seek, or a stop followed by a play, starts it again.
        if (state == mState) return AUDIO_SUCCESS;
        if (state == PLAYSTATE_STOPPED) {
            // Stopping rewinds: the next play starts from the top.
            mRestartFromTop = true;
            // Pausing does not raise this flag, so the block being written still goes out whole.
            mAbortWrite = true;
        } else if (state == PLAYSTATE_PLAYING && mState == PLAYSTATE_STOPPED && mRestartFromTop) {
            // The rewind is an ordinary seek to 0: it also clears mEnded and reports
            // PLAYEVENT_HEADATNEWPOS. A setPosition() made while stopped clears mRestartFromTop,
            // so that position is kept.
            mSeekPending = true;
            mSeekMs = 0;
            mRestartFromTop = false;
        }
        mState = state;
        if (mStatus) *mStatus = state;
    }
    mWake.notify_all();
    return AUDIO_SUCCESS;
}

int PlayerImpl::getPlayState(int* state) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!state) return AUDIO_PARAMETER_INVALID;
    *state = mRealized ? mState : PLAYSTATE_STOPPED;
    return AUDIO_SUCCESS;
}

// Gives -1 when the decoder does not know its length. Otherwise 441000 frames at 44100 give 10000
// ms, with fractions cut off.
int PlayerImpl::getDuration(int64_t* msec) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!msec) return AUDIO_PARAMETER_INVALID;
    if (!mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
    *msec = mTotalFrames >= 0 && mRate > 0 ? mTotalFrames * 1000 / mRate : -1;
    return AUDIO_SUCCESS;
}

// Counts the frames handed on to the output, without taking off its delay as publishPosition()
// does.
int PlayerImpl::getPosition(int64_t* msec) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!msec) return AUDIO_PARAMETER_INVALID;
    *msec = mRate > 0 ? mFramesDone.load() * 1000 / mRate : 0;
    return AUDIO_SUCCESS;
}

// Only records the target; the thread does the seek, in any play state. Several calls before it
// gets there collapse into the last one, and negative positions count as 0.
int PlayerImpl::setPosition(int64_t msec, int mode) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
        mSeekPending = true;
        mSeekMs = msec < 0 ? 0 : msec;
        mRestartFromTop = false;
        mAbortWrite = true;
    }
    mWake.notify_all();
    return AUDIO_SUCCESS;
}

int PlayerImpl::registerCallback(PlayCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCallback = callback;
    mCallbackContext = context;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setCallbackEventsMask(uint32_t mask) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEventMask = mask;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setPlayerLevel(int level) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (level > 0) return AUDIO_PARAMETER_INVALID;
    mLevel = level;
    // The chain belongs to the engine thread, which works on it without the lock. The new values
    // are therefore only marked here and applied by run() before its next block.
    mChainDirty = true;
    return AUDIO_SUCCESS;
}

int PlayerImpl::getPlayerLevel(int* level) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!level) return AUDIO_PARAMETER_INVALID;
    *level = mLevel;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setPrivateBlock(void* block, size_t size) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPrivate = size > 0 ? block : nullptr;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setEqEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEqEnabled = enabled;
    mChainDirty = true;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setEqBand(int band, int level) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Both checks come before the store, so a refused call leaves the gains as they were and a
    // negative band never turns into a huge index.
    if (band < 0 || band >= Equalizer::kBands) return AUDIO_PARAMETER_INVALID;
    if (level < Equalizer::kMinGain || level > Equalizer::kMaxGain) return AUDIO_PARAMETER_INVALID;
    mEqGains[static_cast<size_t>(band)] = level;
    mChainDirty = true;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setEngineOption(int option) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (option < 0) return AUDIO_PARAMETER_INVALID;
    mEngineOption = option;  // output buffer length in ms, taken at realize
    return AUDIO_SUCCESS;
}

int PlayerImpl::setGaplessTime(int msec) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // At 0 no queued file is opened or joined on, since run() acts on the queue only for
        // values above 0.
        mGaplessMs = msec < 0 ? 0 : msec;
    }
    // A file queued after the end waits for this to go on.
    mWake.notify_all();
    return AUDIO_SUCCESS;
}

int PlayerImpl::setOutputInterface(int value) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (value != OUTPUT_INTERFACE_DEFAULT && value != OUTPUT_INTERFACE_ALTERNATE)
        return AUDIO_PARAMETER_INVALID;
    // Takes effect when attach() creates the output, so it has to be set before realize().
    mOutputInterface = value;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setOutputMode(int mode) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRealized) return AUDIO_PRECONDITIONS_VIOLATED;  // the path is chosen at realize
    mOutputMode = mode;
    return AUDIO_SUCCESS;
}

// The block is written to directly by this call, realize() and setPlayState(), so it must stay
// valid for as long as it is set.
int PlayerImpl::setStatusBlock(int32_t* block) {
    std::lock_guard<std::mutex> lock(mMutex);
    mStatus = block;
    if (mStatus) *mStatus = 0;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setPositionWord(std::atomic<int32_t>* word) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPositionWord = word;
    return AUDIO_SUCCESS;
}

int PlayerImpl::setNextFileForGapless(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return AUDIO_CONTENT_NOT_FOUND;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
        mNextPath = path;
    }
    mWake.notify_all();
    return AUDIO_SUCCESS;
}

// Succeeds once per hand-over, and only for the file now playing, because success clears
// mSwitched.
int PlayerImpl::confirmGaplessFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRealized || !mSwitched || path != mCurrentPath) return AUDIO_PRECONDITIONS_VIOLATED;
    mSwitched = false;
    return AUDIO_SUCCESS;
}

int PlayerImpl::getStreamInfo(StreamInfo* info) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!info) return AUDIO_PARAMETER_INVALID;
    if (!mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
    *info = mInfo;
    return AUDIO_SUCCESS;
}

// Must not be called from the play callback: that runs on the engine thread, which would then wait
// for itself until the five seconds are over. After a timeout the request is not withdrawn and may
// still be carried out.
int PlayerImpl::selectTrack(int track, int flag) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mRealized) return AUDIO_PRECONDITIONS_VIOLATED;
    if (track < 0 || !SacdImage::looksLikeImage(mCurrentPath)) return AUDIO_PARAMETER_INVALID;
    // The engine thread owns the decoder: hand it the change and wait.
    mTrackRequest = track;
    // A negative value marks the result as pending. The wait below releases the mutex, which lets
    // the thread pick up the request.
    mTrackResult = -1;
    mAbortWrite = true;
    mWake.notify_all();
    mTrackDone.wait_for(lock, std::chrono::seconds(5), [this] { return mTrackResult >= 0; });
    return mTrackResult >= 0 ? mTrackResult : AUDIO_IO_ERROR;
}

// Copies the callback under the lock and calls it without, so that it can call back into the
// player; mMutex is not recursive. The caller must not hold the mutex either.
void PlayerImpl::deliver(uint32_t event) {
    PlayCallback callback;
    void* context;
    uint32_t mask;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        callback = mCallback;
        context = mCallbackContext;
        mask = mEventMask;
    }
    if (!callback) return;
    // The gapless event is delivered whatever the mask says; the others need their bit set.
    if (event != PLAYEVENT_GAPLESS_HEADATEND && !(mask & event)) return;
    callback(mOwner, context, event);
}

void PlayerImpl::publishPosition() {
    int64_t frames = mFramesDone.load();
    int64_t delay = mOutput ? mOutput->delayFrames() : 0;
    // The delay comes in output frames and is brought to the decoder's rate first. At 96000 out
    // and 48000 in, 9600 frames of delay become 4800, so 48000 frames done are published as 900
    // ms.
    if (delay > 0 && mActual.rate > 0 && mActual.rate != mRate) delay = delay * mRate / mActual.rate;
    frames -= delay;
    // Just after a seek or a new file the delay can be larger than the frames counted so far.
    if (frames < 0) frames = 0;
    int64_t ms = mRate > 0 ? frames * 1000 / mRate : 0;
    if (mPositionWord) mPositionWord->store(static_cast<int32_t>(ms));
}

bool PlayerImpl::writeToOutput(const AudioBuffer& block) {
    if (block.frames == 0) return true;
    // The smaller size keeps the probe inside both the buffer and the frames in use.
    noteBlockForSoundProbe(block.data.data(),
                           std::min(block.data.size(), block.frames * block.format.bytesPerFrame()));
    int r = mOutput->write(block, mAbortWrite);
    if (r != AUDIO_SUCCESS) {
        logf(LOG_PRIO_ERROR, "audio: output failed while playing %s", mCurrentPath);
        return false;
    }
    return true;
}

// Each stage leaves its result in its own buffer and moves `out` to it, so stages that are not
// needed cost no copy. The chain works in the block itself.
bool PlayerImpl::writeDecoded(AudioBuffer& block) {
    mChain.process(block);
    const AudioBuffer* out = &block;
    // After a fallback to PCM mDsdPath is still Dop, so the block's own format has to be tested as
    // well.
    if (block.format.isDsd() && mDsdPath == DsdPath::Dop) {
        mDop.encode(block, mDopBlock);
        out = &mDopBlock;
    }
    if (mConverter.isOpen()) {
        if (mConverter.convert(*out, mConverted) != AUDIO_SUCCESS) return false;
        out = &mConverted;
    }
    return writeToOutput(*out);
}

void PlayerImpl::flushPipeline() {
    // The limiter's look-ahead first, through the rest of the chain.
    mChain.flush(mFlushed);
    if (mFlushed.frames > 0) {
        const AudioBuffer* out = &mFlushed;
        if (mConverter.isOpen() && mConverter.convert(mFlushed, mConverted) == AUDIO_SUCCESS)
            out = &mConverted;
        writeToOutput(*out);
    }
    // The converter's tail comes last, because the chain's tail has just gone through it. The
    // other order would put the samples out of sequence.
    if (mConverter.isOpen() && mConverter.flush(mConverted) == AUDIO_SUCCESS) writeToOutput(mConverted);
}

// Runs on the engine thread without the mutex. The new decoder is opened before anything is
// dropped, so when that fails the old track number is restored and playback goes on.
int PlayerImpl::switchTrack(int track) {
    std::unique_ptr<Decoder> decoder;
    int previous = mTrack;
    mTrack = track;
    int r = openDecoder(mCurrentPath, mDsdPath, &decoder);
    if (r != AUDIO_SUCCESS) {
        mTrack = previous;
        return r;
    }
    mOutput->drop();
    r = attach(mCurrentPath, decoder, true);
    if (r != AUDIO_SUCCESS) return r;
    mDecoder = std::move(decoder);
    // attach() returns early when the format is unchanged, so the old track's samples have to be
    // cleared from the chain here.
    mChain.reset();
    mDop.reset();
    mFramesDone = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = false;
        refreshStreamInfo();
    }
    publishPosition();
    return AUDIO_SUCCESS;
}

// Each pass takes the pending requests under the lock, then does one piece of work without it: a
// track change, a seek, a hand-over or a single block. Requests are thus noticed between blocks,
// and a blocking write is cut short by mAbortWrite.
void PlayerImpl::run() {
    pthread_setname_np(pthread_self(), "audio-player");
    for (;;) {
        bool seek = false;
        int64_t seekMs = 0;
        int gaplessMs = 0;
        std::string nextPath;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // A file queued after the end was already reached (a fast
            // output can finish a short file before the list queues the
            // next) still continues, as a late hand-over.
            mWake.wait(lock, [this] {
                // Seeks and track changes wake the thread even when paused or stopped; decoding
                // needs PLAYING and a file that has not ended.
                return mQuit || mSeekPending || mTrackRequest >= 0 ||
                       (mState == PLAYSTATE_PLAYING && (!mEnded || (!mNextPath.empty() && mGaplessMs > 0)));
            });
            if (mQuit) return;
            if (mTrackRequest >= 0) {
                const int track = mTrackRequest;
                mTrackRequest = -1;
                // switchTrack() takes the mutex itself, so holding it here would deadlock.
                lock.unlock();
                const int result = switchTrack(track);
                lock.lock();
                mTrackResult = result;
                mTrackDone.notify_all();
                continue;
            }
            if (mState == PLAYSTATE_STOPPED && mOutput) mOutput->drop();
            seek = mSeekPending;
            seekMs = mSeekMs;
            // The request is copied and cleared, and the abort flag lowered, under one lock. A
            // seek that arrives later raises both again and is served on the next pass.
            mSeekPending = false;
            mAbortWrite = false;
            if (mChainDirty) {
                mChain.setEq(mEqEnabled, mEqGains);
                mChain.setLevel(mLevel);
                mChainDirty = false;
            }
            gaplessMs = mGaplessMs;
            nextPath = mNextPath;
        }

        if (seek) {
            // 1500 ms at 44100 is frame 66150.
            int64_t frame = mRate > 0 ? seekMs * mRate / 1000 : 0;
            mOutput->drop();
            mDecoder->seekFrame(frame);
            mChain.reset();
            mDop.reset();
            // Opening it again with the same formats starts the converter afresh after the jump.
            if (mConverter.isOpen()) mConverter.open(mConverter.from(), mConverter.to());
            mFramesDone = frame;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mEnded = false;
            }
            publishPosition();
            deliver(PLAYEVENT_HEADATNEWPOS);
            continue;
        }
        bool lateHandOver = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The lock was released since the wait, so the state may have changed, and a seek or
            // track change also gets here while not playing.
            if (mState != PLAYSTATE_PLAYING) continue;
            if (mEnded) {
                if (mNextPath.empty() || mGaplessMs <= 0) continue;
                lateHandOver = true;
            }
        }
        if (lateHandOver) {
            std::unique_ptr<Decoder> next;
            if (openDecoder(nextPath, mDsdPath, &next) != AUDIO_SUCCESS ||
                attach(nextPath, next, true) != AUDIO_SUCCESS) {
                logf(LOG_PRIO_WARN, "audio: cannot continue with queued file %s", nextPath);
                std::lock_guard<std::mutex> lock(mMutex);
                // Without this the wait condition would stay true and the loop would retry the
                // same file without rest. A different file queued in the meantime is kept.
                if (mNextPath == nextPath) mNextPath.clear();
                continue;
            }
            mDecoder = std::move(next);
            mFramesDone = 0;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mCurrentPath = nextPath;
                if (mNextPath == nextPath) mNextPath.clear();
                mSwitched = true;
                mEnded = false;
                refreshStreamInfo();
            }
            publishPosition();
            // The end of the previous file was reported when it came.
            deliver(PLAYEVENT_GAPLESS_HEADATEND);
            continue;
        }

        // Open the queued file once the end is within the gapless time, so
        // the hand-over costs no time at the join.
        if (!nextPath.empty() && gaplessMs > 0 && (nextPath != mNextDecoderPath || !mNextDecoder)) {
            // An unknown length counts as nothing remaining, so the queued file is opened at once.
            // With 441000 frames in all, 396900 done and a rate of 44100, 1000 ms remain.
            int64_t remainingMs =
                mTotalFrames >= 0 && mRate > 0 ? (mTotalFrames - mFramesDone) * 1000 / mRate : 0;
            // A file that failed to open is not tried again with every block; queueing another
            // path lifts this.
            if (remainingMs <= gaplessMs && !(mNextFailed && nextPath == mNextDecoderPath)) {
                mNextDecoder.reset();
                mNextDecoderPath = nextPath;
                mNextFailed = openDecoder(nextPath, mDsdPath, &mNextDecoder) != AUDIO_SUCCESS;
                if (mNextFailed) logf(LOG_PRIO_WARN, "audio: cannot open queued file %s", nextPath);
            }
        }

        mCodec.poll();
        mChain.setCodec(mCodec.poll());
        int r = mDecoder->read(mBlock);
        if (r > 0) {
            // Taken before processing, which changes the block in place. The position counts
            // decoder frames, whatever the chain holds back or the converter makes of them.
            const int64_t decodedFrames = static_cast<int64_t>(mBlock.frames);
            if (!writeDecoded(mBlock)) {
                // The output is gone: end this file as if it had played out.
                std::lock_guard<std::mutex> lock(mMutex);
                // This also rules out the hand-over below, so the code goes straight on to the
                // normal end.
                mEnded = true;
            } else {
                mFramesDone += decodedFrames;
                publishPosition();
                continue;
            }
        }
        if (r < 0) logf(LOG_PRIO_WARN, "audio: decoding stopped early in %s", mCurrentPath);

        // End of this file: carry on with the queued one, or stop at the end.
        bool handOver = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // If another file was queued after this decoder was opened, the paths differ and it is
            // not used. The new file is then picked up by the late hand-over, after the end has
            // been reported.
            handOver = !mEnded && mGaplessMs > 0 && mNextDecoder && mNextDecoderPath == mNextPath;
        }
        if (handOver) {
            std::unique_ptr<Decoder> next = std::move(mNextDecoder);
            const bool sameFormat = wantedFormatFor(*next) == mWanted;
            // Must come before attach(), which reopens the output and resets the chain. With the
            // same format nothing is flushed, and the tail comes out together with the next file's
            // first blocks.
            if (!sameFormat) flushPipeline();
            if (attach(mNextDecoderPath, next, true) == AUDIO_SUCCESS) {
                mDecoder = std::move(next);
                mFramesDone = 0;
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mCurrentPath = mNextDecoderPath;
                    mNextPath.clear();
                    mSwitched = true;
                    refreshStreamInfo();
                }
                mNextDecoderPath.clear();
                publishPosition();
                // The list advances on the end of every file; the screens
                // refresh on the gapless event that follows.
                deliver(PLAYEVENT_HEADATEND);
                deliver(PLAYEVENT_GAPLESS_HEADATEND);
                continue;
            }
            logf(LOG_PRIO_WARN, "audio: gapless hand-over to %s failed", mNextDecoderPath);
        }
        // Also reached after a failed hand-over. Flushing comes before draining, so that the last
        // held-back samples are played too, and the end is reported only after both.
        flushPipeline();
        mOutput->drain();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // From here the thread sleeps until a seek, a track change or a queued file gives it
            // work.
            mEnded = true;
        }
        publishPosition();
        deliver(PLAYEVENT_HEADATEND);
    }
}

}  // namespace platform::audio
