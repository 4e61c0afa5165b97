/*
 * Converts a camera's raw picture, named by a format string, into a BGRA pixel buffer of the
 * buffer's own size. It mirrors the picture when asked, and a picture of another size is fitted
 * inside, centred. A picture already at the buffer's size and not mirrored is converted straight
 * into the buffer. Any other picture is first converted into a scratch buffer, then flipped or
 * scaled into place. The scratch buffers are members, so they are reused from call to call and
 * grow only when needed.
 */
#include "platform/media/DevicePictureConverter.h"

#include <libyuv.h>

#include <algorithm>

#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

// An unknown format string leaves result at -1, so it reports failure and writes nothing. YV12
// stores V before U, so its second and third planes are passed in swapped order.
bool toBgra(const RawPicture& raw, uint8_t* into, int stride) {
    const auto* const* p = raw.planes;
    const int* s = raw.strides;
    const int w = raw.width;
    const int h = raw.height;
    const auto& f = raw.format;
    int result = -1;
    if (f == "YUY2") result = libyuv::YUY2ToARGB(p[0], s[0], into, stride, w, h);
    else if (f == "UYVY") result = libyuv::UYVYToARGB(p[0], s[0], into, stride, w, h);
    else if (f == "NV12") result = libyuv::NV12ToARGB(p[0], s[0], p[1], s[1], into, stride, w, h);
    else if (f == "NV21") result = libyuv::NV21ToARGB(p[0], s[0], p[1], s[1], into, stride, w, h);
    else if (f == "I420") result = libyuv::I420ToARGB(p[0], s[0], p[1], s[1], p[2], s[2], into, stride, w, h);
    else if (f == "YV12") result = libyuv::I420ToARGB(p[0], s[0], p[2], s[2], p[1], s[1], into, stride, w, h);
    else if (f == "Y42B") result = libyuv::I422ToARGB(p[0], s[0], p[1], s[1], p[2], s[2], into, stride, w, h);
    else if (f == "Y444") result = libyuv::I444ToARGB(p[0], s[0], p[1], s[1], p[2], s[2], into, stride, w, h);
    else if (f == "BGRA") result = libyuv::ARGBCopy(p[0], s[0], into, stride, w, h);
    else if (f == "GRAY8") result = libyuv::I400ToARGB(p[0], s[0], into, stride, w, h);
    return result == 0;
}

}  // namespace

bool DevicePictureConverter::convert(const RawPicture& raw, PixelBuffer& picture, bool mirrored) {
    const int width = picture.width();
    const int height = picture.height();
    const int stride = int(picture.bytesPerRow());
    // The base address stays locked for the whole conversion and is unlocked on every path, failed
    // or not.
    picture.lockBaseAddress();
    uint8_t* into = picture.baseAddress();
    bool converted = false;
    if (raw.width == width && raw.height == height && !mirrored) {
        converted = toBgra(raw, into, stride);
    } else {
        // The scratch picture has 4 bytes per pixel and no padding. A 1280 x 720 raw picture needs
        // 5120 x 720 = 3,686,400 bytes.
        const int rawStride = raw.width * 4;
        converted_.resize(size_t(rawStride) * raw.height);
        converted = toBgra(raw, converted_.data(), rawStride);
        if (converted && raw.width == width && raw.height == height) {
            // Same size but mirrored: only a horizontal flip from scratch into the buffer.
            libyuv::ARGBMirror(converted_.data(), rawStride, into, stride, width, height);
        } else if (converted) {
            // The whole picture inside the asked size, centred, its shape kept.
            const double scale = std::min(double(width) / raw.width, double(height) / raw.height);
            // The smaller ratio wins. For 1280 x 720 into 640 x 480, scale = min(0.5, 0.667) =
            // 0.5, so the fit is 640 x 360 with left 0 and top 60, leaving bars above and below.
            // The clamp keeps each side between 1 pixel and the buffer's side.
            const int fitWidth = std::clamp(int(raw.width * scale + 0.5), 1, width);
            const int fitHeight = std::clamp(int(raw.height * scale + 0.5), 1, height);
            const int left = (width - fitWidth) / 2;
            const int top = (height - fitHeight) / 2;
            uint8_t* target = into;
            if (mirrored) {
                // When mirrored, the picture is scaled into a second scratch buffer laid out like
                // the destination and then flipped into the destination, rather than being flipped
                // in place.
                scaled_.resize(size_t(stride) * height);
                target = scaled_.data();
            }
            // The whole target is filled with opaque black only when bars are left, so the bars
            // never show earlier contents of the buffer.
            if (fitWidth != width || fitHeight != height) libyuv::ARGBRect(target, stride, 0, 0, width, height, 0xFF000000);
            // The destination is offset by top rows of stride bytes and left pixels of 4 bytes,
            // which places the fitted picture in the centred rectangle.
            libyuv::ARGBScale(converted_.data(), rawStride, raw.width, raw.height, target + size_t(top) * stride + left * 4,
                              stride, fitWidth, fitHeight, libyuv::kFilterBilinear);
            if (mirrored) libyuv::ARGBMirror(target, stride, into, stride, width, height);
        }
    }
    picture.unlockBaseAddress();
    return converted;
}

}  // namespace media
