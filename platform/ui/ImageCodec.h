#pragma once
// Internal to the toolkit: PNG (libpng) and JPEG (TurboJPEG) files and bytes to and from
// premultiplied BGRA pixels. Images come from outside too (camera covers), and a header may claim
// any size: more than kMaxImageFileBytes, or a header claiming more than kMaxImageSide pixels a
// side or kMaxImagePixels in all, is refused with a console line before any pixel memory is taken.
// Decoding time is bounded too: a progressive JPEG's every scan walks the whole picture, so one
// whose scans times blocks exceed kMaxScanBlocks (half a second of the main thread at worst, so a
// slower phone still stays within a second) is refused
// before its decoding starts. Pictures from outside may be decoded for a size they are shown at:
// a JPEG is then decoded scaled down (libjpeg's scaled IDCT), a PNG reduced by whole steps, so no
// full-size copy is kept.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ui::detail {

struct DecodedImage {
    int width = 0;
    int height = 0;
    // The picture's own size; larger than width x height when it was decoded scaled down.
    int fullWidth = 0;
    int fullHeight = 0;
    std::vector<uint8_t> pixels;
    bool ok() const { return width > 0 && height > 0; }
};

inline constexpr size_t kMaxImageFileBytes = 32 << 20;
inline constexpr int kMaxImageSide = 8192;
inline constexpr int64_t kMaxImagePixels = 8192 * 4096;
// 8x8 blocks of the picture times its scans: eleven scans of the largest picture pass (libjpeg's
// own progressive script has ten), twelve do not. Fourteen took a busy machine over a second.
inline constexpr int64_t kMaxScanBlocks = 6'000'000;

// A size in pixels that the decoded picture needs to cover; none (0 x 0) keeps the full size.
struct PixelBox {
    int width = 0;
    int height = 0;
};

DecodedImage readImageFile(const std::string& path);
// PNG or JPEG bytes, told apart by their signature; anything else gives no image.
// Decoded no smaller than `shownAt` in both directions when it is given.
DecodedImage decodeImage(std::span<const unsigned char> bytes, PixelBox shownAt = {});
bool writePNGFile(const std::string& path, int width, int height, const uint8_t* pixels, int stride);

}  // namespace ui::detail
