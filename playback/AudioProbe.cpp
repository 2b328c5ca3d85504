#include "playback/AudioProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace velto {

int probeSampleRate(const char* path) {
    if (!path) return 0;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path, nullptr, nullptr) < 0) return 0;
    int rate = 0;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream >= 0) rate = context->streams[stream]->codecpar->sample_rate;
    }
    avformat_close_input(&context);
    return rate;
}

}  // namespace velto
