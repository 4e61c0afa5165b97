#pragma once
// Where a camera's pictures come from on a machine without a camera: something that draws the
// picture a camera sees at a given moment into a BGRA buffer of the size the capture asks for.
// The capture session asks its camera's source once per picture, on the thread that paces the
// pictures (a test's thread when a test steps them).
#include <cstdint>

namespace media {

class PixelBuffer;

struct PictureRequest {
    int64_t frameNumber = 0;   // pictures taken by this session before this one
    double captureTime = 0;    // monotonic seconds (base::Clock) when the picture is taken
    bool mirrored = false;     // the connection mirrors the picture left to right
};

class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual void drawPicture(PixelBuffer& picture, const PictureRequest& request) = 0;
};

}  // namespace media
