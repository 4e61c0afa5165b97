/*
 * Encodes BGRA rows into a JPEG byte string. Each call creates and destroys its own TurboJPEG
 * compressor and uses 4:2:0 chroma subsampling with the fast DCT.
 */
#include "platform/media/Jpeg.h"

#include <algorithm>
#include <cmath>

#include <turbojpeg.h>

namespace media {

std::string Jpeg::encodeBGRA(const uint8_t* pixels, int width, int height, size_t bytesPerRow, double quality) {
    if (!pixels || width <= 0 || height <= 0) return {};
    tjhandle handle = tjInitCompress();
    if (!handle) return {};
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // Quality 0.5 maps to 50. Quality 0 maps to 0, and the std::max in the call raises it to 1.
    int libjpegQuality = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    int result = tjCompress2(handle, pixels, width, static_cast<int>(bytesPerRow), height, TJPF_BGRA, &output, &size,
                             TJSAMP_420, std::max(1, libjpegQuality), TJFLAG_FASTDCT);
    std::string bytes;
    if (result == 0 && output) bytes.assign(reinterpret_cast<const char*>(output), size);
    tjFree(output);
    tjDestroy(handle);
    return bytes;
}

}  // namespace media
