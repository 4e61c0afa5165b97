#pragma once
// What the publishing pipeline produces for sound: channel count, sample rate, AAC bit rate, and
// the two AudioSpecificConfig bytes that describe the AAC stream (kept in step with the rate and
// channel count). Quality levels 0-3 give ready-made values. Built on the main thread, then shared
// read-only by its session.
#include <array>
#include <cstdint>
#include <memory>

#include <nlohmann/json_fwd.hpp>

class YMLiveAudioConfiguration {
public:
    // Level 2.
    static std::shared_ptr<YMLiveAudioConfiguration> defaultConfiguration();
    // Unknown levels give the level-1 values.
    static std::shared_ptr<YMLiveAudioConfiguration> defaultConfigurationForQuality(uint64_t level);

    // MPEG-4 sampling-frequency index: 0 (96000 Hz) to 12 (7350 Hz), 15 for any other rate.
    static uint64_t sampleRateIndex(uint64_t sampleRate);

    uint64_t numberOfChannels() const { return numberOfChannels_; }
    void setNumberOfChannels(uint64_t value);
    uint64_t audioSampleRate() const { return audioSampleRate_; }
    void setAudioSampleRate(uint64_t value);
    uint64_t audioBitrate() const { return audioBitrate_; }
    void setAudioBitrate(uint64_t value) { audioBitrate_ = value; }

    // AAC LC, the sampling-frequency index and the channel configuration.
    const std::array<uint8_t, 2>& asc() const { return asc_; }
    // Bytes of 16-bit interleaved PCM that make one AAC frame (1024 samples per channel).
    uint64_t bufferLength() const { return numberOfChannels_ * 2048; }

    nlohmann::json archived() const;
    static std::shared_ptr<YMLiveAudioConfiguration> fromArchive(const nlohmann::json& archive);

private:
    void updateAsc();

    uint64_t numberOfChannels_ = 0;
    uint64_t audioSampleRate_ = 0;
    uint64_t audioBitrate_ = 0;
    std::array<uint8_t, 2> asc_{};
};
