/*
 * Judges a recording of the player's output against the source audio, sample by sample. readWav
 * and decodeFile bring captures and tracks into one form, interleaved integers at the scale of
 * their bit depth, so that equal audio means equal numbers. The three checks first find the
 * source's opening in the capture with findExact, then follow both from there: checkJoined for
 * tracks without gaps, checkEqualiser for a processed stretch between untouched ones, checkStopped
 * for playback that breaks off. Each returns a verdict whose text says where and how the audio
 * differed.
 */
#include "tests/app/scenarios/JourneyAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace journey {

// The order matters: gains[b] belongs to kBandCentres[b], both in the prediction and in the
// report.
const std::array<double, 10> kBandCentres = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

namespace {

// Returns false so that a caller can report and leave in one statement; a null error pointer is
// accepted.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Reads a little-endian number of up to four bytes, starting from the highest: 34 12 (hex) gives
// 0x1234. Shorter values are not sign-extended; readWav does that.
uint32_t le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// For example, 22050 frames at 44100 Hz become "22050 frames (0.500 s)".
std::string seconds(size_t frames, int rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%zu frames (%.3f s)", frames, rate > 0 ? double(frames) / rate : 0.0);
    return text;
}

// This and the following deleters let unique_ptr release FFmpeg objects on each early return. The
// FFmpeg functions take the address of a pointer in order to null it, so they get the deleter's
// own copy.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TxFreer {
    void operator()(AVTXContext* t) const { av_tx_uninit(&t); }
};

// Samples can be compared as numbers only when this holds; the checks test it before they compare.
bool sameShape(const Pcm& a, const Pcm& b) {
    return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

// Does no bounds checking: the caller makes sure that both stretches lie inside their samples and
// that the channel counts agree.
bool framesEqual(const Pcm& a, size_t fa, const Pcm& b, size_t fb, size_t frames) {
    const size_t ch = size_t(a.channels);
    return std::memcmp(&a.samples[fa * ch], &b.samples[fb * ch], frames * ch * sizeof(int32_t)) == 0;
}

// Silence means exact zeros, so even dither counts as sound. A frame at or past the end gives
// true, which lets a capture that stops there pass.
bool silentFrom(const Pcm& p, size_t frame) {
    for (size_t i = frame * size_t(p.channels); i < p.samples.size(); ++i)
        if (p.samples[i] != 0) return false;
    return true;
}

// Mono power spectra of a stretch, averaged over Hann-windowed halves-
// overlapping blocks of fftSize frames.
std::vector<double> powerSpectrum(const Pcm& p, size_t start, size_t frames, size_t fftSize) {
    // Bin k stands for the frequency k * rate / fftSize, up to half the rate: 16384 frames give
    // 8193 bins.
    std::vector<double> power(fftSize / 2 + 1, 0.0);
    AVTXContext* raw = nullptr;
    av_tx_fn fft = nullptr;
    const double scale = 1.0;
    // On failure the spectrum stays all zero, which checkEqualiser reports as bands without energy
    // and does not accept.
    if (av_tx_init(&raw, &fft, AV_TX_DOUBLE_RDFT, 0, int(fftSize), &scale, 0) < 0) return power;
    std::unique_ptr<AVTXContext, TxFreer> tx(raw);
    std::vector<double> in(fftSize);
    std::vector<AVComplexDouble> out(fftSize / 2 + 1);
    const size_t ch = size_t(p.channels);
    // Only whole blocks count. 40000 frames with an fftSize of 16384 give three, starting at 0,
    // 8192 and 16384; the next would end at 40960.
    for (size_t at = start; at + fftSize <= start + frames; at += fftSize / 2) {
        for (size_t i = 0; i < fftSize; ++i) {
            double sum = 0;
            for (size_t c = 0; c < ch; ++c) sum += p.samples[(at + i) * ch + c];
            // Dividing by fftSize, not fftSize - 1, makes windows half a block apart add up to
            // exactly 1, so frames inside the stretch weigh the same.
            double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(fftSize));
            in[i] = w * sum / double(ch);
        }
        fft(tx.get(), out.data(), in.data(), sizeof(double));
        // The sums are not divided by the number of blocks; that cancels out because
        // checkEqualiser takes ratios of spectra over equally long stretches.
        for (size_t k = 0; k < out.size(); ++k) power[k] += out[k].re * out[k].re + out[k].im * out[k].im;
    }
    return power;
}

