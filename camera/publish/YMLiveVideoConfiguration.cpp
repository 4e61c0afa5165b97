/*
 * Builds video configurations from a table of ten quality levels, maps preset numbers to capture
 * preset names and portrait output sizes, and steps a requested preset down to one the front
 * camera accepts. The factory sets each rate before its bounds, since the bound setters compare
 * against the current rate. A keyed JSON archive writes and reads every field.
 */
#include "camera/publish/YMLiveVideoConfiguration.h"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"
#include "platform/media/CaptureDevices.h"

namespace {

// Sizes are portrait width and height; preset indexes the table in presetInfo. Levels 8 and 9
// differ only in bit rates.
struct QualityLevel {
    double width;
    double height;
    uint64_t frameRate;
    uint64_t minFrameRate;
    uint64_t bitRate;
    uint64_t maxBitRate;
    uint64_t minBitRate;
    uint64_t preset;
};

constexpr std::array<QualityLevel, 10> kQualityLevels{{
    {360, 640, 15, 10, 500000, 600000, 400000, 0},
    {360, 640, 24, 12, 600000, 720000, 500000, 0},
    {360, 640, 30, 15, 800000, 960000, 600000, 0},
    {540, 960, 15, 10, 800000, 960000, 500000, 1},
    {540, 960, 24, 12, 800000, 960000, 500000, 1},
    {540, 960, 30, 15, 1000000, 1200000, 500000, 1},
    {720, 1280, 15, 10, 1000000, 1200000, 500000, 2},
    {720, 1280, 24, 12, 1200000, 1440000, 800000, 2},
    {720, 1280, 30, 15, 1200000, 1440000, 500000, 2},
    {720, 1280, 30, 15, 1400000, 1640000, 1000000, 2},
}};

struct CapturePresetInfo {
    const char* name;
    media::Size portraitOutput;
};

// Unknown numbers fall back to the first entry, so they read as preset 0 (vga640x480) with a
// 360x640 output.
const CapturePresetInfo& presetInfo(uint64_t preset) {
    static const std::array<CapturePresetInfo, 4> presets{{
        {media::CapturePreset::vga640x480, {360, 640}},
        {media::CapturePreset::iFrame960x540, {540, 960}},
        {media::CapturePreset::hd1280x720, {720, 1280}},
        {media::CapturePreset::hd1920x1080, {1080, 1920}},
    }};
    return preset < presets.size() ? presets[preset] : presets[0];
}

}  // namespace

std::shared_ptr<YMLiveVideoConfiguration> YMLiveVideoConfiguration::defaultConfiguration() {
    return defaultConfigurationForQuality(1, 1);
}

std::shared_ptr<YMLiveVideoConfiguration> YMLiveVideoConfiguration::defaultConfigurationForQuality(uint64_t level) {
    return defaultConfigurationForQuality(level, 1);
}

std::shared_ptr<YMLiveVideoConfiguration> YMLiveVideoConfiguration::defaultConfigurationForQuality(
    uint64_t level, int64_t outputImageOrientation) {
    auto configuration = std::make_shared<YMLiveVideoConfiguration>();
    // Out-of-range levels leave every rate at 0, so the key-frame interval set below is 0 too.
    if (level < kQualityLevels.size()) {
        const QualityLevel& values = kQualityLevels[level];
        configuration->setSessionPreset(values.preset);
        configuration->setVideoFrameRate(values.frameRate);
        // Offered equal to the frame rate, so the guard keeps it at 0.
        configuration->setVideoMaxFrameRate(values.frameRate);
        // Works only because the frame rate was set first: level 1's minimum 12 is below 24, while
        // against an unset rate of 0 it would be refused.
        configuration->setVideoMinFrameRate(values.minFrameRate);
        configuration->setVideoBitRate(values.bitRate);
        configuration->setVideoMaxBitRate(values.maxBitRate);
        configuration->setVideoMinBitRate(values.minBitRate);
        configuration->setVideoSize({values.width, values.height});
    }
    // For table levels setSessionPreset already checked the preset; for out-of-range levels this
    // checks preset 0.
    configuration->setSessionPreset(supportSessionPreset(configuration->sessionPreset()));
    // Two seconds of frames, e.g. 48 at level 1's 24 fps.
    configuration->setVideoMaxKeyframeInterval(configuration->videoFrameRate() * 2);
    configuration->setOutputImageOrientation(outputImageOrientation);
    // Swaps the stored size, not the aspect-fit one: level 1 with orientation 3 stores 640x360.
    if (configuration->landscape()) {
        media::Size size = configuration->videoSize_;
        configuration->setVideoSize({size.height, size.width});
    }
    return configuration;
}

uint64_t YMLiveVideoConfiguration::supportSessionPreset(uint64_t sessionPreset) {
    const media::CaptureDeviceInfo* front = nullptr;
    auto cameras = media::CaptureDevices::shared().builtInWideAngleCameras();
    for (const auto& camera : cameras) {
        if (camera.position == media::CaptureDevicePosition::front) front = &camera;
    }
    // Without a front camera any request, even a number beyond the table, comes back unchanged.
    if (!front) return sessionPreset;
    // An unknown number is checked as preset 0's name and comes back unchanged when that is
    // supported.
    if (front->supportsPreset(presetInfo(sessionPreset).name)) return sessionPreset;
    switch (sessionPreset) {
    // A refused 3 drops to 2 without checking 2; a refused 2 tries 1, then 0; anything else drops
    // to 0.
    case 3:
        return 2;
    case 2:
        return front->supportsPreset(presetInfo(1).name) ? 1 : 0;
    default:
        return 0;
    }
}

