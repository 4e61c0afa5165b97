#pragma once
// Internal to the toolkit: PNG (libpng) and JPEG (TurboJPEG) files and bytes to and from
// premultiplied BGRA pixels. Images come from outside too (camera covers), and a header may claim
// any size: more than kMaxImageFileBytes, or a header claiming more than kMaxImageSide pixels a
// side or kMaxImagePixels in all, is refused with a console line before any pixel memory is taken.
// Decoding time and memory are bounded too, by the work the decoding takes, so that no picture
// takes a worker long on any phone: a JPEG whose scans walk more blocks than kMaxScanBlocks (each
// scan walks every block of each component it carries; arithmetic-coded ones weigh more), or
// whose coefficients held until the last scan exceed kMaxCoefficientBytes, is refused before its
// decoding starts; so is a PNG whose bytes read and written exceed kMaxPngDecodeWork. Pictures from
// outside may be decoded for a size they are shown at:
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
// Blocks walked by all scans together: a ten-scan progressive 4096x2048 picture at 4:4:4 (1.8
// million) passes, as does a baseline 8192x4096 one; 4096x4096 at 4:2:0 in ten scans (2.1 million)
// is about the most, a quarter of a second of a busy machine's core.
inline constexpr int64_t kMaxScanBlocks = 2'500'000;
// An arithmetic-coded block costs about twelve Huffman-coded ones when its scan carries all its
// coefficients (a baseline picture: 3.4 s for an 8192x4096 one at 4:4:4), three in a progressive one.
inline constexpr int64_t kArithmeticBlockWork = 12;
// A progressive picture's coefficients, all held until its last scan: 4096x4096 at 4:2:0 fits,
// 8192x4096 at 4:4:4 (200 MB) does not.
inline constexpr int64_t kMaxCoefficientBytes = 64 << 20;
// Bytes of the file's samples plus the four RGBA bytes written, a pixel at a time: 2048x2048 RGBA
// of 8 bits fits; 8192x2048 of 16-bit grey (a second of a busy core) does not.
inline constexpr int64_t kMaxPngDecodeWork = 32 << 20;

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
