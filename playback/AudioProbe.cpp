#include "playback/AudioProbe.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace velto {

namespace {

// In these containers the header names the stream's rate itself; reading
// packets to find it costs more than the rest of a start. Others are read
// further: an MP4 sample entry may carry a rate other than the stream's, and
// an AAC header the core rate of a stream that decodes at twice that.
bool headerRateIsTheStreamRate(const AVFormatContext* context, const AVCodecParameters* codec) {
    static const char* const kHeaderRateFormats[] = {"wav", "w64", "aiff", "flac", "ape", "wv", "tta"};
    if (codec->sample_rate <= 0 || !context->iformat || !context->iformat->name) return false;
    for (const char* name : kHeaderRateFormats)
        if (std::strcmp(context->iformat->name, name) == 0) return true;
    return false;
}

}  // namespace

int probeSampleRate(const char* path) {
    if (!path) return 0;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path, nullptr, nullptr) < 0) return 0;
    int rate = 0;
    int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream >= 0 && headerRateIsTheStreamRate(context, context->streams[stream]->codecpar)) {
        rate = context->streams[stream]->codecpar->sample_rate;
    } else if (avformat_find_stream_info(context, nullptr) >= 0) {
        stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream >= 0) rate = context->streams[stream]->codecpar->sample_rate;
    }
    avformat_close_input(&context);
    return rate;
}

}  // namespace velto
