/*
 * Decides with FFmpeg whether a path holds a complete movie or a decodable still picture. The
 * deleter structs let unique_ptr close the demuxer, codec, packet and frame on every early return.
 * isMovieFile reads every packet to the end, while isStillImageFile decodes only the first packet
 * of the best video stream.
 */
#include "platform/media/MediaFileCheck.h"

#include <memory>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/FfmpegSupport.h"
#include "platform/media/MovieAsset.h"

namespace media {
namespace {

// Decoding stops at pictures larger than this, which is 8000 x 8000.
constexpr int64_t kLargestPicture = 64'000'000;  // pixels

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// FFmpeg's demuxers of single pictures: "image2" and the "<codec>_pipe" family.
bool isPictureDemuxer(std::string_view name) { return name == "image2" || name.ends_with("_pipe"); }

}  // namespace

bool isMovieFile(const std::string& path) {
    const auto asset = MovieAsset::open(path);
    // The movie asset must first report a positive duration and a video track; FFmpeg then checks
    // the samples.
    if (!asset || asset->durationSeconds() <= 0 || asset->tracksWithMediaType(MediaType::video).empty()) return false;
    // Every sample must be there: a cut-off file loses its index or the end of its data.
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return false;
    std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return false;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) return false;
    int videoPackets = 0;
    int read = 0;
    while ((read = av_read_frame(input.get(), packet.get())) >= 0) {
        // The flag is read before unref clears the packet. A corrupt packet in any stream rejects
        // the file.
        const bool corrupt = packet->flags & AV_PKT_FLAG_CORRUPT;
        if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++videoPackets;
        av_packet_unref(packet.get());
        if (corrupt) return false;
    }
    // Reading must stop at end of file rather than on an error, and at least one packet must
    // belong to a video stream.
    return read == AVERROR_EOF && videoPackets > 0;
}

bool isStillImageFile(const std::string& path) {
    ffmpeg::prepare();
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return false;
    std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    // Only single-picture demuxers pass, so a movie file with a video stream is not taken for a
    // still.
    if (!isPictureDemuxer(input->iformat->name)) return false;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return false;
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), input->streams[stream]->codecpar) < 0) return false;
    // max_pixels limits the size that will be decoded. AV_EF_EXPLODE makes the decoder fail on
    // bitstream errors instead of concealing them.
    codec->max_pixels = kLargestPicture;
    codec->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return false;
    // Packets of other streams are skipped. The loop ends once the first packet of the chosen
    // stream has been sent.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream;
        const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0) return false;
        if (ours) break;
    }
    // A null packet starts draining, so a decoder that holds the picture back releases it now.
    avcodec_send_packet(codec.get(), nullptr);
    // The frame must decode, have a size, and carry neither decode error flags nor the corrupt
    // flag.
    return avcodec_receive_frame(codec.get(), frame.get()) == 0 && frame->width > 0 && frame->height > 0 &&
           !(frame->decode_error_flags) && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
}

}  // namespace media
