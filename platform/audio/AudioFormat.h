#pragma once
// The sample formats that travel between decoders, processing and outputs.
// PCM is interleaved; DSD is interleaved bytes, one byte (eight one-bit
// samples, oldest in the most significant bit) per channel and frame.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::audio {

enum class SampleFormat { S16, S32, F32, DSD_U8 };

struct AudioFormat {
    SampleFormat sample = SampleFormat::S16;
    int rate = 0;  // frames per second (DSD: bytes per channel per second)
    int channels = 0;
    int bits = 16;  // significant bits (24 for 24-bit audio carried in S32)

    bool isDsd() const { return sample == SampleFormat::DSD_U8; }
    int dsdBitRate() const { return isDsd() ? rate * 8 : 0; }
    size_t bytesPerSample() const {
        switch (sample) {
            case SampleFormat::S16:
                return 2;
            case SampleFormat::S32:
                return 4;
            case SampleFormat::F32:
                return 4;
            case SampleFormat::DSD_U8:
                return 1;
        }
        return 0;
    }
    size_t bytesPerFrame() const { return bytesPerSample() * static_cast<size_t>(channels); }
    bool operator==(const AudioFormat& o) const {
        return sample == o.sample && rate == o.rate && channels == o.channels && bits == o.bits;
    }
    bool operator!=(const AudioFormat& o) const { return !(*this == o); }
};

struct AudioBuffer {
    AudioFormat format;
    std::vector<uint8_t> data;
    size_t frames = 0;

    void resize(size_t frameCount) {
        frames = frameCount;
        data.resize(frameCount * format.bytesPerFrame());
    }
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(data.data());
    }
    template <typename T>
    const T* as() const {
        return reinterpret_cast<const T*>(data.data());
    }
};

}  // namespace platform::audio
