#pragma once
// Brings a BGRA or NV12 picture of any size to I420 planes of a given size (BT.601, video range),
// as an encoder takes them. A picture of another size is converted first and then scaled, so the
// scaling works on the smaller I420 planes. Not thread-safe: one per encoder.
#include <cstdint>
#include <vector>

namespace media {

class PixelBuffer;

// Three planes the caller owns: Y of width by height, U and V of half the width and height.
struct I420Planes {
    int width = 0;
    int height = 0;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
};

class I420Converter {
public:
    // False when the picture cannot be read or the target has no size.
    bool convert(const PixelBuffer& picture, const I420Planes& target);

private:
    std::vector<uint8_t> unscaled_;  // the picture at its own size, when it must be scaled
};

}  // namespace media
