// The WAV capture: one file for the whole session, shared by every player,
// so that track changes and gapless hand-overs land in one continuous file.
// Its format is fixed by the first stream written; later streams are
// converted to it by the player.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/audio/Output.h"
#include "platform/os/LogSink.h"

namespace platform::audio {
namespace {

// The mutex guards all the other fields, since several outputs may append to the same file. A
// non-null file means a capture is in progress, and frames counts what all outputs have added to
// it.
struct Capture {
    std::mutex mutex;
    FILE* file = nullptr;
    std::string path;
    AudioFormat format;
    int bytesPerSample = 0;
    int64_t frames = 0;
};

Capture& capture() {
    static Capture c;
    return c;
}

// Stored byte by byte, low byte first, so the header is little-endian on any host.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Writes (or rewrites) the 44-byte header for the frames so far.
void writeHeader(Capture& c) {
    uint8_t h[44];
    const uint32_t blockAlign = static_cast<uint32_t>(c.bytesPerSample * c.format.channels);
    const uint64_t dataBytes64 = static_cast<uint64_t>(c.frames) * blockAlign;
    // The size fields hold 32 bits. The cap keeps 36 + dataBytes from wrapping; a longer capture
    // keeps growing, but its header stays at the cap.
    const uint32_t dataBytes =
        dataBytes64 > 0xFFFFFFF0u - 36 ? 0xFFFFFFF0u - 36 : static_cast<uint32_t>(dataBytes64);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    // WAV format tag 3 is IEEE float, 1 is integer PCM.
    put16(h + 20, c.format.sample == SampleFormat::F32 ? 3 : 1);
    put16(h + 22, static_cast<uint32_t>(c.format.channels));
    put32(h + 24, static_cast<uint32_t>(c.format.rate));
    // Bytes per second: 44100 Hz 16-bit stereo gives 44100 * 4 = 176400.
    put32(h + 28, static_cast<uint32_t>(c.format.rate) * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, static_cast<uint32_t>(c.bytesPerSample * 8));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    long here = std::ftell(c.file);
    std::fseek(c.file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, c.file);
    // Back to the end of the samples, or the next write would overwrite the start of the audio. In
    // a new file the position is already 44, where the samples begin.
    if (here > 44) std::fseek(c.file, here, SEEK_SET);
    std::fflush(c.file);
}

// The caller must hold the mutex. The format and sample size are left in place, so captureInfo()
// still reports them after closing.
void closeLocked(Capture& c) {
    if (!c.file) return;
    writeHeader(c);
    std::fclose(c.file);
    c.file = nullptr;
    c.path.clear();
    c.frames = 0;
}

class WavOutput final : public Output {
  public:
    WavOutput(std::string path, bool paced) : mPath(std::move(path)), mPaced(paced) {}
    // Brings the header up to date but leaves the file open, so the next output can continue the
    // same capture.
    ~WavOutput() override {
        Capture& c = capture();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.file) writeHeader(c);
    }

    int open(const AudioFormat& wanted, AudioFormat* actual) override {
        Capture& c = capture();
        std::lock_guard<std::mutex> lock(c.mutex);
        // A different path ends the running capture. With the same path this output joins it, and
        // the caller gets the capture's format in *actual instead of the one it wanted.
        if (c.file && c.path != mPath) closeLocked(c);
        if (!c.file) {
            AudioFormat format = wanted;
            if (format.isDsd()) return AUDIO_CONTENT_UNSUPPORTED;  // the player converts DSD first
            c.file = std::fopen(mPath.c_str(), "wb");
            if (!c.file) {
                std::string line = "audio: cannot create WAV capture " + mPath;
                logWrite(LOG_PRIO_ERROR, "audio", line.c_str());
                return AUDIO_RESOURCE_ERROR;
            }
            c.path = mPath;
            c.format = format;
            // Integer samples of up to 24 bits that are not S16 are packed into 3 bytes; wider
            // ones take 4.
            c.bytesPerSample = format.sample == SampleFormat::S16   ? 2
                               : format.sample == SampleFormat::F32 ? 4
                               : format.bits <= 24                  ? 3
                                                                    : 4;
            c.frames = 0;
            writeHeader(c);
        }
        *actual = c.format;
        mFormat = c.format;
        mPacer.reset();
        return AUDIO_SUCCESS;
    }

