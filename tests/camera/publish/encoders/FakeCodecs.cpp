/*
 * Builds length-prefixed H.264 samples for the fake compression session to emit, and implements
 * the fake AAC converter's fill call, which pulls PCM through the encoder's input callback,
 * records each chunk and then writes one packet filled with a running byte value.
 */
#include "FakeCodecs.h"

#include <cstring>

std::shared_ptr<media::SampleBuffer> makeH264Sample(const std::vector<std::vector<uint8_t>>& units, bool keyFrame,
                                                    std::vector<uint8_t> sps, std::vector<uint8_t> pps) {
    std::vector<uint8_t> block;
    for (const auto& unit : units) {
        auto size = static_cast<uint32_t>(unit.size());
        // Each unit gets a big-endian four-byte length, so a 5-byte unit is preceded by 00 00 00
        // 05.
        block.insert(block.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
        block.insert(block.end(), unit.begin(), unit.end());
    }
    media::SampleAttachments attachments;
    // Only non-key samples are marked not-sync; a key sample still carries an attachments entry,
    // just an empty one.
    if (!keyFrame) attachments[media::kSampleAttachmentNotSync] = true;
    auto format = media::FormatDescription::forH264({std::move(sps), std::move(pps)}, 640, 360);
    return media::SampleBuffer::withData(std::move(block), format, media::Time::make(1, 30), media::Time::make(1, 30),
                                         {attachments});
}

media::Status FakeAudioConverter::fillComplexBuffer(const InputProc& input, uint32_t& ioOutputPackets, uint8_t* output,
                                                    size_t& ioOutputBytes, std::vector<size_t>*) {
    for (int pull = 0; pull < pullsPerCall; ++pull) {
        uint32_t packets = 1024;
        media::ConverterBuffer buffer;
        media::Status status = input(packets, buffer);
        // A failing or empty pull ends the call with nothing written and passes the input's status
        // through.
        if (status != media::kStatusOk || packets == 0) {
            ioOutputPackets = 0;
            ioOutputBytes = 0;
            return status;
        }
        auto* bytes = static_cast<const uint8_t*>(buffer.data);
        pulls.emplace_back(bytes, bytes + buffer.byteSize);
    }
    // Checked after pulling, so a failing fill still records what it was handed.
    if (fillStatus != media::kStatusOk) return fillStatus;
    size_t written = std::min(packetBytes, ioOutputBytes);
    // Each packet takes the next byte value and is cut to the caller's capacity, letting tests
    // tell successive packets apart.
    std::memset(output, nextByte++, written);
    ioOutputPackets = 1;
    ioOutputBytes = written;
    return media::kStatusOk;
}
