#include "platform/media/MovieAsset.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "platform/media/FfmpegSupport.h"

namespace media {

namespace {

// The QuickTime demuxer when the file's extension is one of its own ("mp4", "mov", "m4a", ...):
// opening with it spares running the probe of every demuxer FFmpeg has, each of which stays
// resident once run. It refuses a file without a movie index, which is then probed as any other.
const AVInputFormat* quickTimeDemuxerFor(const std::string& path) {
    const AVInputFormat* quickTime = av_find_input_format("mp4");
    if (!quickTime || !quickTime->extensions || !av_match_ext(path.c_str(), quickTime->extensions)) return nullptr;
    return quickTime;
}

AVFormatContext* openInput(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (const AVInputFormat* format = quickTimeDemuxerFor(path)) {
        if (avformat_open_input(&context, path.c_str(), format, nullptr) == 0) return context;
    }
    return avformat_open_input(&context, path.c_str(), nullptr, nullptr) == 0 ? context : nullptr;
}

// The container's header told the duration and, for every picture and sound track, its codec and
// its size or rate: nothing needs decoding (an MPEG-4 file tells all of it in its index).
bool headerTellsAll(const AVFormatContext* context) {
    if (context->duration <= 0) return false;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVCodecParameters* parameters = context->streams[index]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
            (parameters->codec_id == AV_CODEC_ID_NONE || parameters->width <= 0 || parameters->height <= 0)) {
            return false;
        }
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO &&
            (parameters->codec_id == AV_CODEC_ID_NONE || parameters->sample_rate <= 0 ||
             parameters->ch_layout.nb_channels <= 0)) {
            return false;
        }
    }
    return true;
}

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
    AVFormatContext* context = openInput(path);
    if (!context) return std::nullopt;
    if (!headerTellsAll(context) && avformat_find_stream_info(context, nullptr) < 0) {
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
