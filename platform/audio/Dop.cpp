/*
 * Packs pairs of DSD bytes into marked 32-bit PCM words, halving the frame count. The marker phase
 * and an unpaired frame carry over between encode() calls, so a stream's blocks must arrive in
 * order, with reset() before an unrelated stream.
 */
#include "platform/audio/Dop.h"

namespace platform::audio {

void DopEncoder::reset() {
    mMarkerFlip = false;
    mHavePending = false;
}

void DopEncoder::encode(const AudioBuffer& dsd, AudioBuffer& pcm) {
    const int channels = dsd.format.channels;
    pcm.format = pcmFormatFor(dsd.format);
    size_t inFrames = dsd.frames;
    const uint8_t* in = dsd.as<uint8_t>();
    size_t total = inFrames + (mHavePending ? 1 : 0);
    size_t outFrames = total / 2;
    pcm.resize(outFrames);
    int32_t* out = pcm.as<int32_t>();
    size_t next = 0;  // index of the next unread input frame
    // Joins the pending frame and the new block into one sequence: with a frame pending, logical 0
    // is mPending and logical 1 is the block's first frame.
    auto byteAt = [&](size_t logical, int c) -> uint8_t {
        if (mHavePending) {
            if (logical == 0) return mPending[c];
            return in[(logical - 1) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        }
        return in[logical * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    };
    for (size_t f = 0; f < outFrames; ++f) {
        const uint32_t marker = mMarkerFlip ? 0xFAu : 0x05u;
        mMarkerFlip = !mMarkerFlip;
        for (int c = 0; c < channels; ++c) {
            uint32_t first = byteAt(2 * f, c);
            uint32_t second = byteAt(2 * f + 1, c);
            // Bytes 0x69 and 0x96 under marker 0x05 give 0x05699600.
            out[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int32_t>(marker << 24 | first << 16 | second << 8);
        }
    }
    next = 2 * outFrames;
    if (total > next) {
        // byteAt still depends on the old mHavePending here, so the flag changes only after the
        // copy.
        for (int c = 0; c < channels && c < 16; ++c) mPending[c] = byteAt(next, c);
        mHavePending = true;
    } else {
        mHavePending = false;
    }
}

}  // namespace platform::audio
