#pragma once
// Internal to the toolkit: PNG (libpng) and JPEG (TurboJPEG) files to and from premultiplied
// BGRA pixels.
#include <cstdint>
#include <string>
#include <vector>

namespace ui::detail {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool ok() const { return width > 0 && height > 0; }
};

DecodedImage readImageFile(const std::string& path);
bool writePNGFile(const std::string& path, int width, int height, const uint8_t* pixels, int stride);

}  // namespace ui::detail
