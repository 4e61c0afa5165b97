#pragma once
// The H.264 decoder configuration record (avcC): the SPS and PPS of a stream and the size of the
// length field in front of each NAL unit. Built for files, read back from files; reading stops at
// the first length that runs past the record.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace media {

struct AvcDecoderConfiguration {
    std::vector<std::vector<uint8_t>> sequenceParameterSets;
    std::vector<std::vector<uint8_t>> pictureParameterSets;
    int nalUnitLengthSize = 4;
};

// Empty when the SPS is too short to name its profile and level, or a set is empty or too long.
std::vector<uint8_t> makeAvcDecoderConfigurationRecord(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps,
                                                       int nalUnitLengthSize = 4);

// None when the record is shorter than its fixed part; the sets that fit are kept.
std::optional<AvcDecoderConfiguration> parseAvcDecoderConfigurationRecord(std::span<const uint8_t> record);

}  // namespace media
