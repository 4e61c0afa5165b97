#pragma once
// Brings a camera's raw picture (a layout of VideoModes::rawFormats()) to the BGRA or NV12 picture
// the capture asks for, with libyuv: converted once, then scaled to fit when the sizes differ
// (letterboxed in black when the shapes differ) and mirrored when asked. NV12 is the encoder's
// own layout: a planar or packed YUV camera picture reaches it without passing through BGRA.
// Not thread-safe: one per source.
#include <cstdint>
#include <string_view>
#include <vector>

namespace media {

class PixelBuffer;

// A raw picture's planes as GStreamer maps them (packed layouts use the first).
struct RawPicture {
    std::string_view format;
    const uint8_t* planes[3] = {};
    int strides[3] = {};
    int width = 0;
    int height = 0;
};

class DevicePictureConverter {
public:
    // False for a layout it does not know; the picture is then left as it was.
    bool convert(const RawPicture& raw, PixelBuffer& picture, bool mirrored);

private:
    bool convertMirrored(const RawPicture& raw, PixelBuffer& picture);
    bool convertFitted(const RawPicture& raw, PixelBuffer& picture, bool mirrored);
    bool convertPlanar(const RawPicture& raw, PixelBuffer& picture, bool mirrored);

    std::vector<uint8_t> converted_;
    std::vector<uint8_t> scaled_;
};

}  // namespace media
