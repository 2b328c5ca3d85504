#pragma once
// Fixture files for the audio benchmarks, made once per run with ffmpeg.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchaudio {

inline std::string workDir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/velto-bench-audio-XXXXXX";
        char* p = mkdtemp(pattern);
        return std::string(p ? p : "/tmp");
    }();
    return dir;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// 60 s of stereo 24-bit 96 kHz FLAC: noise under a tone, so the encoder has real work.
inline std::string flac2496() {
    std::string path = workDir() + "/sixty.flac";
    if (!exists(path)) {
        std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i 'anoisesrc=r=96000:a=0.2:d=60:seed=5' "
            "-f lavfi -i 'sine=f=440:r=96000:d=60' -filter_complex "
            "'[0][1]amix=inputs=2,aformat=sample_fmts=s32:channel_layouts=stereo' "
            "-c:a flac -bits_per_raw_sample 24 '" +
            path + "'";
        if (std::system(cmd.c_str()) != 0) return "";
    }
    return path;
}

// A WAV file of about 500 MB (24-bit stereo at 96 kHz, about 15 minutes).
inline std::string bigWav() {
    std::string path = workDir() + "/big.wav";
    if (!exists(path)) {
        std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i 'anoisesrc=r=96000:a=0.2:d=910:seed=9' "
            "-ac 2 -c:a pcm_s24le '" +
            path + "'";
        if (std::system(cmd.c_str()) != 0) return "";
    }
    return path;
}

inline double cpuSeconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

inline long rssKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

inline int openFds() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

}  // namespace benchaudio