    int write(const AudioBuffer& buffer, const std::atomic<bool>& abort) override {
        Capture& c = capture();
        // The pacer is called with the mutex released, so other outputs and captureInfo() are not
        // held up meanwhile.
        if (mPaced) {
            int64_t frames;
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                frames = mWritten;
            }
            // On false the block is not written and neither counter moves, yet the caller sees
            // success.
            if (!mPacer.wait(frames, mFormat.rate, abort)) return AUDIO_SUCCESS;
        }
        std::lock_guard<std::mutex> lock(c.mutex);
        // closeCapture() may have run since open(); writes then fail until a new open().
        if (!c.file) return AUDIO_IO_ERROR;
        size_t samples = buffer.frames * static_cast<size_t>(c.format.channels);
        if (c.bytesPerSample == 3) {
            mPacked.resize(samples * 3);
            const int32_t* in = buffer.as<int32_t>();
            for (size_t i = 0; i < samples; ++i) {
                // The sample sits in the upper 24 bits of the word, so the low byte is dropped:
                // 0x12345678 is stored as 56 34 12.
                uint32_t v = static_cast<uint32_t>(in[i]) >> 8;
                mPacked[i * 3] = static_cast<uint8_t>(v);
                mPacked[i * 3 + 1] = static_cast<uint8_t>(v >> 8);
                mPacked[i * 3 + 2] = static_cast<uint8_t>(v >> 16);
            }
            if (std::fwrite(mPacked.data(), 1, mPacked.size(), c.file) != mPacked.size())
                return AUDIO_IO_ERROR;
        } else {
            // These samples are copied unchanged, so the buffer must already be in the capture's
            // format.
            size_t bytes = samples * static_cast<size_t>(c.bytesPerSample);
            if (std::fwrite(buffer.data.data(), 1, bytes, c.file) != bytes) return AUDIO_IO_ERROR;
        }
        // The first counter covers the whole capture and sizes the header; the second covers this
        // output alone and feeds the pacer. A failed write advances neither.
        c.frames += static_cast<int64_t>(buffer.frames);
        mWritten += static_cast<int64_t>(buffer.frames);
        // Paced, the file stands for a sound card: what it has taken shows in
        // its length at once, not a stdio buffer (23 ms of float stereo) later.
        if (mPaced) std::fflush(c.file);
        return AUDIO_SUCCESS;
    }

    void drain() override {
        Capture& c = capture();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.file) writeHeader(c);
    }
    // Blocks already written stay in the file; only the pacing starts over.
    void drop() override { mPacer.reset(); }

  private:
    std::string mPath;
    bool mPaced;
    AudioFormat mFormat;
    Pacer mPacer;
    int64_t mWritten = 0;
    std::vector<uint8_t> mPacked;
};

}  // namespace

std::unique_ptr<Output> makeWavOutput(const std::string& path, bool paced) {
    return std::make_unique<WavOutput>(path, paced);
}

// A snapshot taken under the lock. Once closed, it reports no frames but still the last rate,
// channels and bits.
CaptureInfo captureInfo() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    CaptureInfo info;
    info.open = c.file != nullptr;
    info.framesWritten = c.frames;
    info.sampleRate = c.format.rate;
    info.channels = c.format.channels;
    info.bits = c.bytesPerSample * 8;
    return info;
}

// The next open() starts a new file, and the same path is then truncated.
void closeCapture() {
    Capture& c = capture();
    std::lock_guard<std::mutex> lock(c.mutex);
    closeLocked(c);
}

}  // namespace platform::audio
