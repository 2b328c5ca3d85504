// The checks of the longer journeys (playlists, folder browser, reboot, USB),
// added to app_scenario_check:
//   log-order TEXT...        each TEXT is in a log line after the previous one's
//   log-number TEXT N MIN MAX  the N-th log line with TEXT (1 the first)
//                            has a number within MIN..MAX right after TEXT
//   sql-rows DB QUERY EXPECTED  DB is library, notes or settings; all rows
//                            of QUERY, columns joined by '|', rows by ','
//   file-lines PATH LINE...  the device file PATH (under the root) holds
//                            exactly these lines (LF or CR LF); no LINE:
//                            nothing but line ends
//   m3u-is-playlist PATH NAME  the m3u file lists, in order, the paths of the
//                            members of playlist NAME (in member order)
//   tones WAV SPEC...        the captured WAV played these tones in this
//                            order (see tonesCheck)
#include "tests/app/scenarios/JourneyChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/scenarios/CheckSupport.h"

namespace journey {
namespace {

std::string root() {
    return scenario::rootDir();
}

bool fail(const std::vector<std::string>& a, const std::string& why) {
    std::fprintf(stderr, "check %s failed: %s\n", a[0].c_str(), why.c_str());
    return false;
}

std::string databasePath(const std::string& name) {
    return scenario::databaseFile(name);
}

// All rows of a query as text: columns joined by '|', rows by `rowEnd`.
bool rows(const std::string& db, const std::string& sql, std::string* out, std::string* error,
          char rowEnd = ',') {
    scenario::Rows all;
    if (!scenario::queryRows(db, sql, {}, &all, error, "NULL")) return false;
    out->clear();
    for (size_t r = 0; r < all.size(); ++r) {
        if (r) out->push_back(rowEnd);
        for (size_t c = 0; c < all[r].size(); ++c) {
            if (c) out->push_back('|');
            out->append(all[r][c]);
        }
    }
    return true;
}

// The file's lines (LF or CR LF); what ends the file after its last text
// (line ends, and the NUL some node writers add) is not a line.
bool readLines(const std::string& hostPath, std::vector<std::string>* lines) {
    std::ifstream f(hostPath, std::ios::binary);
    if (!f) return false;
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    lines->clear();
    if (text.empty()) return true;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    return true;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "\"" : ", \"") + x + "\"";
    return "[" + s + "]";
}

bool logOrder(const std::vector<std::string>& a) {
    std::ifstream f(root() + "/data/log/veltoplayer.log");
    size_t next = 1;
    for (std::string line; next < a.size() && std::getline(f, line);)
        if (line.find(a[next]) != std::string::npos) ++next;
    return next == a.size() || fail(a, "no \"" + a[next] + "\" after the earlier texts");
}

bool logNumber(const std::vector<std::string>& a) {
    std::ifstream f(root() + "/data/log/veltoplayer.log");
    int n = std::atoi(a[2].c_str()), seen = 0;
    for (std::string line; std::getline(f, line);) {
        size_t at = line.find(a[1]);
        if (at == std::string::npos || ++seen != n) continue;
        const char* p = line.c_str() + at + a[1].size();
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) return fail(a, "no number after \"" + a[1] + "\"");
        bool ok = v >= std::atol(a[3].c_str()) && v <= std::atol(a[4].c_str());
        return ok || fail(a, "line " + a[2] + " of \"" + a[1] + "\" says " + std::to_string(v));
    }
    return fail(a, "\"" + a[1] + "\" found " + std::to_string(seen) + " times");
}

bool sqlCheck(const std::vector<std::string>& a) {
    std::string db = databasePath(a[1]), out, error;
    if (db.empty()) return fail(a, "unknown database " + a[1]);
    if (!rows(db, a[2], &out, &error)) return fail(a, a[2] + ": " + error);
    return out == a[3] || fail(a, a[2] + " gave \"" + out + "\", not \"" + a[3] + "\"");
}

bool fileLines(const std::vector<std::string>& a) {
    std::vector<std::string> lines, wanted(a.begin() + 2, a.end());
    if (!readLines(root() + a[1], &lines)) return fail(a, "cannot read " + a[1]);
    return lines == wanted || fail(a, a[1] + " holds " + joined(lines));
}

