#include "platform/media/BgraFrameConverter.h"

#include <libyuv.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/media/PixelBuffer.h"

namespace media {

BgraFrameConverter::~BgraFrameConverter() { sws_freeContext(scaler_); }

std::shared_ptr<PixelBuffer> BgraFrameConverter::convert(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return nullptr;
    if (!pool_ || pool_->width() != frame.width || pool_->height() != frame.height) {
        pool_ = PixelBufferPool::create(PixelFormat::BGRA, frame.width, frame.height);
    }
    auto picture = pool_->createPixelBuffer();
    uint8_t* rows = picture->baseAddress();
    const int stride = int(picture->bytesPerRow());
    // libyuv's ARGB is B, G, R, A in memory; J420 is the full-range (JPEG) flavour.
    int converted = -1;
    switch (frame.format) {
        case AV_PIX_FMT_YUV420P:
            converted = libyuv::I420ToARGB(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                                           frame.data[2], frame.linesize[2], rows, stride, frame.width, frame.height);
            break;
        case AV_PIX_FMT_YUVJ420P:
            converted = libyuv::J420ToARGB(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                                           frame.data[2], frame.linesize[2], rows, stride, frame.width, frame.height);
            break;
        case AV_PIX_FMT_NV12:
            converted = libyuv::NV12ToARGB(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], rows,
                                           stride, frame.width, frame.height);
            break;
        default:
            if (!convertWithSwscale(frame, *picture)) return nullptr;
            converted = 0;
            break;
    }
    return converted == 0 ? picture : nullptr;
}

bool BgraFrameConverter::convertWithSwscale(const AVFrame& frame, PixelBuffer& picture) {
    scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
                                   frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    uint8_t* planes[4] = {picture.baseAddress(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(picture.bytesPerRow()), 0, 0, 0};
    return sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides) == frame.height;
}

}  // namespace media
