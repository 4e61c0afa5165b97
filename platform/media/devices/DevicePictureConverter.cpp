/*
 * Turns a camera's raw picture into the buffer the capture asked for, dispatching on the GStreamer
 * format name to a libyuv converter. convert() picks the path: NV12 buffers go to convertPlanar(),
 * other buffers are written as four-byte BGRA pixels (libyuv's ARGB memory order), straight or row
 * by row through convertMirrored() when the sizes match, else letterboxed through convertFitted().
 * The scratch vectors converted_ and scaled_ are reused from call to call, resized to what each
 * path needs.
 */
#include "platform/media/devices/DevicePictureConverter.h"

#include <libyuv.h>

#include <algorithm>

#include "platform/media/ImageOps.h"
#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

// libyuv calls return 0 on success; a format not named here leaves result at -1, so the picture is
// refused. YV12 stores V before U, so its chroma planes are passed swapped.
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

// NV12 planes the converter writes into.
struct Nv12Planes {
    uint8_t* luma;
    int lumaStride;
    uint8_t* chroma;
    int chromaStride;
};

bool toNv12(const RawPicture& raw, const Nv12Planes& into) {
    const auto* const* p = raw.planes;
    const int* s = raw.strides;
    const int w = raw.width;
    const int h = raw.height;
    const auto& f = raw.format;
    auto* y = into.luma;
    const int sy = into.lumaStride;
    auto* uv = into.chroma;
    const int suv = into.chromaStride;
    int result = -1;
    if (f == "YUY2") result = libyuv::YUY2ToNV12(p[0], s[0], y, sy, uv, suv, w, h);
    else if (f == "UYVY") result = libyuv::UYVYToNV12(p[0], s[0], y, sy, uv, suv, w, h);
    else if (f == "NV12") result = libyuv::NV12Copy(p[0], s[0], p[1], s[1], y, sy, uv, suv, w, h);
    else if (f == "NV21") result = libyuv::NV21ToNV12(p[0], s[0], p[1], s[1], y, sy, uv, suv, w, h);
    else if (f == "I420") result = libyuv::I420ToNV12(p[0], s[0], p[1], s[1], p[2], s[2], y, sy, uv, suv, w, h);
    else if (f == "YV12") result = libyuv::I420ToNV12(p[0], s[0], p[2], s[2], p[1], s[1], y, sy, uv, suv, w, h);
    // With its chroma planes given the other way round, the NV21 writer interleaves U first.
    else if (f == "Y42B") result = libyuv::I422ToNV21(p[0], s[0], p[2], s[2], p[1], s[1], y, sy, uv, suv, w, h);
    else if (f == "Y444") result = libyuv::I444ToNV12(p[0], s[0], p[1], s[1], p[2], s[2], y, sy, uv, suv, w, h);
    else if (f == "BGRA") result = libyuv::ARGBToNV12(p[0], s[0], y, sy, uv, suv, w, h);
    // Grey has neutral chroma, the same in either order.
    else if (f == "GRAY8") result = libyuv::I400ToNV21(p[0], s[0], y, sy, uv, suv, w, h);
    return result == 0;
}

// The 4:2:0 layouts, whose chroma planes have one row for every two picture rows.
bool halfHeightChroma(std::string_view format) {
    return format == "I420" || format == "YV12" || format == "NV12" || format == "NV21";
}

// Row y of a raw picture, as a picture of its own.
RawPicture row(const RawPicture& raw, int y) {
    // Only the plane pointers move; strides stay, so the one-row picture reads the same memory.
    // Unused planes are null and stay null, and for 4:2:0 both rows 4 and 5 read chroma row 2.
    RawPicture part = raw;
    part.height = 1;
    part.planes[0] += size_t(y) * raw.strides[0];
    const int chromaRow = halfHeightChroma(raw.format) ? y / 2 : y;
    for (int plane = 1; plane < 3; ++plane) {
        if (part.planes[plane]) part.planes[plane] += size_t(chromaRow) * raw.strides[plane];
    }
    return part;
}

