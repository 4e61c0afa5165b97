/*
 * Converts a BGRA or NV12 picture into I420 planes that the caller supplies, through libyuv. A
 * picture already at the target size is converted straight into the target. Any other picture is
 * first converted at its own size into the member buffer unscaled_, which is reused across calls
 * and grows when needed. It is then scaled bilinearly into the target.
 */
#include "platform/media/I420Converter.h"

#include <libyuv.h>

#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

bool convertAtSameSize(const PixelBuffer& picture, const I420Planes& target) {
    if (picture.format() == PixelFormat::BGRA) {
        // libyuv's ARGB is B, G, R, A in memory.
        return libyuv::ARGBToI420(picture.baseAddressOfPlane(0), int(picture.bytesPerRowOfPlane(0)), target.y,
                                  target.strideY, target.u, target.strideU, target.v, target.strideV, target.width,
                                  target.height) == 0;
    }
    // Any picture that is not BGRA is read as NV12: plane 0 is luma and plane 1 is interleaved
    // chroma pairs.
    return libyuv::NV12ToI420(picture.baseAddressOfPlane(0), int(picture.bytesPerRowOfPlane(0)),
                              picture.baseAddressOfPlane(1), int(picture.bytesPerRowOfPlane(1)), target.y,
                              target.strideY, target.u, target.strideU, target.v, target.strideV, target.width,
                              target.height) == 0;
}

}  // namespace

bool I420Converter::convert(const PixelBuffer& picture, const I420Planes& target) {
    // A zero or negative dimension on either side returns false before libyuv is called.
    if (target.width <= 0 || target.height <= 0 || picture.width() <= 0 || picture.height() <= 0) return false;
    if (picture.width() == target.width && picture.height() == target.height) return convertAtSameSize(picture, target);

    const int width = picture.width();
    const int height = picture.height();
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    // Odd sizes round the chroma up. A 5 x 3 picture takes 15 luma bytes and two 3 x 2 chroma
    // planes of 6 bytes each, so 27 bytes in all.
    unscaled_.resize(size_t(width) * size_t(height) + 2 * size_t(chromaWidth) * size_t(chromaHeight));
    I420Planes unscaled{width,
                        height,
                        unscaled_.data(),
                        unscaled_.data() + size_t(width) * size_t(height),
                        unscaled_.data() + size_t(width) * size_t(height) + size_t(chromaWidth) * size_t(chromaHeight),
                        width,
                        chromaWidth,
                        chromaWidth};
    if (!convertAtSameSize(picture, unscaled)) return false;
    // libyuv returns 0 on success, so a failed conversion or a failed scale gives false.
    return libyuv::I420Scale(unscaled.y, unscaled.strideY, unscaled.u, unscaled.strideU, unscaled.v, unscaled.strideV,
                             width, height, target.y, target.strideY, target.u, target.strideU, target.v,
                             target.strideV, target.width, target.height, libyuv::kFilterBilinear) == 0;
}

}  // namespace media