// Strict comparisons: a bound equal to the rate is refused and the old value stays, and later rate
// changes do not recheck bounds already set.
void YMLiveVideoConfiguration::setVideoMaxFrameRate(uint64_t value) {
    if (value > videoFrameRate_) videoMaxFrameRate_ = value;
}

void YMLiveVideoConfiguration::setVideoMinFrameRate(uint64_t value) {
    if (value < videoFrameRate_) videoMinFrameRate_ = value;
}

void YMLiveVideoConfiguration::setVideoMaxBitRate(uint64_t value) {
    if (value > videoBitRate_) videoMaxBitRate_ = value;
}

void YMLiveVideoConfiguration::setVideoMinBitRate(uint64_t value) {
    if (value < videoBitRate_) videoMinBitRate_ = value;
}

void YMLiveVideoConfiguration::setSessionPreset(uint64_t value) {
    sessionPreset_ = value;
    // The stored value is the checked one, so setting 3 can read back as 2.
    sessionPreset_ = supportSessionPreset(sessionPreset_);
}

std::string YMLiveVideoConfiguration::avSessionPreset() const {
    return presetInfo(sessionPreset_).name;
}

media::Size YMLiveVideoConfiguration::videoSize() const {
    return videoSizeRespectingAspectRatio_ ? aspectRatioVideoSize() : videoSize_;
}

bool YMLiveVideoConfiguration::landscape() const {
    return outputImageOrientation_ == 3 || outputImageOrientation_ == 4;
}

media::Size YMLiveVideoConfiguration::captureOutVideoSize() const {
    media::Size size = presetInfo(sessionPreset_).portraitOutput;
    return landscape() ? media::Size{size.height, size.width} : size;
}

media::Size YMLiveVideoConfiguration::aspectRatioVideoSize() const {
    // Preset 0 into a stored 400x600: the 360x640 aspect fits as 337.5x600.
    media::Rect fitted =
        media::makeRectWithAspectRatioInsideRect(captureOutVideoSize(), {0, 0, videoSize_.width, videoSize_.height});
    // Ceiling, then the low bit cleared: 337.5 gives 338, but 338.4 gives 339 and then 338.
    auto evenCeiling = [](double value) { return static_cast<double>(static_cast<int64_t>(std::ceil(value)) & ~int64_t{1}); };
    return {evenCeiling(fitted.width()), evenCeiling(fitted.height())};
}

// videoSize goes out as a width, height pair; the aspect-fit size is not stored.
nlohmann::json YMLiveVideoConfiguration::archived() const {
    return {
        {"videoSize", {videoSize_.width, videoSize_.height}},
        {"videoSizeRespectingAspectRatio", videoSizeRespectingAspectRatio_},
        {"autorotate", autorotate_},
        {"outputImageOrientation", outputImageOrientation_},
        {"videoFrameRate", videoFrameRate_},
        {"videoMaxFrameRate", videoMaxFrameRate_},
        {"videoMinFrameRate", videoMinFrameRate_},
        {"videoMaxKeyframeInterval", videoMaxKeyframeInterval_},
        {"videoBitRate", videoBitRate_},
        {"videoMaxBitRate", videoMaxBitRate_},
        {"videoMinBitRate", videoMinBitRate_},
        {"sessionPreset", sessionPreset_},
    };
}

std::shared_ptr<YMLiveVideoConfiguration> YMLiveVideoConfiguration::fromArchive(const nlohmann::json& archive) {
    using base::values::find;
    using base::values::integerValue;
    // Missing keys read as 0 or false; a videoSize that is not a two-element array leaves the
    // default size.
    auto number = [&archive](const char* key) -> int64_t {
        const nlohmann::json* value = find(archive, key);
        return value ? integerValue(*value) : 0;
    };
    auto flag = [&archive](const char* key) {
        const nlohmann::json* value = find(archive, key);
        return value && base::values::boolValue(*value);
    };
    auto configuration = std::make_shared<YMLiveVideoConfiguration>();
    if (const nlohmann::json* size = find(archive, "videoSize"); size && size->is_array() && size->size() == 2) {
        configuration->videoSize_ = {base::values::doubleValue((*size)[0]), base::values::doubleValue((*size)[1])};
    }
    configuration->videoSizeRespectingAspectRatio_ = flag("videoSizeRespectingAspectRatio");
    configuration->autorotate_ = flag("autorotate");
    configuration->outputImageOrientation_ = number("outputImageOrientation");
    configuration->videoFrameRate_ = number("videoFrameRate");
    configuration->videoMaxFrameRate_ = number("videoMaxFrameRate");
    configuration->videoMinFrameRate_ = number("videoMinFrameRate");
    configuration->videoMaxKeyframeInterval_ = number("videoMaxKeyframeInterval");
    configuration->videoBitRate_ = number("videoBitRate");
    configuration->videoMaxBitRate_ = number("videoMaxBitRate");
    configuration->videoMinBitRate_ = number("videoMinBitRate");
    // Stored as archived, without the front-camera check of setSessionPreset.
    configuration->sessionPreset_ = number("sessionPreset");
    return configuration;
}
