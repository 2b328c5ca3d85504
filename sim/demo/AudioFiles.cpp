/*
 * Builds audio files in memory and writes them out in one go: WAV from interleaved stereo floats,
 * DSF and SACD disc images from one-bit DSD. toDsd64() makes the DSD with the earliest bit in the
 * highest place of a byte; the SACD writer takes those bytes as they are, the DSF writer reverses
 * them. The little-endian helper appends to a string, while the big-endian one overwrites bytes of
 * an image that must already be large enough.
 */
#include "sim/demo/AudioFiles.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace velto::demo {
namespace {

// Lowest byte first: 0x1234 in 2 bytes gives 34 12. A negative sample cast to unsigned keeps its
// two's complement bytes, so it comes out right at either sample width.
void le(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
}

// Highest byte first: 540 in 4 bytes gives 00 00 02 1C. The range from at to at + bytes has to lie
// inside img.
void be(std::vector<uint8_t>& img, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) img[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

bool save(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If the file could not be opened, this write fails as well, so the single test below covers
    // both.
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::string utf16(const std::string& utf8) {
    std::string u = convertText(utf8, "UTF-16LE");
    // The two bytes are the mark for little-endian UTF-16, which the conversion to "UTF-16LE" does
    // not add itself.
    return std::string("\xff\xfe", 2) + u;
}

// ID3v2 sizes are 7 bits per byte.
void syncsafe(std::string& s, uint32_t v) {
    // 300 becomes 00 00 02 2C, since 300 is 2 * 128 + 44. Four such bytes hold sizes below 2^28.
    for (int shift : {21, 14, 7, 0}) s.push_back(char((v >> shift) & 0x7f));
}

constexpr size_t kSector = 2048;

}  // namespace

// Returns an empty string for an unknown charset or text that iconv refuses, which looks the same
// as the result for empty input.
std::string convertText(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == iconv_t(-1)) return {};
    // iconv wants a writable source pointer, hence the copy. Four output bytes per input byte
    // leave ample room for UTF-16 or a one-byte charset.
    std::string in = utf8, out(utf8.size() * 4 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t srcLeft = in.size(), dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == size_t(-1)) return {};
    // iconv counted dstLeft down as it wrote, so the difference is the length produced.
    out.resize(out.size() - dstLeft);
    return out;
}

// Meant for 16 or 24 bits, as any other depth would be scaled like 16. Values outside -1..1 are
// clamped, not wrapped: at 16 bits 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16384, stored
// as 00 40.
bool writeWav(const std::string& path, const std::vector<float>& stereo, int rate, int bits) {
    const int bytes = bits / 8;
    std::string data;
    data.reserve(stereo.size() * bytes);
    const double full = bits == 24 ? 8388607.0 : 32767.0;
    for (float v : stereo) {
        long s = std::lround(std::clamp(double(v), -1.0, 1.0) * full);
        le(data, uint64_t(s), bytes);
    }
    std::string f = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    le(f, 36 + data.size(), 4);
    f += "WAVEfmt ";
    le(f, 16, 4);
    le(f, 1, 2);  // PCM
    le(f, 2, 2);
    le(f, uint64_t(rate), 4);
    // Bytes per second: 44100 Hz in 16 bits gives 176400. The next field is the size of one stereo
    // frame, 4 bytes there.
    le(f, uint64_t(rate) * 2 * bytes, 4);
    le(f, 2 * bytes, 2);
    le(f, uint64_t(bits), 2);
    f += "data";
    le(f, data.size(), 4);
    return save(path, f + data);
}

Dsd toDsd64(const std::vector<float>& stereo, int rate) {
    const int64_t dsdRate = 2822400;
    const size_t frames = stereo.size() / 2;
    // At 44100 Hz a frame becomes 64 bits, so one second fills 352800 bytes per channel. rate must
    // not be 0.
    const int64_t bits = int64_t(frames) * dsdRate / rate;
    Dsd d;
    d.left.assign(size_t((bits + 7) / 8), 0);
    d.right.assign(d.left.size(), 0);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<uint8_t>& out = ch == 0 ? d.left : d.right;
        // A second-order noise-shaping loop; the input is interpolated to
        // the DSD rate and kept a little below full scale, as DSD needs.
        double i1 = 0, i2 = 0, y = 0;
        for (int64_t n = 0; n < bits; ++n) {
            double pos = double(n) * rate / dsdRate;
            // Both indexes stop at the last frame, so the end of the signal repeats it instead of
            // reading past the input. With no frames, bits is 0 and the loop is not entered.
            size_t a = std::min(frames - 1, size_t(pos));
            size_t b = std::min(frames - 1, a + 1);
            double frac = pos - double(a);
            double x = 0.5 * ((1 - frac) * stereo[2 * a + ch] + frac * stereo[2 * b + ch]);
            // Both integrators take the difference to the previous output y, which makes the
            // running average of the +1 and -1 bits follow x. A steady full-scale input gives x =
            // 0.5, so about three bits in four are ones.
            i1 += x - y;
            i2 += i1 - y;
            y = i2 >= 0 ? 1.0 : -1.0;
            if (y > 0) out[size_t(n / 8)] |= uint8_t(0x80 >> (n % 8));
        }
    }
    return d;
}

