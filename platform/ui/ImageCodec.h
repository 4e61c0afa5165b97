#pragma once
// Internal to the toolkit: PNG (libpng) and JPEG (TurboJPEG) files and bytes to and from
// premultiplied BGRA pixels. Images come from outside too (camera covers), and a header may claim
// any size: more than kMaxImageFileBytes, or a header claiming more than kMaxImageSide pixels a
// side or kMaxImagePixels in all, is refused with a console line before any pixel memory is taken.
// Decoding time and memory are bounded too: a progressive JPEG's every scan walks the whole picture,
// so one whose scans times blocks (arithmetic-coded ones weighing more) exceed kMaxScanBlocks (half
// a second of the main thread at worst, so a slower phone still stays within a second), or whose
// coefficients held until the last scan exceed kMaxCoefficientBytes, is refused before its
// decoding starts; so is a PNG whose samples exceed kMaxPngDecodeBytes. Pictures from outside may be decoded for a size they are shown at:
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
// An arithmetic-coded block costs about three Huffman-coded ones.
inline constexpr int64_t kArithmeticBlockWork = 3;
// A progressive picture's coefficients, all held until its last scan: 4096x4096 at 4:2:0 fits,
// 8192x4096 at 4:4:4 (200 MB) does not.
inline constexpr int64_t kMaxCoefficientBytes = 64 << 20;
// What libpng produces of a picture before it can be reduced: its samples at their own depth, and
// at least the RGBA picture. 4096x4096 RGBA of 8 bits fits, 8192x4096 of 16 bits (256 MB) does not.
inline constexpr int64_t kMaxPngDecodeBytes = 64 << 20;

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