// |H(f)|^2 of one peaking section (the audio cookbook's form, one octave wide).
double peakingPower(double centre, double gainDb, double rate, double f) {
    // A band too close to half the rate counts as switched off: at 32000 Hz the limit is 14400, so
    // the 16000 Hz band changes nothing, while at 44100 Hz the limit is 19845 and all ten work.
    if (gainDb == 0 || centre >= 0.45 * rate) return 1.0;
    // The divisor is 40 because the factor acts in both numerator and denominator and so counts
    // twice at the centre. For +6 dB, a is about 1.413, the amplitude gain there about 1.995 and
    // the power gain about 3.98.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2 * M_PI * centre / rate;
    const double alpha = std::sin(w0) / (2 * std::sqrt(2.0));
    const double b0 = 1 + alpha * a, b1 = -2 * std::cos(w0), b2 = 1 - alpha * a;
    const double a0 = 1 + alpha / a, a1 = -2 * std::cos(w0), a2 = 1 - alpha / a;
    // The transfer function is evaluated on the unit circle at f; norm gives the squared
    // magnitude, which is a power ratio.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate), z2 = z1 * z1;
    return std::norm((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

}  // namespace

// Walks the chunks until the data chunk and skips those it doesn't know. The output is written
// only on success.
bool readWav(const std::string& path, Pcm* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return fail(error, "cannot open " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return fail(error, path + " is not a WAV file");
    Pcm p;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        uint32_t size = le(&bytes[at + 4], 4);
        const unsigned char* body = &bytes[at + 8];
        size_t available = std::min<size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && available >= 16) {
            // Format tag 1 is required, so a file with the extensible header is refused even if it
            // holds integer samples.
            if (le(body, 2) != 1) return fail(error, path + ": only integer PCM is compared");
            p.channels = int(le(body + 2, 2));
            p.rate = int(le(body + 4, 4));
            p.bits = int(le(body + 14, 2));
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // The sample width and channel count are needed to cut up the data, so the format
            // chunk has to come first.
            if (!haveFormat) return fail(error, path + ": data before format");
            if (p.bits != 16 && p.bits != 24 && p.bits != 32)
                return fail(error, path + ": unusual sample size");
            const int width = p.bits / 8;
            // The writer may not have patched the size of a capture cut short.
            if (size == 0 || size > bytes.size() - at - 8) available = bytes.size() - at - 8;
            size_t count = available / size_t(width);
            // Drops an incomplete last frame: 1003 bytes of 16-bit stereo hold 501 samples, of
            // which 500 are kept, or 250 frames.
            count -= count % size_t(p.channels);
            p.samples.resize(count);
            for (size_t i = 0; i < count; ++i) {
                uint32_t v = le(body + i * size_t(width), width);
                int shift = 32 - p.bits;
                // Moving the value to the top and back copies its sign bit downwards: the 24-bit
                // 0xFFFFFF becomes 0xFFFFFF00 and then -1.
                p.samples[i] = int32_t(v << shift) >> shift;
            }
            *out = std::move(p);
            return true;
        }
        // Chunks are padded to an even length that their size field leaves out: a chunk of size 5
        // takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return fail(error, path + " has no data");
}

// Decodes the best audio stream at its own rate and channel layout. The depth is the caller's
// choice and has to match the capture's, or sameShape rejects the pair later.
bool decodeFile(const std::string& path, int bits, Pcm* out, std::string* error) {
    if (bits != 16 && bits != 24 && bits != 32) return fail(error, "depth must be 16, 24 or 32");
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0)
        return fail(error, "cannot open " + path);
    // Ownership starts only after a successful open, since avformat_open_input frees the context
    // itself when it fails.
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return fail(error, "cannot read " + path);
    const AVCodec* codec = nullptr;
    int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return fail(error, path + " has no audio stream FFmpeg decodes");
    std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return fail(error, "cannot open the decoder for " + path);
    // FFmpeg has no packed 24-bit sample format, so 24-bit audio goes through 32 bits and is
    // shifted down in drain.
    const AVSampleFormat packed = bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    SwrContext* rawSwr = nullptr;
    // Layout and rate are the same on both sides, so only the sample format changes and the number
    // of frames is kept.
    if (swr_alloc_set_opts2(&rawSwr, &ctx->ch_layout, packed, ctx->sample_rate, &ctx->ch_layout,
                            ctx->sample_fmt, ctx->sample_rate, 0, nullptr) < 0 ||
        swr_init(rawSwr) < 0) {
        // The context is not yet owned by a unique_ptr here, so it is freed by hand; swr_free
        // accepts a null one.
        swr_free(&rawSwr);
        return fail(error, "cannot convert the samples of " + path);
    }
    std::unique_ptr<SwrContext, SwrFreer> swr(rawSwr);
    Pcm p;
    p.rate = ctx->sample_rate;
    p.channels = ctx->ch_layout.nb_channels;
    p.bits = bits;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::vector<uint8_t> buffer;
    // Takes each frame the decoder has ready, since one packet can yield none or several, and
    // appends it to the samples.
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            const int n = frame->nb_samples;
            buffer.resize(size_t(n) * size_t(p.channels) * (bits == 16 ? 2 : 4));
            uint8_t* dst = buffer.data();
            int got = swr_convert(swr.get(), &dst, n, const_cast<const uint8_t**>(frame->extended_data), n);
            for (int i = 0; i < got * p.channels; ++i) {
                // The 32-bit output is full scale, so a 24-bit sample sits in the top bits:
                // 0x12345600 >> 8 gives 0x123456, the scale readWav uses.
                if (bits == 16)
                    p.samples.push_back(reinterpret_cast<const int16_t*>(buffer.data())[i]);
                else
                    p.samples.push_back(reinterpret_cast<const int32_t*>(buffer.data())[i] >> (32 - bits));
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // Draining after each accepted packet keeps the decoder's output from filling up, which
        // would make it refuse the next one.
        if (packet->stream_index == stream && avcodec_send_packet(ctx.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input has ended, so it releases the frames it still
    // holds back. Without it the end of the track could be missing.
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    if (p.samples.empty()) return fail(error, path + " decoded to nothing");
    *out = std::move(p);
    return true;
}

// Returns the first frame at or after from where the given stretch of needle occurs bit for bit,
// or -1. An empty stretch, one that reaches past the needle, or a different format counts as not
// found.
long findExact(const Pcm& hay, const Pcm& needle, size_t needleStart, size_t frames, long from) {
    if (!sameShape(hay, needle) || frames == 0 || needleStart + frames > needle.frames() || from < 0)
        return -1;
    const size_t ch = size_t(hay.channels);
    const int32_t* first = &needle.samples[needleStart * ch];
    for (size_t at = size_t(from); at + frames <= hay.frames(); ++at) {
        // Comparing a single frame first rejects most positions cheaply before the full stretch is
        // compared.
        if (std::memcmp(&hay.samples[at * ch], first, ch * sizeof(int32_t)) != 0) continue;
        if (framesEqual(hay, at, needle, needleStart, frames)) return long(at);
    }
    return -1;
}

// Lays the tracks end to end and requires the capture to hold exactly that, with nothing but zeros
// after it. What comes before the first track's opening is not judged.
Verdict checkJoined(const Pcm& capture, const std::vector<Pcm>& tracks) {
    Verdict v;
    if (tracks.empty()) return {false, "no tracks to look for"};
    // The copy serves to take over rate, channels and depth; its samples are dropped and filled
    // again from the tracks in order.
    Pcm joined = tracks[0];
    joined.samples.clear();
    std::vector<size_t> starts;
    for (const Pcm& t : tracks) {
        if (!sameShape(t, joined)) return {false, "the tracks differ in rate, channels or depth"};
        // Noted before the track is appended, so it is the track's first frame in the joined
        // audio: lengths 1000 and 500 give starts 0 and 1000.
        starts.push_back(joined.frames());
        joined.samples.insert(joined.samples.end(), t.samples.begin(), t.samples.end());
    }
    if (!sameShape(capture, joined))
        return {false, "the capture's format (" + std::to_string(capture.rate) + " Hz, " +
                           std::to_string(capture.channels) + " ch, " + std::to_string(capture.bits) +
                           " bit) is not the tracks' (" + std::to_string(joined.rate) + " Hz, " +
                           std::to_string(joined.channels) + " ch, " + std::to_string(joined.bits) + " bit)"};
    const size_t probe = std::min<size_t>(4096, joined.frames());
    long at = findExact(capture, joined, 0, probe, 0);
    if (at < 0) return {false, "the first track's opening is nowhere in the capture"};
    const size_t base = size_t(at);
    auto where = [&](size_t frame) {
        // upper_bound finds the first start beyond the frame, and the track before it holds the
        // frame. With starts 0 and 1000, frame 999 is in track 1 and frame 1000 is the beginning
        // of track 2.
        size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), frame) - starts.begin()) - 1;
        return "track " + std::to_string(k + 1) + " at " + seconds(frame - starts[k], joined.rate);
    };
    size_t same = 0;
    const size_t available = capture.frames() - base;
    const size_t limit = std::min(available, joined.frames());
    while (same < limit && framesEqual(capture, base + same, joined, same, 1)) ++same;
    // Tested before the early-end case, because a capture that stops exactly with the last track
    // meets both conditions.
    if (same == joined.frames()) {
        if (!silentFrom(capture, base + same))
            return {false, "all " + std::to_string(tracks.size()) + " tracks match, but sound follows them"};
        return {true, "all " + std::to_string(tracks.size()) + " tracks, " + seconds(same, joined.rate) +
                          ", joined without a gap from capture frame " + std::to_string(base)};
    }
    if (same == available)
        return {false, "the capture ends early, in " + where(same) + " (" +
                           seconds(joined.frames() - same, joined.rate) + " missing)"};
    // Where does the reference pick up again? Frames inserted or dropped
    // near a join are told apart from different audio.
    std::string text = "the capture departs from the tracks in " + where(same);
    // The search covers two seconds either way, and up to 2048 matching frames are asked for, so
    // that a few equal samples don't pass for the tracks resuming.
    const size_t window = size_t(joined.rate) * 2, run = std::min<size_t>(2048, joined.frames() - same);
    long resumed = findExact(capture, joined, same, run, long(base + same));
    // If the expected audio turns up later in the capture, the distance is what was inserted: 100
    // frames of silence at a join put resumed at base + same + 100.
    if (resumed >= 0 && size_t(resumed) - (base + same) <= window)
        text += ": " + std::to_string(size_t(resumed) - (base + same)) + " extra frames there";
    else
        for (size_t skip = 1; skip <= window && same + skip + run <= joined.frames(); ++skip)
            if (framesEqual(capture, base + same, joined, same + skip, run)) {
                // Here the capture already continues with audio from further on in the tracks. The
                // smallest skip that fits is the number of frames lost.
                text += ": " + std::to_string(skip) + " frames of the tracks missing there";
                break;
            }
    return {false, text};
}

// Predicts a band's level change from the filter curve, weighting each bin by the source's power
// there, because the measured change is also a ratio of summed energies. With source powers 3 and
// 1 and power gains 2 and 1, the result is 10 * log10(7 / 4), about 2.43 dB.
double expectedBandChangeDb(const Gains& gains, double rate, const std::vector<double>& sourcePower,
                            size_t binLow, size_t binHigh, size_t fftSize) {
    double in = 0, out = 0;
    for (size_t k = binLow; k <= binHigh && k < sourcePower.size(); ++k) {
        const double f = double(k) * rate / double(fftSize);
        double h = 1.0;
        // The sections run one after another, so their gains multiply, and the skirts of
        // neighbouring bands count too.
        for (size_t b = 0; b < gains.size(); ++b) h *= peakingPower(kBandCentres[b], gains[b], rate, f);
        in += sourcePower[k];
        out += sourcePower[k] * h;
    }
    // A stretch without source energy has no ratio to take and is reported as unchanged.
    return in > 0 ? 10 * std::log10(out / in) : 0.0;
}

// Requires the capture to start as the source, differ for one stretch of at least minOnSeconds,
// and then match the source again, possibly delayed. The level change in each band of that stretch
// is then compared with what the gains predict.
Verdict checkEqualiser(const Pcm& capture, const Pcm& source, const Gains& gains, double minOnSeconds,
                       double toleranceDb) {
    if (!sameShape(capture, source)) return {false, "the capture's format is not the source's"};
    const size_t probe = std::min<size_t>(4096, source.frames());
    long at = findExact(capture, source, 0, probe, 0);
    if (at < 0)
        return {false, "the source's opening is nowhere in the capture: it did not start unprocessed"};
    const size_t base = size_t(at), rate = size_t(source.rate), block = 1024;
    const size_t maxDelay = rate / 50;  // the look-ahead of a limiter, never more than 20 ms
    // Each block of the source: found in the capture at which delay, or not at all (processed).
    enum Kind { Same, Delayed, Processed };
    std::vector<Kind> kinds;
    size_t delay = 0, laterDelay = 0;
    for (size_t b = 0; (b + 1) * block <= source.frames(); ++b) {
        const size_t start = base + b * block;
        // Judging stops where the capture ends, so a capture shorter than the source is not an
        // error in itself.
        if (start + block + delay > capture.frames()) break;
        Kind kind = Processed;
        // The delay found last is tried first, so the search below runs only when a block doesn't
        // match there.
        if (framesEqual(capture, start + delay, source, b * block, block)) {
            kind = delay == 0 ? Same : Delayed;
        } else {
            // Looks for the block at each delay up to maxDelay, 960 frames at 48000 Hz. A block
            // found at none of them keeps the kind Processed.
            for (size_t d = 0; d <= maxDelay && start + d + block <= capture.frames(); ++d)
                if (framesEqual(capture, start + d, source, b * block, block)) {
                    delay = d;
                    kind = d == 0 ? Same : Delayed;
                    break;
                }
        }
        if (kind == Delayed) laterDelay = delay;
        kinds.push_back(kind);
    }
    // The expected shape: untouched, processed, untouched again to the end.
    size_t i = 0;
    while (i < kinds.size() && kinds[i] == Same) ++i;
    // The three loops cut the kinds into runs. For Same, Same, Processed, Processed, Processed,
    // Delayed, Delayed, firstRun is 2, processedTo is 5 and i ends at 7, the size, so the shape is
    // accepted.
    const size_t firstRun = i;
    while (i < kinds.size() && kinds[i] == Processed) ++i;
    const size_t processedFrom = firstRun, processedTo = i;
    while (i < kinds.size() && kinds[i] != Processed) ++i;
    if (firstRun == 0) return {false, "the capture was processed from the start"};
    if (processedTo == processedFrom) return {false, "the equaliser never changed the audio"};
    if (i != kinds.size())
        return {false,
                "processed again at " + seconds(i * block, int(rate)) + ", after the equaliser was off"};
    if (processedTo == kinds.size()) return {false, "the audio never came back unprocessed"};
    // Counted in whole blocks, so the length is exact only to about 1024 frames at either end.
    const size_t onFrames = (processedTo - processedFrom) * block;
    if (double(onFrames) < minOnSeconds * double(rate))
        return {false, "processed for only " + seconds(onFrames, int(rate))};

    // Band energies, source against capture, over the processed stretch
    // less a quarter second at each end where the sections settle.
    const size_t trim = rate / 4, fftSize = 16384;
    const size_t from = processedFrom * block + trim, frames = onFrames > 2 * trim ? onFrames - 2 * trim : 0;
    // At least one transform block must remain after trimming: at 48000 Hz that takes 24000 +
    // 16384 = 40384 processed frames, about 0.84 s.
    if (frames < fftSize) return {false, "the processed stretch is too short to measure"};
    std::vector<double> src = powerSpectrum(source, from, frames, fftSize);
    // Shifting the capture by the delay seen after the processed stretch makes both spectra cover
    // the same piece of music.
    std::vector<double> out = powerSpectrum(capture, base + from + laterDelay, frames, fftSize);
    std::string report;
    bool ok = true;
    int measured = 0;
    for (size_t b = 0; b < kBandCentres.size(); ++b) {
        const double fc = kBandCentres[b];
        // The band is measured over a third of an octave around its centre, rounded inwards to
        // whole bins: for 1000 Hz at 44100 Hz these are bins 331 to 417.
        size_t lo = size_t(std::ceil(fc / std::pow(2.0, 1.0 / 6) * double(fftSize) / double(rate)));
        size_t hi = size_t(std::floor(fc * std::pow(2.0, 1.0 / 6) * double(fftSize) / double(rate)));
        hi = std::min(hi, src.size() - 1);
        double in = 0, got = 0;
        for (size_t k = lo; k <= hi; ++k) {
            in += src[k];
            got += out[k];
        }
        char text[96];
        // A centre too far above half the rate leaves no bins, as 16000 Hz does at 22050 Hz, and a
        // silent band would mean dividing by zero. Such bands are noted but not judged.
        if (lo > hi || in <= 0) {
            std::snprintf(text, sizeof text, "%s%g Hz: no energy", report.empty() ? "" : "; ", fc);
            report += text;
            continue;
        }
        const double change = 10 * std::log10(got / in);
        const double expected = expectedBandChangeDb(gains, double(rate), src, lo, hi, fftSize);
        // A band that vanished from the capture gives minus infinity here, which no finite
        // tolerance accepts.
        const bool fits = std::fabs(change - expected) <= toleranceDb;
        ok = ok && fits;
        ++measured;
        std::snprintf(text, sizeof text, "%s%g Hz %+.2f dB (expected %+.2f)%s", report.empty() ? "" : "; ",
                      fc, change, expected, fits ? "" : " WRONG");
        report += text;
    }
    // At least eight of the ten bands need energy; otherwise a source with little content could
    // pass on a few bands.
    if (measured < 8) ok = false;
    report = "processed for " + seconds(onFrames, int(rate)) + ", then bit for bit the source again (delay " +
             std::to_string(laterDelay) + " frames) to the end; bands: " + report;
    return {ok, report};
}

// Passes when the capture follows the source from its last start, turns into exact silence or
// ends, and leaves at least minShortSeconds unplayed.
Verdict checkStopped(const Pcm& capture, const Pcm& source, double minShortSeconds) {
    if (!sameShape(capture, source)) return {false, "the capture's format is not the source's"};
    const size_t probe = std::min<size_t>(4096, source.frames());
    long at = -1;
    // The last place the source starts: earlier plays of it may come before.
    for (long from = 0;;) {
        long found = findExact(capture, source, 0, probe, from);
        if (found < 0) break;
        at = found;
        // Moving on by one frame, not by the probe's length, also finds openings that overlap the
        // previous one.
        from = found + 1;
    }
    if (at < 0) return {false, "the source's opening is nowhere in the capture"};
    const size_t base = size_t(at);
    // Zeros in the source that meet silence in the capture still count as played, so a stop in a
    // quiet passage is placed a little late.
    size_t same = 0;
    const size_t limit = std::min(capture.frames() - base, source.frames());
    while (same < limit && framesEqual(capture, base + same, source, same, 1)) ++same;
    // This comes before the length tests, so a capture that goes on with other sound is reported
    // as that, however much of the source was played.
    if (!silentFrom(capture, base + same))
        return {false, "the capture departs from the source at " + seconds(same, source.rate) +
                           " and goes on with other sound"};
    if (same == source.frames()) return {false, "the whole source was played: playback did not stop"};
    const size_t left = source.frames() - same;
    // With a minimum of 5 seconds at 44100 Hz, at least 220500 frames must be left. This tells a
    // real stop from one just before the natural end.
    if (double(left) < minShortSeconds * source.rate)
        return {false, "stopped only " + seconds(left, source.rate) + " before the end"};
    return {true, "played " + seconds(same, source.rate) + " of the source, then nothing (" +
                      seconds(left, source.rate) + " unplayed)"};
}

}  // namespace journey