std::string id3v2Tag(const Tags& t, bool legacy) {
    std::string frames;
    auto text = [&](const char* id, const std::string& value) {
        if (value.empty()) return;
        // The first byte names the encoding: 0 for one-byte text, whose bytes go in unconverted, 1
        // for UTF-16 with its byte order mark.
        std::string body = legacy ? std::string(1, '\0') + value : std::string(1, '\1') + utf16(value);
        frames += id;
        le(frames, 0, 0);
        // Version 2.3 stores frame sizes as plain 32-bit numbers; just the size of the whole tag
        // below is 7 bits per byte.
        for (int shift : {24, 16, 8, 0}) frames.push_back(char(body.size() >> shift));
        frames += std::string(2, '\0');
        frames += body;
    };
    text("TIT2", t.title);
    text("TPE1", t.artist);
    text("TALB", t.album);
    text("TCON", t.genre);
    text("TYER", t.year);
    if (t.track > 0) text("TRCK", std::to_string(t.track));
    std::string tag = "ID3";
    tag.push_back(3);
    tag.push_back(0);
    tag.push_back(0);
    // Counts the frames without the 10-byte tag header.
    syncsafe(tag, uint32_t(frames.size()));
    return tag + frames;
}

bool writeDsf(const std::string& path, const Dsd& dsd, const Tags& tags) {
    constexpr size_t kBlock = 4096;
    // Rounded up, as DSF stores whole blocks: 5000 bytes per channel take 2 blocks.
    const size_t blocks = (dsd.left.size() + kBlock - 1) / kBlock;
    std::string data;
    data.reserve(blocks * kBlock * 2);
    // Each channel's block in turn; DSF stores the first bit in the lowest place.
    auto reversed = [](uint8_t b) {
        // Swaps the halves of the byte, then pairs, then neighbouring bits: B0 becomes 0B, 0E and
        // finally 0D.
        b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
        return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    };
    for (size_t k = 0; k < blocks; ++k)
        for (const std::vector<uint8_t>* ch : {&dsd.left, &dsd.right})
            for (size_t i = 0; i < kBlock; ++i) {
                size_t at = k * kBlock + i;
                data.push_back(char(at < ch->size() ? reversed((*ch)[at]) : 0));
            }
    std::string tag = id3v2Tag(tags, false);
    // DSF chunk sizes include the chunk's own header, here a 4-byte name and an 8-byte size,
    // unlike those in WAV.
    const uint64_t dataChunk = 12 + data.size();
    const uint64_t total = 28 + 52 + dataChunk + tag.size();
    std::string f = "DSD ";
    le(f, 28, 8);
    le(f, total, 8);
    le(f, 28 + 52 + dataChunk, 8);  // where the tag starts
    f += "fmt ";
    le(f, 52, 8);
    le(f, 1, 4);        // format version
    le(f, 0, 4);        // raw DSD
    le(f, 2, 4);        // stereo
    le(f, 2, 4);        // channels
    le(f, 2822400, 4);  // sampling frequency
    le(f, 1, 4);        // bits per sample
    // Samples per channel, one per bit, without the zeros that fill the last block; this tells a
    // reader where the sound ends.
    le(f, uint64_t(dsd.left.size()) * 8, 8);
    le(f, kBlock, 4);
    le(f, 0, 4);
    f += "data";
    le(f, dataChunk, 8);
    return save(path, f + data + tag);
}

