#pragma once
// The encoded frame records that travel from the encoders through the live session and the
// streaming buffer to the RTMP socket. Plain values: a video frame holds one H.264 NAL unit
// (no start code, no length) with its key flag and the parameter sets held when it was made;
// an audio frame holds one raw AAC frame (no ADTS header) with the stream's AudioSpecificConfig.
// The socket tells the kinds apart by class: a YMVideoFrame is video, anything else audio.
#include <cstdint>
#include <vector>

class YMFrame {
public:
    virtual ~YMFrame() = default;

    // Milliseconds of the host media clock from the encoder; relative to the first frame sent
    // once the live session has rebased it.
    uint64_t timestamp = 0;
    std::vector<uint8_t> data;
    // Carried for completeness; nothing fills or reads it.
    std::vector<uint8_t> header;
};

class YMVideoFrame : public YMFrame {
public:
    bool isKeyFrame = false;
    // Empty until the encoder holds parameter sets.
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
};

class YMAudioFrame : public YMFrame {
public:
    // The 2-byte AudioSpecificConfig of the stream.
    std::vector<uint8_t> audioInfo;
};
