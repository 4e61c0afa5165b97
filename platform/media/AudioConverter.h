#pragma once
// Converts 16-bit interleaved PCM into raw AAC-LC frames of 1024 samples per channel, the way the
// platform's audio converter does: the caller asks for output packets and the converter pulls
// input through a callback until it has them or the callback has nothing more. The real one
// (createAacEncoder()) runs libavcodec's native AAC encoder; it holds one frame of priming, so the
// first 1024 samples give no packet. Used from one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/media/VideoCompressionSession.h"

namespace media {

// Given by the converter's caller from the input callback: where the PCM is and how much.
struct ConverterBuffer {
    const void* data = nullptr;
    size_t byteSize = 0;
};

inline constexpr Status kStatusConverterBadProperty = 0x21707270;  // '!prp'
inline constexpr Status kStatusConverterOutputTooSmall = -50;

struct AacConverterParams {
    int sampleRate = 44100;
    int channels = 2;
};

class AudioConverter {
public:
    // ioPackets: in, the PCM frames wanted; out, the frames given. Any status but ok, or 0
    // frames given, ends the pull and is handed back by fillComplexBuffer().
    using InputProc = std::function<Status(uint32_t& ioPackets, ConverterBuffer& buffer)>;
    using Factory = std::function<std::shared_ptr<AudioConverter>(const AacConverterParams&)>;

    // None when the encoder cannot be opened for these parameters.
    static std::shared_ptr<AudioConverter> createAacEncoder(const AacConverterParams& params);
    static Factory defaultFactory();

    virtual ~AudioConverter() = default;

    virtual Status setEncodeBitRate(uint32_t bitsPerSecond) = 0;
    virtual uint32_t encodeBitRate() const = 0;
    // Writes up to ioOutputPackets raw AAC frames one after another into output (ioOutputBytes in:
    // its capacity); on return ioOutputPackets and ioOutputBytes say what was written, and
    // packetSizes (when given) the size of each frame.
    virtual Status fillComplexBuffer(const InputProc& input, uint32_t& ioOutputPackets, uint8_t* output,
                                     size_t& ioOutputBytes, std::vector<size_t>* packetSizes = nullptr) = 0;
    // The AudioSpecificConfig of the output (its first two bytes are the usual config).
    virtual std::vector<uint8_t> magicCookie() const = 0;
};

}  // namespace media
