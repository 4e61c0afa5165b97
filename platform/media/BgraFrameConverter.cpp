/*
 * Turns decoded video frames, and existing pixel buffers, into BGRA pixel buffers drawn from a
 * pool that is reused for as long as the output size stays the same. Common YUV layouts go through
 * libyuv; any other frame format goes through a cached swscale context at the same size. Rescaling
 * a buffer uses libyuv directly for BGRA input; other input is treated as two-plane luma and
 * interleaved chroma, scaled into a reusable scratch buffer and then converted. Every path returns
 * null on empty sizes or on any conversion failure.
 */
#include "platform/media/BgraFrameConverter.h"

#include <libyuv.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/media/PixelBuffer.h"

namespace media {

// The scaler is created lazily, so it may still be null when the converter is destroyed.
BgraFrameConverter::~BgraFrameConverter() { sws_freeContext(scaler_); }

std::shared_ptr<PixelBuffer> BgraFrameConverter::convert(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return nullptr;
    auto picture = bufferOfSize(frame.width, frame.height);
    uint8_t* rows = picture->baseAddress();
    const int stride = int(picture->bytesPerRow());
    // libyuv's ARGB is B, G, R, A in memory; J420 is the full-range (JPEG) flavour.
    int converted = -1;
    // The libyuv functions return 0 on success, which is the value tested below.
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
            // The swscale path returns a bool instead of a status, so success is mapped to 0 here.
            if (!convertWithSwscale(frame, *picture)) return nullptr;
            converted = 0;
            break;
    }
    return converted == 0 ? picture : nullptr;
}

std::shared_ptr<PixelBuffer> BgraFrameConverter::convert(const PixelBuffer& picture, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto converted = bufferOfSize(width, height);
    uint8_t* rows = converted->baseAddress();
    const int stride = int(converted->bytesPerRow());
    if (picture.format() == PixelFormat::BGRA) {
        return libyuv::ARGBScale(picture.baseAddressOfPlane(0), int(picture.bytesPerRowOfPlane(0)), picture.width(),
                                 picture.height(), rows, stride, width, height, libyuv::kFilterBilinear) == 0
                   ? converted
                   : nullptr;
    }
    const uint8_t* luma = picture.baseAddressOfPlane(0);
    const uint8_t* chroma = picture.baseAddressOfPlane(1);
    int lumaStride = int(picture.bytesPerRowOfPlane(0));
    int chromaStride = int(picture.bytesPerRowOfPlane(1));
    // Scaling happens only when the size changes; otherwise the source planes are converted as
    // they are.
    if (width != picture.width() || height != picture.height()) {
        const size_t lumaBytes = size_t(width) * size_t(height);
        // The chroma row is rounded up to an even byte count; for example width 641 and height 361
        // give a chroma stride of 642, 181 chroma rows, and 231401 plus 116202 scratch bytes.
        const int scaledChromaStride = (width + 1) / 2 * 2;
        scaled_.resize(lumaBytes + size_t(scaledChromaStride) * size_t((height + 1) / 2));
        if (libyuv::NV12Scale(luma, lumaStride, chroma, chromaStride, picture.width(), picture.height(), scaled_.data(),
                              width, scaled_.data() + lumaBytes, scaledChromaStride, width, height,
                              libyuv::kFilterBilinear) != 0) {
            return nullptr;
        }
        luma = scaled_.data();
        chroma = scaled_.data() + lumaBytes;
        lumaStride = width;
        chromaStride = scaledChromaStride;
    }
    return libyuv::NV12ToARGB(luma, lumaStride, chroma, chromaStride, rows, stride, width, height) == 0 ? converted
                                                                                                        : nullptr;
}

std::shared_ptr<PixelBuffer> BgraFrameConverter::bufferOfSize(int width, int height) {
    // A new pool is made only when the size changes, so buffers of a repeated size are recycled.
    if (!pool_ || pool_->width() != width || pool_->height() != height) {
        pool_ = PixelBufferPool::create(PixelFormat::BGRA, width, height);
    }
    return pool_->createPixelBuffer();
}

bool BgraFrameConverter::convertWithSwscale(const AVFrame& frame, PixelBuffer& picture) {
    // Reuses the existing context when the parameters match and only converts the pixel format,
    // keeping the frame's width and height.
    scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
                                   frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    uint8_t* planes[4] = {picture.baseAddress(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(picture.bytesPerRow()), 0, 0, 0};
    // sws_scale answers the number of output rows written, so success means every row of the frame
    // was converted.
    return sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides) == frame.height;
}

}  // namespace media
