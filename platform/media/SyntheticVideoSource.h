#pragma once
// The default picture of a camera on a machine without one: a still colour ramp, cool blue for
// the back camera and warm orange for the front one, so a test can tell from a picture which
// camera took it. A brightness factor darkens it (night tests), a square can be set moving across
// it (motion tests), and each picture can carry its capture time as a block pattern (latency
// measurements). The pattern lies in the top rows, on pixels the motion detector never samples
// (no column or row that is a multiple of 4), so it never reads as motion. Pictures are drawn in
// BGRA or NV12, whichever the buffer is; the NV12 picture is the BGRA one as the encoder converts
// it.
//
// Settings may change from any thread while pictures are drawn.
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/media/VideoSource.h"

namespace media {

class SyntheticVideoSource : public VideoSource {
public:
    enum class Look { back, front };

    explicit SyntheticVideoSource(Look look) : look_(look) {}

    Look look() const { return look_; }
    // 0 (black) to 1 (full).
    double brightness() const { return brightness_; }
    void setBrightness(double brightness);
    void setMovingObject(bool moving) { movingObject_ = moving; }
    void setStampsCaptureTime(bool stamps) { stampsCaptureTime_ = stamps; }

    void drawPicture(PixelBuffer& picture, const PictureRequest& request) override;

    // The colour (blue, green, red) at the bright end of a look's ramp.
    static void lookColor(Look look, uint8_t bgr[3]);
    // The look whose colours a picture shows, judged from its average blue and red.
    static Look lookOf(const PixelBuffer& picture);
    // The capture time a picture was stamped with, to the microsecond; none without a stamp.
    static std::optional<double> readCaptureTimeStamp(const PixelBuffer& picture);
    // Pictures narrower than this carry no stamp.
    static int stampWidth();

private:
    const Look look_;
    std::atomic<double> brightness_{1.0};
    std::atomic<bool> movingObject_{false};
    std::atomic<bool> stampsCaptureTime_{false};
};

}  // namespace media
