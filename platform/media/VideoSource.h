#pragma once
// Where a camera's pictures come from: something that draws the picture a camera sees at a given
// moment into a buffer of the size and layout (BGRA or NV12) the capture asks for. The capture session asks its
// camera's source once per picture, on the thread that paces the pictures (a test's thread when a
// test steps them). A device's source may have no new picture yet, stamps its pictures itself, and
// may fail: it says so through takePicture().
#include <cstdint>
#include <optional>
#include <string>

namespace media {

class PixelBuffer;

struct PictureRequest {
    int64_t frameNumber = 0;   // pictures taken by this session before this one
    double captureTime = 0;    // monotonic seconds (base::Clock) when the picture is taken
    bool mirrored = false;     // the connection mirrors the picture left to right
};

struct TakenPicture {
    enum class Outcome { drawn, nothingNew, failed };
    Outcome outcome = Outcome::drawn;
    // The picture's own capture time on base::Clock, when the source knows it.
    std::optional<double> captureTime;
    // Why the source gives no more pictures.
    std::string failure;
};

class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual void drawPicture(PixelBuffer& picture, const PictureRequest& request) = 0;
    // Draws, by default at the request's time.
    virtual TakenPicture takePicture(PixelBuffer& picture, const PictureRequest& request) {
        drawPicture(picture, request);
        return {};
    }
    // The capture no longer wants pictures for now (a device may let its camera go).
    virtual void pause() {}
};

}  // namespace media