// In a packed 4:2:2 layout each four bytes are two pixels sharing their chroma: the byte order
// that swaps the two lumas, so that reversing the groups mirrors the pixels.
const uint8_t* lumaSwap(std::string_view format) {
    // Shuffle masks for libyuv::ARGBShuffle, which applies one reordering to every four-byte
    // group; any other format gets null and is mirrored after conversion instead.
    static const uint8_t yuy2[16] = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15};
    static const uint8_t uyvy[16] = {0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13};
    return format == "YUY2" ? yuy2 : format == "UYVY" ? uyvy : nullptr;
}

}  // namespace

bool DevicePictureConverter::convert(const RawPicture& raw, PixelBuffer& picture, bool mirrored) {
    // NV12 is sent off before locking, since convertPlanar() locks the buffer itself.
    if (picture.format() == PixelFormat::NV12) return convertPlanar(raw, picture, mirrored);
    picture.lockBaseAddress();
    const bool sameSize = raw.width == picture.width() && raw.height == picture.height();
    const bool converted = sameSize && !mirrored ? toBgra(raw, picture.baseAddress(), int(picture.bytesPerRow()))
                           : sameSize            ? convertMirrored(raw, picture)
                                                 : convertFitted(raw, picture, mirrored);
    picture.unlockBaseAddress();
    return converted;
}

// A row at a time, mirrored while it is still in the first-level cache: the picture is written
// once, as the unmirrored conversion writes it. A packed 4:2:2 row is mirrored before it is
// converted, at half the bytes.
bool DevicePictureConverter::convertMirrored(const RawPicture& raw, PixelBuffer& picture) {
    const int stride = int(picture.bytesPerRow());
    // The swap path needs whole two-pixel groups, so an odd width such as 641 falls back to
    // convert-then-mirror with a BGRA scratch row of 641 * 4 = 2564 bytes; an even-width YUY2 row
    // of 640 uses the packed 640 * 2 = 1280 bytes.
    const uint8_t* swap = raw.width % 2 == 0 ? lumaSwap(raw.format) : nullptr;
    const int rowBytes = swap ? raw.width * 2 : raw.width * 4;
    converted_.resize(size_t(rowBytes));
    for (int y = 0; y < raw.height; ++y) {
        const RawPicture part = row(raw, y);
        uint8_t* into = picture.baseAddress() + size_t(y) * stride;
        if (swap) {
            // Reversing the row as width / 2 four-byte groups (320 for 640 pixels) puts the pixel
            // pairs in mirrored order; the shuffle then swaps the two lumas inside each pair.
            libyuv::ARGBMirror(part.planes[0], part.strides[0], converted_.data(), rowBytes, raw.width / 2, 1);
            libyuv::ARGBShuffle(converted_.data(), rowBytes, converted_.data(), rowBytes, swap, raw.width / 2, 1);
            RawPicture mirrored = part;
            mirrored.planes[0] = converted_.data();
            // A failing row returns at once, leaving the rows above it already written.
            if (!toBgra(mirrored, into, stride)) return false;
        } else {
            if (!toBgra(part, converted_.data(), rowBytes)) return false;
            // Other layouts are converted into the one-row scratch first, then mirrored into
            // place, so the destination row is still written once.
            libyuv::ARGBMirror(converted_.data(), rowBytes, into, stride, raw.width, 1);
        }
    }
    return true;
}

