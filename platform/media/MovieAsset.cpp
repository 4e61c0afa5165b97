#include "platform/media/MovieAsset.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "platform/media/FfmpegSupport.h"

namespace media {

namespace {

int clockwiseRotation(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    int degrees = static_cast<int>(std::lround(-counterClockwise)) % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

}  // namespace

std::optional<MovieAsset> MovieAsset::open(const std::string& path) {
    ffmpeg::prepare();
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        return std::nullopt;
    }
    MovieAsset asset;
    if (context->duration > 0) asset.durationSeconds_ = double(context->duration) / AV_TIME_BASE;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream* stream = context->streams[index];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        MovieTrack track;
        track.mediaType = parameters->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::video : MediaType::audio;
        track.codecName = avcodec_get_name(parameters->codec_id);
        track.width = parameters->width;
        track.height = parameters->height;
        track.rotation = clockwiseRotation(stream);
        track.sampleRate = parameters->sample_rate;
        track.channels = parameters->ch_layout.nb_channels;
        if (stream->duration > 0) track.durationSeconds = double(stream->duration) * av_q2d(stream->time_base);
        track.sampleCount = stream->nb_frames;
        asset.tracks_.push_back(track);
    }
    avformat_close_input(&context);
    return asset;
}

std::vector<MovieTrack> MovieAsset::tracksWithMediaType(MediaType type) const {
    std::vector<MovieTrack> matching;
    for (const auto& track : tracks_) {
        if (track.mediaType == type) matching.push_back(track);
    }
    return matching;
}

}  // namespace media