bool m3uIsPlaylist(const std::vector<std::string>& a) {
    std::vector<std::string> lines;
    if (!readLines(root() + a[1], &lines)) return fail(a, "cannot read " + a[1]);
    // The name is bound by hand: the check's own statement, no user text in it.
    std::string name = a[2];
    for (size_t i = 0; (i = name.find('\'', i)) != std::string::npos; i += 2) name.insert(i, "'");
    std::string out, error;
    if (!rows(databasePath("library"),
              "select music.path from playlistmem join playlist on playlist._id=playlistmem.playlist_id "
              "join music on music.md5=playlistmem.audio_md5 and music.track=playlistmem.audio_track "
              "where playlist.name='" +
                  name + "' order by playlistmem._id",
              &out, &error, '\n'))
        return fail(a, error);
    std::vector<std::string> members;
    std::stringstream s(out);
    for (std::string p; std::getline(s, p);) members.push_back(p);
    if (members.empty()) return fail(a, "playlist " + a[2] + " has no members");
    return lines == members ||
           fail(a, a[1] + " holds " + joined(lines) + ", the playlist " + joined(members));
}

// ---- tones ----

struct Wav {
    int rate = 0, channels = 0, bits = 0, format = 0;
    std::vector<float> mono;  // the channels' mean
};