// The whole picture inside the asked size, centred, its shape kept.
bool DevicePictureConverter::convertFitted(const RawPicture& raw, PixelBuffer& picture, bool mirrored) {
    // The whole raw picture is converted at a tight stride before scaling. For 1280x720 into
    // 640x480, scale is min(0.5, 0.667) = 0.5, giving a 640x360 fit placed (480 - 360) / 2 = 60
    // rows down.
    const int rawStride = raw.width * 4;
    converted_.resize(size_t(rawStride) * raw.height);
    if (!toBgra(raw, converted_.data(), rawStride)) return false;
    const int width = picture.width();
    const int height = picture.height();
    const int stride = int(picture.bytesPerRow());
    const double scale = std::min(double(width) / raw.width, double(height) / raw.height);
    const int fitWidth = std::clamp(int(raw.width * scale + 0.5), 1, width);
    const int fitHeight = std::clamp(int(raw.height * scale + 0.5), 1, height);
    uint8_t* target = picture.baseAddress();
    if (mirrored) {
        // When mirrored, the fitted picture is built in scaled_ at the buffer's own stride, and
        // ARGBMirror then copies it reversed into the buffer.
        scaled_.resize(size_t(stride) * height);
        target = scaled_.data();
    }
    // The bars around a smaller fit are filled first; an exact fit covers every pixel, so the fill
    // is skipped.
    if (fitWidth != width || fitHeight != height) libyuv::ARGBRect(target, stride, 0, 0, width, height, 0xFF000000);
    uint8_t* fitted = target + size_t((height - fitHeight) / 2) * stride + size_t((width - fitWidth) / 2) * 4;
    libyuv::ARGBScale(converted_.data(), rawStride, raw.width, raw.height, fitted, stride, fitWidth, fitHeight,
                      libyuv::kFilterBilinear);
    if (mirrored) libyuv::ARGBMirror(target, stride, picture.baseAddress(), stride, width, height);
    return true;
}

// The picture's own planes: converted, scaled to fit when the sizes differ, then mirrored in place
// (at 1.5 bytes a pixel, the mirror is a short pass of its own).
bool DevicePictureConverter::convertPlanar(const RawPicture& raw, PixelBuffer& picture, bool mirrored) {
    picture.lockBaseAddress();
    const Nv12Planes target{picture.baseAddressOfPlane(0), int(picture.bytesPerRowOfPlane(0)),
                            picture.baseAddressOfPlane(1), int(picture.bytesPerRowOfPlane(1))};
    bool converted = false;
    if (raw.width == picture.width() && raw.height == picture.height()) {
        converted = toNv12(raw, target);
    } else {
        // A tight NV12 copy at the raw size: chroma rows hold an even number of bytes and there
        // are half as many rows, rounded up, so 641x481 gives a 642-byte chroma stride over 241
        // rows.
        const int chromaStride = (raw.width + 1) / 2 * 2;
        const size_t lumaBytes = size_t(raw.width) * size_t(raw.height);
        converted_.resize(lumaBytes + size_t(chromaStride) * size_t((raw.height + 1) / 2));
        const Nv12Planes unscaled{converted_.data(), raw.width, converted_.data() + lumaBytes, chromaStride};
        converted = toNv12(raw, unscaled);
        if (converted) {
            // Even sizes and offsets, so that the picture's chroma pairs line up with the fitted one's.
            const double scale = std::min(double(picture.width()) / raw.width, double(picture.height()) / raw.height);
            // Halving before rounding keeps both sides even and at least 2. For 1280x720 into
            // 640x480 the fit is 640x360 and top = 120 / 4 * 2 = 60; chroma starts top / 2 = 30
            // rows down and left bytes across, as each interleaved pair spans two bytes for two
            // pixels.
            const int fitWidth = std::clamp(int(raw.width * scale / 2 + 0.5) * 2, 2, picture.width());
            const int fitHeight = std::clamp(int(raw.height * scale / 2 + 0.5) * 2, 2, picture.height());
            const int left = (picture.width() - fitWidth) / 4 * 2;
            const int top = (picture.height() - fitHeight) / 4 * 2;
            // The whole picture is blacked before the fit is drawn over it, and only when bars
            // remain.
            if (fitWidth != picture.width() || fitHeight != picture.height()) ImageOps::fillBlack(picture);
            libyuv::NV12Scale(unscaled.luma, unscaled.lumaStride, unscaled.chroma, unscaled.chromaStride, raw.width,
                              raw.height, target.luma + size_t(top) * target.lumaStride + left, target.lumaStride,
                              target.chroma + size_t(top / 2) * target.chromaStride + left, target.chromaStride,
                              fitWidth, fitHeight, libyuv::kFilterBilinear);
        }
    }
    // Mirroring follows either path, in place on the picture's own planes.
    if (converted && mirrored) ImageOps::mirrorHorizontally(picture);
    picture.unlockBaseAddress();
    return converted;
}

}  // namespace media
