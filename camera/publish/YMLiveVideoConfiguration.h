#pragma once
// What the publishing pipeline produces for video: picture size, frame rates, key-frame spacing,
// bit rate with its adaptive bounds, capture preset and output orientation. Quality levels 0-9
// give ready-made values. The setters of the four bounds refuse values on the wrong side of the
// current bit rate or frame rate (so set those first), and the preset goes through a check of
// what the front camera accepts. Built on the main thread, then shared read-only by its session.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/media/Geometry.h"

class YMLiveVideoConfiguration {
public:
    // Level 1, portrait.
    static std::shared_ptr<YMLiveVideoConfiguration> defaultConfiguration();
    static std::shared_ptr<YMLiveVideoConfiguration> defaultConfigurationForQuality(uint64_t level);
    // Any level outside 0-9 gives an empty configuration with the given orientation.
    static std::shared_ptr<YMLiveVideoConfiguration> defaultConfigurationForQuality(uint64_t level,
                                                                                    int64_t outputImageOrientation);

    // The preset number the front camera accepts for the requested one (steps down when refused).
    static uint64_t supportSessionPreset(uint64_t sessionPreset);

    bool videoSizeRespectingAspectRatio() const { return videoSizeRespectingAspectRatio_; }
    void setVideoSizeRespectingAspectRatio(bool value) { videoSizeRespectingAspectRatio_ = value; }
    bool autorotate() const { return autorotate_; }
    void setAutorotate(bool value) { autorotate_ = value; }
    // 1 portrait, 2 upside down, 3 and 4 landscape.
    int64_t outputImageOrientation() const { return outputImageOrientation_; }
    void setOutputImageOrientation(int64_t value) { outputImageOrientation_ = value; }

    uint64_t videoFrameRate() const { return videoFrameRate_; }
    void setVideoFrameRate(uint64_t value) { videoFrameRate_ = value; }
    uint64_t videoMaxFrameRate() const { return videoMaxFrameRate_; }
    void setVideoMaxFrameRate(uint64_t value);
    uint64_t videoMinFrameRate() const { return videoMinFrameRate_; }
    void setVideoMinFrameRate(uint64_t value);
    uint64_t videoMaxKeyframeInterval() const { return videoMaxKeyframeInterval_; }
    void setVideoMaxKeyframeInterval(uint64_t value) { videoMaxKeyframeInterval_ = value; }

    uint64_t videoBitRate() const { return videoBitRate_; }
    void setVideoBitRate(uint64_t value) { videoBitRate_ = value; }
    uint64_t videoMaxBitRate() const { return videoMaxBitRate_; }
    void setVideoMaxBitRate(uint64_t value);
    uint64_t videoMinBitRate() const { return videoMinBitRate_; }
    void setVideoMinBitRate(uint64_t value);

    uint64_t sessionPreset() const { return sessionPreset_; }
    void setSessionPreset(uint64_t value);
    // The capture preset name of sessionPreset (unknown numbers read as preset 0).
    std::string avSessionPreset() const;

    // The aspect-fit size when videoSizeRespectingAspectRatio is set, else the stored size.
    media::Size videoSize() const;
    void setVideoSize(media::Size value) { videoSize_ = value; }

    bool landscape() const;
    // The capture output of the preset, exchanged for landscape.
    media::Size captureOutVideoSize() const;
    // The capture output's aspect fitted into the stored size, rounded up, then made even.
    media::Size aspectRatioVideoSize() const;

    // Keyed archive; unarchiving writes the fields without the setter guards.
    nlohmann::json archived() const;
    static std::shared_ptr<YMLiveVideoConfiguration> fromArchive(const nlohmann::json& archive);

private:
    bool videoSizeRespectingAspectRatio_ = false;
    bool autorotate_ = false;
    int64_t outputImageOrientation_ = 0;
    uint64_t videoFrameRate_ = 0;
    uint64_t videoMaxFrameRate_ = 0;
    uint64_t videoMinFrameRate_ = 0;
    uint64_t videoMaxKeyframeInterval_ = 0;
    uint64_t videoBitRate_ = 0;
    uint64_t videoMaxBitRate_ = 0;
    uint64_t videoMinBitRate_ = 0;
    uint64_t sessionPreset_ = 0;
    media::Size videoSize_;
};