bool readWav(const std::string& path, Wav* w, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(data[at])) | uint32_t(uint8_t(data[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (data.size() < 44 || data.compare(0, 4, "RIFF") || data.compare(8, 4, "WAVE")) {
        *error = path + " is not a WAV file";
        return false;
    }
    size_t at = 12, dataAt = 0, dataSize = 0;
    while (at + 8 <= data.size()) {
        std::string id = data.substr(at, 4);
        size_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= data.size()) {
            w->format = int(u16(at + 8));
            w->channels = int(u16(at + 10));
            w->rate = int(u32(at + 12));
            w->bits = int(u16(at + 22));
        } else if (id == "data") {
            dataAt = at + 8;
            // The header of a capture cut by the end of its process may lag.
            dataSize = std::min(size, data.size() - dataAt);
            if (size == 0) dataSize = data.size() - dataAt;
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (!dataAt || w->channels <= 0 || w->rate <= 0 || (w->format != 1 && w->format != 3)) {
        *error = path + ": no PCM data";
        return false;
    }
    const size_t bytes = size_t(w->bits / 8), frame = bytes * size_t(w->channels);
    for (size_t p = dataAt; p + frame <= dataAt + dataSize; p += frame) {
        float sum = 0;
        for (int c = 0; c < w->channels; ++c) {
            const char* s = data.data() + p + size_t(c) * bytes;
            float v = 0;
            if (w->format == 3 && bytes == 4) {
                std::memcpy(&v, s, 4);
            } else {
                int32_t x = 0;
                for (size_t b = 0; b < bytes; ++b) x |= int32_t(uint8_t(s[b])) << (8 * (b + 4 - bytes));
                v = float(x) / 2147483648.0f;
            }
            sum += v;
        }
        w->mono.push_back(sum / float(w->channels));
    }
    return true;
}

// The power of one frequency in a window (Goertzel).
double power(const float* x, size_t n, double hz, int rate) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(n * n);
}

struct Run {
    int hz;  // 0: none of the tones (silence or something else)
    double seconds;
};

// Splits the capture into 20 ms windows and names each by the tone that
// carries most of its energy (0 when no tone does), then joins equal
// neighbours into runs.
std::vector<Run> toneRuns(const Wav& w, const std::vector<int>& tones) {
    const size_t window = size_t(w.rate / 50);
    std::vector<Run> runs;
    for (size_t at = 0; at + window <= w.mono.size(); at += window) {
        const float* x = w.mono.data() + at;
        double total = 0;
        for (size_t i = 0; i < window; ++i) total += double(x[i]) * x[i];
        total /= double(window);
        int best = 0;
        double bestPower = 0;
        for (int hz : tones) {
            double p = power(x, window, hz, w.rate);
            if (p > bestPower) bestPower = p, best = hz;
        }
        // A pure sine's power at its frequency is a quarter of its mean square.
        if (total < 1e-7 || bestPower < 0.15 * total) best = 0;
        if (!runs.empty() && runs.back().hz == best)
            runs.back().seconds += 0.02;
        else
            runs.push_back({best, 0.02});
    }
    // Windows across a tone change belong to neither: fold runs of one window.
    std::vector<Run> out;
    for (const Run& r : runs) {
        if (r.seconds < 0.05) continue;
        if (!out.empty() && out.back().hz == r.hz)
            out.back().seconds += r.seconds;
        else
            out.push_back(r);
    }
    return out;
}

// tones WAV SPEC...: SPEC is HZ (the tone plays for some time), HZ=SECONDS
// (it plays for SECONDS, within 0.1 s), HZ>SECONDS (at least SECONDS) or
// -HZ (a tone that must not be heard at all: a track that should not have
// played). The tones are listed in the order they must be heard; stretches
// of none of them (silence, other music) may lie between.
bool tonesCheck(const std::vector<std::string>& a) {
    Wav w;
    std::string error;
    std::string path = a[1];
    if (!path.empty() && path[0] != '/') {
        const char* out = std::getenv("SCENARIO_OUT");
        path = std::string(out ? out : ".") + "/" + path;
    }
    if (!readWav(path, &w, &error)) return fail(a, error);
    struct Want {
        int hz;
        char how;
        double seconds;
    };
    std::vector<Want> wants;
    std::vector<int> tones;
    std::vector<std::string> specs;
    for (size_t i = 2; i < a.size(); ++i) {
        if (a[i][0] == '-') {
            int hz = std::atoi(a[i].c_str() + 1);
            if (hz <= 0) return fail(a, "bad tone " + a[i]);
            tones.push_back(hz);
            continue;
        }
        specs.push_back(a[i]);
        Want x{std::atoi(a[i].c_str()), 0, 0};
        size_t op = a[i].find_first_of("=>");
        if (op != std::string::npos) x.how = a[i][op], x.seconds = std::atof(a[i].c_str() + op + 1);
        if (x.hz <= 0) return fail(a, "bad tone " + a[i]);
        wants.push_back(x);
        tones.push_back(x.hz);
    }
    std::vector<Run> runs = toneRuns(w, tones);
    std::string heard;
    for (const Run& r : runs) {
        char t[48];
        std::snprintf(t, sizeof t, "%s%d Hz %.2f s", heard.empty() ? "" : ", ", r.hz, r.seconds);
        heard += t;
    }
    std::vector<Run> played;
    for (const Run& r : runs)
        if (r.hz) played.push_back(r);
    if (played.size() != wants.size()) return fail(a, "heard " + heard);
    for (size_t i = 0; i < wants.size(); ++i) {
        const Want& x = wants[i];
        const Run& r = played[i];
        bool ok = r.hz == x.hz && (x.how != '=' || std::fabs(r.seconds - x.seconds) <= 0.1) &&
                  (x.how != '>' || r.seconds >= x.seconds);
        if (!ok)
            return fail(a, "tone " + std::to_string(i + 1) + " (" + a[i + 2] + ") wrong; heard " + heard);
    }
    std::fprintf(stderr, "tones heard: %s\n", heard.c_str());
    return true;
}

}  // namespace

bool check(const std::vector<std::string>& a, bool* handled) {
    *handled = true;
    if (a[0] == "log-order" && a.size() >= 2) return logOrder(a);
    if (a[0] == "log-number" && a.size() == 5) return logNumber(a);
    if (a[0] == "sql-rows" && a.size() == 4) return sqlCheck(a);
    if (a[0] == "file-lines" && a.size() >= 2) return fileLines(a);
    if (a[0] == "m3u-is-playlist" && a.size() == 3) return m3uIsPlaylist(a);
    if (a[0] == "tones" && a.size() >= 3) return tonesCheck(a);
    *handled = false;
    return false;
}

}  // namespace journey
