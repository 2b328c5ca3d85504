// Plays on an ALSA device. The device is opened non-blocking so that a busy
// or missing card fails at once, and every write waits with a timeout so a
// wedged card ends the track instead of hanging the engine.
#include <alsa/asoundlib.h>

#include <time.h>

#include <cstring>
#include <string>

#include "platform/audio/Output.h"
#include "platform/os/LogSink.h"

namespace platform::audio {
namespace {

// One wait lasts at most this long, which also bounds how late write() notices an abort. The stall
// limit equals 30 timed-out waits without a frame accepted in between.
constexpr int kWaitSliceMs = 100;
constexpr int kStallLimitMs = 3000;

// err is a negative ALSA or errno code, the form snd_strerror expects.
void logAlsa(const char* what, const std::string& device, int err) {
    std::string line = std::string("audio: ALSA ") + what + " " + device + ": " + snd_strerror(err);
    logWrite(LOG_PRIO_ERROR, "audio", line.c_str());
}

snd_pcm_format_t alsaFormat(const AudioFormat& f) {
    switch (f.sample) {
        case SampleFormat::S16:
            return SND_PCM_FORMAT_S16_LE;
        case SampleFormat::S32:
            return SND_PCM_FORMAT_S32_LE;
        case SampleFormat::F32:
            return SND_PCM_FORMAT_FLOAT_LE;
        case SampleFormat::DSD_U8:
            return SND_PCM_FORMAT_DSD_U8;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

// A null mPcm means closed, and the public methods test for it. While open, the device is kept in
// a state that accepts writes: configure() prepares it, and drain() and drop() prepare it again
// after stopping.
class AlsaOutput final : public Output {
  public:
    AlsaOutput(std::string device, int bufferMs)
        : mDevice(std::move(device)), mBufferMs(bufferMs > 0 ? bufferMs : 200) {}
    // Drops instead of draining, so destruction discards queued sound and does not wait for it.
    ~AlsaOutput() override {
        if (mPcm) {
            snd_pcm_drop(mPcm);
            snd_pcm_close(mPcm);
        }
    }

    int open(const AudioFormat& wanted, AudioFormat* actual) override {
        // On a reopen the queued end of the previous track is played out first. The old handle is
        // closed before the new open, because a card that allows one user would otherwise report
        // itself busy.
        if (mPcm) {
            drain();
            snd_pcm_close(mPcm);
            mPcm = nullptr;
        }
        int err = snd_pcm_open(&mPcm, mDevice.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0) {
            logAlsa(err == -EBUSY ? "device busy" : "cannot open device", mDevice, err);
            mPcm = nullptr;
            return AUDIO_RESOURCE_ERROR;
        }
        // Candidates in order of preference: the source's own format, then
        // wider or narrower PCM the card may take (converted by the player).
        AudioFormat tries[4];
        int count = 0;
        tries[count++] = wanted;
        if (wanted.isDsd()) {
            // DSD the card cannot take natively is converted to PCM upstream.
        } else {
            // An F32 source is tried as F32, S32, S16, and an S16 source as S16, S32. The channel
            // count stays as wanted in each attempt.
            if (wanted.sample != SampleFormat::S32)
                tries[count++] = AudioFormat{SampleFormat::S32, wanted.rate, wanted.channels, 32};
            if (wanted.sample != SampleFormat::S16)
                tries[count++] = AudioFormat{SampleFormat::S16, wanted.rate, wanted.channels, 16};
        }
        for (int i = 0; i < count; ++i) {
            AudioFormat got;
            if (configure(tries[i], &got) == 0) {
                *actual = got;
                // write() takes its frame size from mFormat, so it must be the format the card
                // accepted, which the caller learns through actual.
                mFormat = got;
                return AUDIO_SUCCESS;
            }
        }
        logAlsa("no usable format on", mDevice, -EINVAL);
        snd_pcm_close(mPcm);
        mPcm = nullptr;
        // The separate code for DSD lets the caller tell a card that refuses the format from one
        // that cannot be used.
        return wanted.isDsd() ? AUDIO_CONTENT_UNSUPPORTED : AUDIO_RESOURCE_ERROR;
    }

    // The buffer must hold frames in the format open() reported. An abort also returns
    // AUDIO_SUCCESS, with the rest of the buffer unwritten.
    int write(const AudioBuffer& buffer, const std::atomic<bool>& abort) override {
        if (!mPcm) return AUDIO_IO_ERROR;
        const uint8_t* p = buffer.data.data();
        snd_pcm_uframes_t left = buffer.frames;
        const size_t frameBytes = mFormat.bytesPerFrame();
        int stalledMs = 0;
        while (left > 0 && !abort.load()) {
            snd_pcm_sframes_t n = snd_pcm_writei(mPcm, p, left);
            // The ring buffer is full, which is normal in non-blocking mode.
            if (n == -EAGAIN) {
                int ready = snd_pcm_wait(mPcm, kWaitSliceMs);
                if (ready == 0) {
                    stalledMs += kWaitSliceMs;
                    if (stalledMs >= kStallLimitMs) {
                        logAlsa("device stalled", mDevice, -ETIMEDOUT);
                        return AUDIO_IO_ERROR;
                    }
                } else if (ready < 0 && snd_pcm_recover(mPcm, ready, 1) < 0) {
                    logAlsa("wait failed on", mDevice, ready);
                    return AUDIO_IO_ERROR;
                }
                continue;
            }
            if (n < 0) {
                // Recovery handles underrun, suspend and interruption. p and left are unchanged,
                // so the same frames are offered again.
                if (snd_pcm_recover(mPcm, static_cast<int>(n), 1) < 0) {
                    logAlsa("write failed on", mDevice, static_cast<int>(n));
                    return AUDIO_IO_ERROR;
                }
                continue;
            }
            stalledMs = 0;
            // A write may take fewer frames than offered. With 4-byte frames, 1024 accepted frames
            // move p by 4096 bytes.
            p += static_cast<size_t>(n) * frameBytes;
            left -= static_cast<snd_pcm_uframes_t>(n);
        }
        return AUDIO_SUCCESS;
    }

    void drain() override {
        if (!mPcm) return;
        // Poll rather than block in snd_pcm_drain, bounded, so a card that
        // stopped taking frames cannot keep the engine here.
        if (snd_pcm_state(mPcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(mPcm);
        // With a 200 ms buffer the limit is 1400, which is 280 rounds.
        for (int waited = 0; waited < mBufferMs * 2 + 1000; waited += 5) {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_state(mPcm) != SND_PCM_STATE_RUNNING || snd_pcm_delay(mPcm, &delay) < 0 || delay <= 0)
                break;
            // The wait returns at once when the buffer has room, so the sleep after it keeps the
            // loop from spinning.
            snd_pcm_wait(mPcm, 5);
            struct timespec ts {
                0, 5000000
            };
            nanosleep(&ts, nullptr);
        }
        snd_pcm_drop(mPcm);
        snd_pcm_prepare(mPcm);
    }

    void drop() override {
        if (!mPcm) return;
        snd_pcm_drop(mPcm);
        // A dropped stream refuses writes until it is prepared again.
        snd_pcm_prepare(mPcm);
    }

    // Frames written but not yet heard. Errors and negative values count as 0, so callers can
    // subtract the result from a position.
    int64_t delayFrames() override {
        if (!mPcm) return 0;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(mPcm, &delay) < 0 || delay < 0) return 0;
        return delay;
    }

  private:
    // Starts from the card's full range and narrows it step by step, so a failed attempt leaves no
    // restriction behind for the next candidate.
    int configure(const AudioFormat& want, AudioFormat* got) {
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        if (snd_pcm_hw_params_any(mPcm, hw) < 0) return -1;
        if (snd_pcm_hw_params_set_access(mPcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return -1;
        if (snd_pcm_hw_params_set_format(mPcm, hw, alsaFormat(want)) < 0) return -1;
        if (snd_pcm_hw_params_set_channels(mPcm, hw, static_cast<unsigned>(want.channels)) < 0) return -1;
        unsigned rate = static_cast<unsigned>(want.rate);
        if (snd_pcm_hw_params_set_rate_near(mPcm, hw, &rate, nullptr) < 0) return -1;
        // DSD must run at exactly its rate; PCM may be resampled to what the card has.
        if (want.isDsd() && rate != static_cast<unsigned>(want.rate)) return -1;
        // 200 ms become 200000 us, with periods of 50000. Both calls are requests whose failure is
        // tolerated; the first writes back the granted buffer time, from which the period is
        // derived.
        unsigned bufferUs = static_cast<unsigned>(mBufferMs) * 1000;
        snd_pcm_hw_params_set_buffer_time_near(mPcm, hw, &bufferUs, nullptr);
        unsigned periodUs = bufferUs / 4;
        snd_pcm_hw_params_set_period_time_near(mPcm, hw, &periodUs, nullptr);
        int err = snd_pcm_hw_params(mPcm, hw);
        if (err < 0) return -1;
        *got = want;
        // rate holds what the card chose, which for PCM can differ from the wanted rate.
        got->rate = static_cast<int>(rate);
        return 0;
    }

    std::string mDevice;
    int mBufferMs;
    snd_pcm_t* mPcm = nullptr;
    AudioFormat mFormat;
};

}  // namespace

// Nothing is opened here, so a wrong device name shows up at open().
std::unique_ptr<Output> makeAlsaOutput(const std::string& device, int bufferMs) {
    return std::make_unique<AlsaOutput>(device, bufferMs);
}

}  // namespace platform::audio
