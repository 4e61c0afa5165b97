#pragma once
// The night picture of the camera: while night mode is on, every frame is brightened by an
// exposure correction that follows the picture's average brightness and then made monochrome
// with a pale green tint, in place, before anything else sees it. The correction starts at
// 1.0 EV at every change of state and moves 40 % of the way towards its target at each
// measurement; the brightness is measured on the first frame after a change and then on every
// 30th. The camera's own light settings (frame rate, low-light boost, exposure bias) belong to
// the capture, which applies them when followState() reports a change.
//
// Used on the camera queue; isOn() may be read from any thread.
#include <atomic>

#include "platform/media/ImageOps.h"

namespace media {
class PixelBuffer;
}

class NightPicture {
public:
    static constexpr int kMeasurementInterval = 30;
    static constexpr float kStartExposure = 1.0f;
    static constexpr float kMaxExposure = 3.0f;
    static constexpr media::TintColor kTint{0.62f, 1.0f, 0.66f};

    // Takes the wanted state; true when it differs from the last one (the correction restarts).
    bool followState(bool on);
    bool isOn() const { return nightBoostOn_; }

    // Measures when due, then exposes and tints the picture. Only while on.
    void render(media::PixelBuffer& picture);

    float exposure() const { return nightAutoEV_; }

    // The exposure a picture of this average (8-bit channels) asks for, 0 to 3 EV.
    static float targetExposure(const media::Rgba8& average);

private:
    bool measurementDue();

    std::atomic<bool> nightBoostOn_{false};
    float nightAutoEV_ = kStartExposure;
    int nightLumaTick_ = 0;
};
