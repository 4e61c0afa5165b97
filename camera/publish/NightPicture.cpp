/*
 * Keeps the night state and a smoothed exposure, and applies exposure and tint to each picture
 * while on.
 */
#include "camera/publish/NightPicture.h"

#include <algorithm>

#include "platform/media/PixelBuffer.h"

bool NightPicture::followState(bool on) {
    // A repeated state keeps the correction; a change resets it to 1.0 EV and makes the next frame
    // measure.
    if (on == nightBoostOn_) return false;
    nightBoostOn_ = on;
    nightAutoEV_ = kStartExposure;
    nightLumaTick_ = 0;
    return true;
}

float NightPicture::targetExposure(const media::Rgba8& average) {
    float luma = 0.299f * average.red + 0.587f * average.green + 0.114f * average.blue;
    // Example: an average grey of 50 gives (0.45 − 0.196) × 7 ≈ 1.78 EV; luma above about 115 asks
    // for 0, and black is clamped from 3.15 to 3.
    return std::clamp((0.45f - luma / 255.0f) * 7.0f, 0.0f, kMaxExposure);
}

bool NightPicture::measurementDue() {
    // After a measurement the tick is 30; the next 29 frames count it down to 1, so the 30th
    // measures again.
    int tick = nightLumaTick_;
    nightLumaTick_ = tick - 1;
    if (tick >= 2) return false;
    nightLumaTick_ = kMeasurementInterval;
    return true;
}

void NightPicture::render(media::PixelBuffer& picture) {
    if (!nightBoostOn_) return;
    if (measurementDue()) {
        float target = targetExposure(media::ImageOps::areaAverage(picture));
        // From 1.0 towards a target of 1.78 the first step gives 1.31.
        nightAutoEV_ = 0.6f * nightAutoEV_ + 0.4f * target;
    }
    media::ImageOps::exposureAndMonochrome(picture, nightAutoEV_, kTint);
}
