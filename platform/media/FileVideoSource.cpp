/*
 * Decodes a video file with FFmpeg and draws its pictures straight into a PixelBuffer's planes.
 * open builds a Decoder step by step and gives no source when any step fails, leaving the
 * Decoder's destructor to free what was made. Each drawPicture, under the mutex, decodes the next
 * picture, converts it with a cached swscale context to NV12 or BGRA at the buffer's size, and
 * fills the buffer black when that fails; the mirror is applied only to drawn pictures.
 */
#include "platform/media/FileVideoSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/media/FfmpegSupport.h"
#include "platform/media/ImageOps.h"
#include "platform/media/PixelBuffer.h"

namespace media {

struct FileVideoSource::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    int64_t decoded = 0;

    // Also runs for a half-built Decoder when open returns early.
    ~Decoder() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool receive() { return avcodec_receive_frame(codec, frame) == 0; }

    // The next picture of the file, starting over once at its end.
    bool decodeNext() {
        // Allows a single rewind per call, so a file that yields nothing even after starting over
        // fails instead of looping forever.
        bool rewound = false;
        for (;;) {
            if (receive()) {
                ++decoded;
                return true;
            }
            int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                // At the end of the file an empty packet drains the decoder's buffered pictures
                // before any rewind.
                avcodec_send_packet(codec, nullptr);
                if (receive()) {
                    ++decoded;
                    return true;
                }
                if (rewound) return false;
                rewound = true;
                av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
                // Flushing after the seek drops the decoder's state, which also ends draining, so
                // packets are accepted again.
                avcodec_flush_buffers(codec);
                continue;
            }
            if (read < 0) return false;
            // Packets of other streams are dropped; every packet is unreferenced before the next
            // read.
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }
};

std::shared_ptr<FileVideoSource> FileVideoSource::open(const std::string& path) {
    ffmpeg::prepare();
    auto decoder = std::make_unique<Decoder>();
    if (avformat_open_input(&decoder->format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(decoder->format, nullptr) < 0) return nullptr;
    const AVCodec* codec = nullptr;
    // Picks the file's best video stream and fills in its decoder.
    decoder->stream = av_find_best_stream(decoder->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (decoder->stream < 0 || !codec) return nullptr;
    decoder->codec = avcodec_alloc_context3(codec);
    if (!decoder->codec ||
        avcodec_parameters_to_context(decoder->codec, decoder->format->streams[decoder->stream]->codecpar) < 0 ||
        avcodec_open2(decoder->codec, codec, nullptr) < 0) {
        return nullptr;
    }
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    if (!decoder->packet || !decoder->frame) return nullptr;
    return std::make_shared<FileVideoSource>(std::move(decoder));
}

FileVideoSource::FileVideoSource(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}

FileVideoSource::~FileVideoSource() = default;

int FileVideoSource::width() const { return decoder_->codec->width; }

int FileVideoSource::height() const { return decoder_->codec->height; }

int64_t FileVideoSource::picturesDecoded() const {
    std::lock_guard lock(mutex_);
    return decoder_->decoded;
}

void FileVideoSource::drawPicture(PixelBuffer& picture, const PictureRequest& request) {
    std::lock_guard lock(mutex_);
    Decoder& decoder = *decoder_;
    // An NV12 buffer gets both planes; any other buffer is written as one BGRA plane.
    const bool planar = picture.format() == PixelFormat::NV12;
    uint8_t* target[4] = {picture.baseAddressOfPlane(0), planar ? picture.baseAddressOfPlane(1) : nullptr, nullptr,
                          nullptr};
    int targetStride[4] = {static_cast<int>(picture.bytesPerRowOfPlane(0)),
                           planar ? static_cast<int>(picture.bytesPerRowOfPlane(1)) : 0, 0, 0};
    picture.lockBaseAddress();
    bool drawn = false;
    if (decoder.decodeNext()) {
        // A file's 4:2:0 picture of the asked size reaches NV12 by interleaving its chroma alone.
        AVFrame* frame = decoder.frame;
        // The cached context is reused while the source and target size and format stay the same,
        // and rebuilt when they change.
        decoder.scaler = sws_getCachedContext(decoder.scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), picture.width(),
                                              picture.height(), planar ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA,
                                              SWS_BILINEAR, nullptr, nullptr, nullptr);
        // A missing context or a conversion of zero rows counts as not drawn.
        drawn = decoder.scaler && sws_scale(decoder.scaler, frame->data, frame->linesize, 0, frame->height, target,
                                            targetStride) > 0;
    }
    if (!drawn) {
        ImageOps::fillBlack(picture);
    } else if (request.mirrored) {
        ImageOps::mirrorHorizontally(picture);
    }
    picture.unlockBaseAddress();
}

}  // namespace media