// Lays out the audio sectors first and writes the tables of contents afterwards, because those
// need the start and length of each track and the last sector used.
bool writeSacdImage(const std::string& path, const std::string& album, const std::string& artist,
                    const std::vector<SacdTrack>& tracks) {
    constexpr size_t kFrameBytes = 4704 * 2;  // 1/75 s of both channels, bytes interleaved
    constexpr uint32_t kMaster = 510, kArea = 540;
    const size_t n = tracks.size();
    // Area TOC: head, track text, genre list (2), access list (32), track lists (2).
    const uint32_t areaSectors = 1 + 1 + 2 + 32 + 2;
    const uint32_t firstAudio = kArea + areaSectors + 8;
    // Frames per track, and the sectors they take (at most 2047 bytes per packet).
    std::vector<std::vector<std::vector<uint8_t>>> frames(n);
    for (size_t t = 0; t < n; ++t) {
        const Dsd& d = tracks[t].audio;
        // Whole frames are kept and a remainder is dropped, so a track under 4704 bytes per
        // channel gets no audio. The right channel must be at least as long as the left.
        size_t count = d.left.size() / 4704;
        for (size_t f = 0; f < count; ++f) {
            std::vector<uint8_t> frame(kFrameBytes);
            for (size_t i = 0; i < 4704; ++i) {
                frame[2 * i] = d.left[f * 4704 + i];
                frame[2 * i + 1] = d.right[f * 4704 + i];
            }
            frames[t].push_back(std::move(frame));
        }
    }
    std::vector<uint8_t> img;
    auto grow = [&](uint32_t sectors) {
        // New bytes are zero, so a field not written later reads as 0.
        if (img.size() < sectors * kSector) img.resize(sectors * kSector, 0);
    };
    grow(firstAudio);
    // Audio sectors: a header byte (packet count, frame starts), the packet
    // headers, the time codes of the frames starting here, then the data.
    std::vector<uint32_t> starts(n), lengths(n);
    uint32_t sector = firstAudio;
    for (size_t t = 0; t < n; ++t) {
        starts[t] = sector;
        // A frame may run on into the next sector; frame and pos remember where to continue. Each
        // track begins in a new sector.
        size_t frame = 0, pos = 0;
        const auto& fr = frames[t];
        while (frame < fr.size()) {
            struct Packet {
                bool starts;
                size_t frame, pos, length;
            };
            std::vector<Packet> packets;
            size_t room = kSector - 1, f = frame, p = pos;
            int starting = 0;
            // The packet count has three bits in the sector's header byte, so 7 is the limit.
            while (f < fr.size() && packets.size() < 7) {
                bool begins = p == 0;
                // Two bytes of packet header, and three more for the time code when a frame starts
                // here.
                size_t overhead = 2 + (begins ? 3 : 0);
                if (room <= overhead) break;
                // A 9408-byte frame puts 2042 bytes in its first sector, 2045 in each of the next
                // three and 1231 in the fifth. 814 bytes are left there, so the next frame starts
                // with 809.
                size_t length = std::min({fr[f].size() - p, room - overhead, size_t{2047}});
                packets.push_back({begins, f, p, length});
                starting += begins;
                room -= overhead + length;
                p += length;
                if (p == fr[f].size()) {
                    ++f;
                    p = 0;
                }
            }
            grow(sector + 1);
            size_t at = size_t(sector) * kSector;
            img[at] = uint8_t(packets.size() << 5 | size_t(starting) << 2);
            size_t w = at + 1;
            for (const Packet& k : packets) {
                // The top bit marks the start of a frame and the low 11 bits hold the length,
                // hence the limit of 2047. A first packet of 2042 bytes gives 97FA.
                be(img, w, (k.starts ? 0x8000 : 0) | 2 << 11 | k.length, 2);
                w += 2;
            }
            // The time codes are skipped and stay zero.
            w += size_t(starting) * 3;
            for (const Packet& k : packets) {
                std::memcpy(&img[w], fr[k.frame].data() + k.pos, k.length);
                w += k.length;
            }
            frame = f;
            pos = p;
            ++sector;
        }
        lengths[t] = sector - starts[t];
    }
    // The last sector in use, not the one after it.
    const uint32_t areaEnd = sector - 1;

    // Master TOC, its text (album and artist) and the manufacturer sector.
    size_t m = kMaster * kSector;
    std::memcpy(&img[m], "SACDMTOC", 8);
    img[m + 8] = 1;
    img[m + 9] = 20;
    be(img, m + 16, 1, 2);
    be(img, m + 18, 1, 2);
    be(img, m + 64, kArea, 4);
    be(img, m + 68, areaEnd, 4);
    be(img, m + 84, areaSectors, 2);
    be(img, m + 120, 2026, 2);
    img[m + 128] = 1;
    img[m + 136] = 'e';
    img[m + 137] = 'n';
    img[m + 138] = 2;  // ISO 8859-1
    for (int s = 1; s <= 8; ++s) std::memcpy(&img[m + s * kSector], "SACDText", 8);
    size_t text = m + kSector, pos = 64;
    for (auto [field, value] : {std::pair<int, const std::string*>{16, &album}, {18, &artist}}) {
        be(img, text + field, pos, 2);
        std::memcpy(&img[text + pos], value->data(), value->size());
        // The extra byte leaves a zero as terminator. A 4-letter album at 64 puts the artist at
        // 69.
        pos += value->size() + 1;
    }
    std::memcpy(&img[m + 9 * kSector], "SACD_Man", 8);

    // Area TOC.
    size_t a = kArea * kSector;
    std::memcpy(&img[a], "TWOCHTOC", 8);
    img[a + 8] = 1;
    img[a + 9] = 20;
    be(img, a + 10, areaSectors, 2);
    img[a + 21] = 2;  // plain DSD frames
    img[a + 32] = 2;
    img[a + 69] = uint8_t(n);
    size_t tt = a + kSector;
    std::memcpy(&img[tt], "SACDTTxt", 8);
    // Titles start behind the 8-byte signature and 256 two-byte offsets. An empty title, or one
    // that no longer fits the sector, keeps offset 0.
    size_t tp = 8 + 2 * 256;
    for (size_t i = 0; i < n; ++i) {
        const std::string& title = tracks[i].title;
        if (title.empty() || tp + title.size() + 8 > kSector) continue;
        be(img, tt + 8 + 2 * i, tp, 2);
        img[tt + tp] = 1;
        img[tt + tp + 4] = 1;
        std::memcpy(&img[tt + tp + 6], title.data(), title.size());
        // Moves past the 6 leading bytes, the title and its zero, then up to a multiple of 4: a
        // 5-letter title at 520 puts the next at 532.
        tp = (tp + 6 + title.size() + 1 + 3) & ~size_t(3);
    }
    std::memcpy(&img[a + 2 * kSector], "SACD_IGL", 8);
    std::memcpy(&img[a + 4 * kSector], "SACD_ACC", 8);
    size_t l1 = a + 36 * kSector, l2 = a + 37 * kSector;
    std::memcpy(&img[l1], "SACDTRL1", 8);
    std::memcpy(&img[l2], "SACDTRL2", 8);
    uint32_t elapsed = 0;  // in frames
    // The second table of each list begins at 1028, which leaves room for 255 entries of 4 bytes
    // after the signature.
    for (size_t i = 0; i < n; ++i) {
        be(img, l1 + 8 + 4 * i, starts[i], 4);
        be(img, l1 + 1028 + 4 * i, lengths[i], 4);
        uint32_t count = uint32_t(frames[i].size());
        // Minutes, seconds and frames at 75 frames a second: 5000 frames give 1, 6 and 50.
        img[l2 + 8 + 4 * i] = uint8_t(elapsed / 75 / 60);
        img[l2 + 8 + 4 * i + 1] = uint8_t(elapsed / 75 % 60);
        img[l2 + 8 + 4 * i + 2] = uint8_t(elapsed % 75);
        img[l2 + 1028 + 4 * i] = uint8_t(count / 75 / 60);
        img[l2 + 1028 + 4 * i + 1] = uint8_t(count / 75 % 60);
        img[l2 + 1028 + 4 * i + 2] = uint8_t(count % 75);
        // Added after the entry is written, so the first track starts at zero.
        elapsed += count;
    }
    return save(path, std::string(img.begin(), img.end()));
}

}  // namespace velto::demo
