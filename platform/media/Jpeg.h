#pragma once
// JPEG encoding of BGRA pixels (libjpeg-turbo), with the platform's compression quality from 0
// (smallest) to 1 (best), which maps onto libjpeg's 0-100 scale.
#include <cstddef>
#include <cstdint>
#include <string>

namespace media {

class Jpeg {
public:
    // Rows of bytesPerRow bytes; empty when encoding fails.
    static std::string encodeBGRA(const uint8_t* pixels, int width, int height, size_t bytesPerRow, double quality);
};

}  // namespace media
