/*
 * Builds an AVC decoder configuration record from one SPS and one PPS and parses such records
 * back, with each parameter set behind a 16-bit big-endian length; parsing keeps what a truncated
 * record holds instead of failing.
 */
#include "platform/media/H264Records.h"

namespace media {

std::vector<uint8_t> makeAvcDecoderConfigurationRecord(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps,
                                                       int nalUnitLengthSize) {
    // The SPS must hold at least the four bytes whose last three are copied into the header, and
    // each set must fit its 16-bit length.
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF || nalUnitLengthSize < 1 ||
        nalUnitLengthSize > 4) {
        return {};
    }
    // The length size is stored less one in the low two bits, e.g. 4 gives 0xFF, which the parser
    // reads back as 3 plus 1.
    std::vector<uint8_t> record{
        1,       sps[1], sps[2], sps[3], static_cast<uint8_t>(0xFC | (nalUnitLengthSize - 1)),
        0xE1,  // one SPS
        static_cast<uint8_t>(sps.size() >> 8), static_cast<uint8_t>(sps.size())};
    record.insert(record.end(), sps.begin(), sps.end());
    record.insert(record.end(), {1, static_cast<uint8_t>(pps.size() >> 8), static_cast<uint8_t>(pps.size())});
    record.insert(record.end(), pps.begin(), pps.end());
    return record;
}

namespace {

// Reads `count` sets of a 16-bit length and its bytes from `offset`; stops at an overrun.
std::vector<std::vector<uint8_t>> readSets(std::span<const uint8_t> record, size_t& offset, size_t count) {
    std::vector<std::vector<uint8_t>> sets;
    for (size_t i = 0; i < count && offset + 2 <= record.size(); ++i) {
        size_t length = (size_t(record[offset]) << 8) | record[offset + 1];
        if (offset + 2 + length > record.size()) {
            // An overrun moves the offset to the end, so the caller reads no picture parameter
            // sets after it.
            offset = record.size();
            break;
        }
        sets.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(offset + 2),
                          record.begin() + static_cast<std::ptrdiff_t>(offset + 2 + length));
        offset += 2 + length;
    }
    return sets;
}

}  // namespace

std::optional<AvcDecoderConfiguration> parseAvcDecoderConfigurationRecord(std::span<const uint8_t> record) {
    // Shorter than seven bytes is refused; beyond that, what cannot be read just gives fewer sets.
    if (record.size() < 7) return std::nullopt;
    AvcDecoderConfiguration configuration;
    configuration.nalUnitLengthSize = (record[4] & 0x3) + 1;
    size_t offset = 6;
    configuration.sequenceParameterSets = readSets(record, offset, record[5] & 0x1F);
    if (offset < record.size()) {
        size_t count = record[offset++];
        configuration.pictureParameterSets = readSets(record, offset, count);
    }
    return configuration;
}

}  // namespace media
