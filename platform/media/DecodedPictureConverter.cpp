/*
 * Routes each decoded frame either to a plane copy into a pooled NV12 buffer or to the BGRA
 * converter. One pool is kept and remade whenever the frame size changes.
 */
#include "platform/media/DecodedPictureConverter.h"

#include <libyuv.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/media/PixelBuffer.h"

namespace media {

std::shared_ptr<PixelBuffer> DecodedPictureConverter::convert(const AVFrame& frame) {
    const bool planarLayout = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_NV12;
    // Zero and odd sizes go to BGRA, because 4:2:0 chroma covers 2 x 2 pixels and an odd side has
    // no whole chroma sample at its edge.
    const bool evenSize = frame.width > 0 && frame.height > 0 && frame.width % 2 == 0 && frame.height % 2 == 0;
    return planarLayout && evenSize ? planar(frame) : bgra_.convert(frame);
}

std::shared_ptr<PixelBuffer> DecodedPictureConverter::planar(const AVFrame& frame) {
    // A pool gives buffers of one size only, so a stream that goes from 1280 x 720 to 640 x 360
    // gets a new 640 x 360 pool at its first smaller frame.
    if (!pool_ || pool_->width() != frame.width || pool_->height() != frame.height) {
        pool_ = PixelBufferPool::create(PixelFormat::NV12, frame.width, frame.height);
    }
    auto picture = pool_->createPixelBuffer();
    uint8_t* luma = picture->baseAddressOfPlane(0);
    uint8_t* chroma = picture->baseAddressOfPlane(1);
    const int lumaStride = int(picture->bytesPerRowOfPlane(0));
    const int chromaStride = int(picture->bytesPerRowOfPlane(1));
    // NV12 input needs only a plane copy. I420's separate U and V planes are interleaved into the
    // one chroma plane.
    const int copied =
        frame.format == AV_PIX_FMT_NV12
            ? libyuv::NV12Copy(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], luma, lumaStride,
                               chroma, chromaStride, frame.width, frame.height)
            : libyuv::I420ToNV12(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
                                 frame.linesize[2], luma, lumaStride, chroma, chromaStride, frame.width, frame.height);
    // libyuv returns 0 on success. On failure the buffer is dropped and the caller gets null.
    return copied == 0 ? picture : nullptr;
}

}  // namespace media
