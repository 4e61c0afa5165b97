#pragma once
// Internal to the toolkit: PNG (libpng) and JPEG (TurboJPEG) files and bytes to and from
// premultiplied BGRA pixels. Images come from outside too (camera covers), and a header may claim
// any size: more than kMaxImageFileBytes, or a header claiming more than kMaxImageSide pixels a
// side or kMaxImagePixels in all, is refused with a console line before any pixel memory is taken.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ui::detail {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool ok() const { return width > 0 && height > 0; }
};

inline constexpr size_t kMaxImageFileBytes = 32 << 20;
inline constexpr int kMaxImageSide = 8192;
inline constexpr int64_t kMaxImagePixels = 8192 * 4096;

DecodedImage readImageFile(const std::string& path);
// PNG or JPEG bytes, told apart by their signature; anything else gives no image.
DecodedImage decodeImage(std::span<const unsigned char> bytes);
bool writePNGFile(const std::string& path, int width, int height, const uint8_t* pixels, int stride);

}  // namespace ui::detail
