/*
 * Builds audio configurations from quality levels and keeps the two AAC AudioSpecificConfig bytes
 * in step with the sample rate and channel count, since each of those two setters recomputes them.
 * archived and fromArchive carry all four fields through JSON.
 */
#include "camera/publish/YMLiveAudioConfiguration.h"

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"

namespace {

struct AudioQualityLevel {
    uint64_t sampleRate;
    uint64_t bitRate;
};

// Levels 0, 2 and 3 have their own values; level 1 and every other value fall to the default of
// 44100 Hz at 96000 bit/s.
AudioQualityLevel audioQualityLevel(uint64_t level) {
    switch (level) {
    case 0:
        return {16000, 64000};
    case 2:
        return {44100, 128000};
    case 3:
        return {48000, 128000};
    default:
        return {44100, 96000};
    }
}

}  // namespace

std::shared_ptr<YMLiveAudioConfiguration> YMLiveAudioConfiguration::defaultConfiguration() {
    return defaultConfigurationForQuality(2);
}

std::shared_ptr<YMLiveAudioConfiguration> YMLiveAudioConfiguration::defaultConfigurationForQuality(uint64_t level) {
    auto configuration = std::make_shared<YMLiveAudioConfiguration>();
    AudioQualityLevel values = audioQualityLevel(level);
    // Channels are set before the rate, so the first updateAsc sees rate 0 and gets index 15. The
    // bytes come out right only because setAudioSampleRate recomputes them afterwards.
    configuration->setNumberOfChannels(2);
    configuration->setAudioBitrate(values.bitRate);
    configuration->setAudioSampleRate(values.sampleRate);
    return configuration;
}

uint64_t YMLiveAudioConfiguration::sampleRateIndex(uint64_t sampleRate) {
    static constexpr uint64_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};
    for (uint64_t index = 0; index < std::size(kRates); ++index) {
        if (kRates[index] == sampleRate) return index;
    }
    // updateAsc then packs this as (15 >> 1) & 7 = 7 into the first byte and 15 & 1 = 1 into the
    // top bit of the second.
    return 15;
}

void YMLiveAudioConfiguration::setNumberOfChannels(uint64_t value) {
    numberOfChannels_ = value;
    updateAsc();
}

void YMLiveAudioConfiguration::setAudioSampleRate(uint64_t value) {
    audioSampleRate_ = value;
    updateAsc();
}

void YMLiveAudioConfiguration::updateAsc() {
    // For 44100 Hz and 2 channels the index is 4. That gives asc_[0] = 0x10 | 2 = 0x12 and asc_[1]
    // = (0 << 7) | (2 << 3) = 0x10.
    uint64_t index = sampleRateIndex(audioSampleRate_);
    // Object type 2 (AAC LC), the frequency index, the channel configuration, no flags.
    asc_[0] = static_cast<uint8_t>(0x10 | ((index >> 1) & 0x7));
    asc_[1] = static_cast<uint8_t>(((index & 0x1) << 7) | ((numberOfChannels_ & 0xF) << 3));
}

nlohmann::json YMLiveAudioConfiguration::archived() const {
    return {
        {"numberOfChannels", numberOfChannels_},
        {"audioSampleRate", audioSampleRate_},
        {"audioBitrate", audioBitrate_},
        {"asc", {asc_[0], asc_[1]}},
    };
}

std::shared_ptr<YMLiveAudioConfiguration> YMLiveAudioConfiguration::fromArchive(const nlohmann::json& archive) {
    auto number = [&archive](const char* key) -> uint64_t {
        const nlohmann::json* value = base::values::find(archive, key);
        return value ? base::values::integerValue(*value) : 0;
    };
    auto configuration = std::make_shared<YMLiveAudioConfiguration>();
    // Fields are assigned directly, bypassing the setters, so asc_ comes from the archive and is
    // not recomputed. Missing keys read as 0, and a missing or wrongly sized asc leaves the bytes
    // at their initial value.
    configuration->numberOfChannels_ = number("numberOfChannels");
    configuration->audioSampleRate_ = number("audioSampleRate");
    configuration->audioBitrate_ = number("audioBitrate");
    if (const nlohmann::json* asc = base::values::find(archive, "asc"); asc && asc->is_array() && asc->size() == 2) {
        configuration->asc_ = {static_cast<uint8_t>(base::values::integerValue((*asc)[0])),
                               static_cast<uint8_t>(base::values::integerValue((*asc)[1]))};
    }
    return configuration;
}
