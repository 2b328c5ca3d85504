/*
 * Provides the signals, files and measurements that audio tests need to compare what was played
 * with what was meant. A generated signal is quantised, written as WAV and, if wanted, converted
 * by the ffmpeg command line; captured output is read back into samples. From there a correlation
 * search finds how far the capture is shifted, and a single-frequency measurement gives the
 * strength of a tone. Event logging is separate: one mutex guards the list, and a condition
 * variable wakes waiting tests.
 */
#include "tests/platform/audio/AudioFixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace audiotest {

TempDir::TempDir() {
    char pattern[] = "/tmp/velto-audio-XXXXXX";
    char* p = mkdtemp(pattern);
    mPath = p ? p : "/tmp";
}

// The fallback /tmp, used when mkdtemp fails, must not be deleted. The error_code overload reports
// a failed removal without throwing, which matters in a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    if (mPath != "/tmp") std::filesystem::remove_all(mPath, ec);
}

// Four partials of 0.1 under a swell of at most 1.0, plus noise of 0.05, keep the peak within
// 0.45. Each channel is detuned by a further 1 percent, so swapped channels can be told apart.
// Equal seeds give equal signals.
std::vector<double> makeSignal(size_t frames, int rate, int channels, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> out(frames * static_cast<size_t>(channels));
    // Incommensurate partials under a slow swell plus a little noise: no
    // lag but the true one correlates well.
    const double f[4] = {220.0 * std::sqrt(2.0), 1234.5, 3030.3 * 1.0001, 77.7};
    for (size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        double env = 0.6 + 0.4 * std::sin(2 * M_PI * 0.37 * t);
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (int k = 0; k < 4; ++k) v += std::sin(2 * M_PI * f[k] * (1.0 + 0.01 * c) * t + k) * 0.1;
            v = v * env + 0.05 * noise(rng);
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
        }
    }
    return out;
}

std::vector<int32_t> quantise(const std::vector<double>& signal, int bits) {
    std::vector<int32_t> out(signal.size());
    const double scale = std::ldexp(1.0, bits - 1);
    for (size_t i = 0; i < signal.size(); ++i) {
        double v = std::nearbyint(signal[i] * scale);
        // Full scale is lopsided: with 16 bits, 1.0 scales to 32768 and is cut to 32767, while
        // -1.0 fits as -32768.
        v = std::fmin(std::fmax(v, -scale), scale - 1);
        out[i] = static_cast<int32_t>(v);
    }
    return out;
}

