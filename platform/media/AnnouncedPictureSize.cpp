/*
 * Wraps an FFmpeg parser together with a codec context filled from the stream parameters. look()
 * runs each packet through the parser, which keeps its state between calls, and reports the size
 * once the parser has one.
 */
#include "platform/media/AnnouncedPictureSize.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

std::unique_ptr<AnnouncedPictureSize> AnnouncedPictureSize::make(const AVCodecParameters& parameters) {
    auto announced = std::unique_ptr<AnnouncedPictureSize>(new AnnouncedPictureSize);
    announced->parser_ = av_parser_init(parameters.codec_id);
    announced->codec_ = avcodec_alloc_context3(nullptr);
    if (!announced->parser_ || !announced->codec_ ||
        avcodec_parameters_to_context(announced->codec_, &parameters) < 0) {
        return nullptr;
    }
    // Each packet is one whole picture, as demuxers hand them out.
    announced->parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    return announced;
}

AnnouncedPictureSize::~AnnouncedPictureSize() {
    if (parser_) av_parser_close(parser_);
    avcodec_free_context(&codec_);
}

std::optional<PictureSize> AnnouncedPictureSize::look(const AVPacket& packet) {
    uint8_t* parsed = nullptr;
    int parsedSize = 0;
    av_parser_parse2(parser_, codec_, &parsed, &parsedSize, packet.data, packet.size, packet.pts, packet.dts,
                     packet.pos);
    // The coded size is preferred; the parser's display size is used when it gives no coded size.
    const int width = parser_->coded_width > 0 ? parser_->coded_width : parser_->width;
    const int height = parser_->coded_height > 0 ? parser_->coded_height : parser_->height;
    // Zero or negative means the size has not been announced yet.
    if (width <= 0 || height <= 0) return std::nullopt;
    return PictureSize{width, height};
}

}  // namespace media
