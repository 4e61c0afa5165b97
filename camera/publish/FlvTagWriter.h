#pragma once
// The FLV tag bodies a live stream is made of, as RTMP messages carry them: the AVC and AAC
// sequence headers, pictures (one NAL unit each) and raw AAC frames, and the stream's metadata
// (an "@setDataFrame" "onMetaData" object in AMF0). Only bytes: which message, chunk stream or
// header size carries a body is the socket's business.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class FlvTagWriter {
public:
    struct Metadata {
        double width = 0;
        double height = 0;
        double videoDataRate = 0;  // kbit/s
        double frameRate = 0;
        double audioDataRate = 0;  // kbit/s
        double audioSampleRate = 0;
        bool stereo = false;
        std::string encoder;
    };

    // The AVCDecoderConfigurationRecord behind the video tag header; none when the SPS lacks its
    // profile and level bytes, there is no PPS, or a set is too long for its 16-bit length.
    static std::optional<std::vector<uint8_t>> avcSequenceHeader(std::span<const uint8_t> sps,
                                                                 std::span<const uint8_t> pps);
    // One NAL unit (no start code), behind its 4-byte length.
    static std::vector<uint8_t> avcPicture(bool isKeyFrame, std::span<const uint8_t> nalUnit);
    // The 0xAF header byte says AAC, 44 kHz, 16 bit, stereo whatever the stream is: AAC decoders
    // take the real values from the AudioSpecificConfig.
    static std::vector<uint8_t> aacSequenceHeader(std::span<const uint8_t> audioSpecificConfig);
    static std::vector<uint8_t> aacFrame(std::span<const uint8_t> rawAac);
    // None when the text fields do not fit the 2 KiB the body is built in.
    static std::optional<std::vector<uint8_t>> metadata(const Metadata& fields);
};