namespace {
// Appends the low n bytes of v, least significant first. Negative samples keep their two's
// complement form: -2 in three bytes is FE FF FF.
void put(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes the plain 44-byte header. The RIFF size leaves out its own first 8 bytes, hence 36 plus
// the data. Format 1 is integer PCM and 3 is float.
void header(std::vector<uint8_t>& b, int format, int rate, int channels, int bits, uint32_t dataBytes) {
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(b, 16, 4);
    put(b, static_cast<uint32_t>(format), 2);
    put(b, static_cast<uint32_t>(channels), 2);
    put(b, static_cast<uint32_t>(rate), 4);
    put(b, static_cast<uint32_t>(rate * channels * bits / 8), 4);
    put(b, static_cast<uint32_t>(channels * bits / 8), 2);
    put(b, static_cast<uint32_t>(bits), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, dataBytes, 4);
}
bool save(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may only fail to reach the disk here.
    return std::fclose(f) == 0 && ok;
}
}  // namespace

// Samples are right-aligned and interleaved; the low bits / 8 bytes of each are stored, so bits
// must be a multiple of 8.
bool writeWav(const std::string& path, int rate, int channels, int bits,
              const std::vector<int32_t>& samples) {
    std::vector<uint8_t> b;
    const int bytes = bits / 8;
    header(b, 1, rate, channels, bits, static_cast<uint32_t>(samples.size() * static_cast<size_t>(bytes)));
    for (int32_t s : samples) put(b, static_cast<uint32_t>(s), bytes);
    return save(path, b);
}

bool writeFloatWav(const std::string& path, int rate, int channels, const std::vector<float>& samples) {
    std::vector<uint8_t> b;
    header(b, 3, rate, channels, 32, static_cast<uint32_t>(samples.size() * 4));
    for (float s : samples) {
        uint32_t v;
        // Copies the bit pattern; a cast would convert the value to an integer instead.
        std::memcpy(&v, &s, 4);
        put(b, v, 4);
    }
    return save(path, b);
}

// Loads the whole file and walks its chunks from offset 12. The fmt chunk has to precede data,
// because the sample width comes from it. The result is written to out only on success.
bool readWav(const std::string& path, Pcm* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> b;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        return false;
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(b[o] | b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    size_t pos = 12;
    int format = 0;
    Pcm pcm;
    while (pos + 8 <= b.size()) {
        uint32_t size = u32(pos + 4);
        if (!std::memcmp(b.data() + pos, "fmt ", 4)) {
            format = static_cast<int>(u16(pos + 8));
            pcm.channels = static_cast<int>(u16(pos + 10));
            pcm.rate = static_cast<int>(u32(pos + 12));
            pcm.bits = static_cast<int>(u16(pos + 22));
            // 0xFFFE marks the extensible header, whose real format code is the first two bytes of
            // the subformat field, 24 bytes into the chunk body.
            if (format == 0xFFFE) format = static_cast<int>(u16(pos + 32));
        } else if (!std::memcmp(b.data() + pos, "data", 4)) {
            size_t end = std::min(b.size(), pos + 8 + size);
            // A writer that cannot seek back leaves the length as 0 or all ones; then everything
            // up to the end of the file is taken as samples.
            if (size == 0xFFFFFFFFu || size == 0) end = b.size();
            const size_t bytes = static_cast<size_t>(pcm.bits / 8);
            pcm.isFloat = format == 3;
            for (size_t p = pos + 8; p + bytes <= end; p += bytes) {
                if (pcm.isFloat) {
                    float v;
                    uint32_t raw = u32(p);
                    std::memcpy(&v, &raw, 4);
                    pcm.samples.push_back(v);
                    // A placeholder that keeps ints as long as samples for float files.
                    pcm.ints.push_back(0);
                } else {
                    uint32_t raw = 0;
                    for (size_t k = 0; k < bytes; ++k) raw |= static_cast<uint32_t>(b[p + k]) << (8 * k);
                    int shift = 32 - pcm.bits;
                    // Moves the sample's sign bit to bit 31 and back to extend it: 24-bit FFFFFE
                    // becomes FFFFFE00, then -2.
                    int32_t v = static_cast<int32_t>(raw << shift) >> shift;
                    // WAV stores 8-bit samples unsigned with silence at 128, so the sign extension
                    // does not apply.
                    if (pcm.bits == 8) v = static_cast<int32_t>(raw) - 128;
                    pcm.ints.push_back(v);
                    pcm.samples.push_back(v / std::ldexp(1.0, pcm.bits - 1));
                }
            }
            *out = std::move(pcm);
            return true;
        }
        // Chunks start at even offsets, so an odd size is followed by one pad byte that the size
        // does not count.
        pos += 8 + size + (size & 1);
    }
    return false;
}

namespace {
// Returns the command's exit status, or -1 if it did not exit normally, so that such an end cannot
// pass for success.
int runShell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

bool haveFfmpeg() {
    return runShell("ffmpeg -version >/dev/null 2>&1") == 0;
}

bool haveEncoder(const std::string& name) {
    // The spaces around the name stop it from matching inside a longer encoder name. The
    // pipeline's status is that of grep.
    return runShell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' " + name + " '") == 0;
}

// The arguments reach the shell as they are, so callers quote their paths. Without -nostdin ffmpeg
// could read from the test's own input.
bool ffmpeg(const std::string& args) {
    return runShell("ffmpeg -nostdin -v error -y " + args) == 0;
}

bool decodeReference(const std::string& path, const std::string& wavOut, const std::string& sampleFormat,
                     Pcm* out) {
    // Any format other than s16 or s24 is decoded as 32-bit float.
    std::string codec = sampleFormat == "s16"   ? "pcm_s16le"
                        : sampleFormat == "s24" ? "pcm_s24le"
                                                : "pcm_f32le";
    if (!ffmpeg("-i '" + path + "' -c:a " + codec + " '" + wavOut + "'")) return false;
    return readWav(wavOut, out);
}

// A positive result means the piece lies later in the reference than expected: with expectedStart
// 1000 and the match at 1005 it is 5. If no lag can be tested the result is 0, the same as a
// perfect hit.
long bestLag(const std::vector<double>& reference, int channels, const std::vector<double>& captured,
             size_t capturedStart, size_t expectedStart, size_t window, long maxLag) {
    const size_t ch = static_cast<size_t>(channels);
    double best = -1e300;
    long bestLagValue = 0;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        long refStart = static_cast<long>(expectedStart) + lag;
        if (refStart < 0 || static_cast<size_t>(refStart) + window > reference.size() / ch) continue;
        // This bound does not depend on the lag, so no later lag could pass it either.
        if (capturedStart + window > captured.size() / ch) break;
        double dot = 0, energy = 0;
        for (size_t i = 0; i < window; ++i) {
            double r = reference[(static_cast<size_t>(refStart) + i) * ch];
            double c = captured[(capturedStart + i) * ch];
            dot += r * c;
            energy += r * r;
        }
        // Dividing by the reference's level stops loud passages from winning by size alone. The
        // captured level is the same for each lag and cannot change the ranking.
        double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > best) {
            best = score;
            bestLagValue = lag;
        }
    }
    return bestLagValue;
}

// Correlating with both sine and cosine makes the result independent of phase. A sine of amplitude
// 0.5 averages 0.25 against its match, and the factor 2 restores 0.5. This is most accurate over
// whole periods; count must not be 0.
double sineAmplitude(const std::vector<double>& samples, int channels, int rate, double frequency,
                     size_t begin, size_t count) {
    double s = 0, c = 0;
    const size_t ch = static_cast<size_t>(channels);
    for (size_t i = 0; i < count; ++i) {
        double w = 2 * M_PI * frequency * static_cast<double>(begin + i) / rate;
        double x = samples[(begin + i) * ch];
        s += x * std::sin(w);
        c += x * std::cos(w);
    }
    return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(count);
}

void EventLog::add(int event) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(event);
    }
    // Notifies after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    mCond.notify_all();
}

int EventLog::count(int event) {
    std::lock_guard<std::mutex> lock(mMutex);
    int n = 0;
    for (int e : mEvents) n += e == event;
    return n;
}

std::vector<int> EventLog::all() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
}

// Events logged before the call count as well, so one that arrives early is not missed. The
// counting is repeated here because count() would lock the mutex that the wait already holds.
bool EventLog::waitFor(int event, int times, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (int e : mEvents) n += e == event;
        return n >= times;
    });
}

}  // namespace audiotest

namespace audiotest {
long declaredFrames(const std::string& path) {
    std::string command =
        "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {};
    // Stays -1 if ffprobe prints nothing, as with an unreadable file.
    long value = -1;
    if (std::fgets(line, sizeof line, pipe)) value = std::strtol(line, nullptr, 10);
    pclose(pipe);
    return value;
}
}  // namespace audiotest
