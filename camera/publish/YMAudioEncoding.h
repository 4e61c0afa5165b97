#pragma once
// The audio encoder as the live session sees it: 16-bit interleaved PCM blocks of any length in,
// with their millisecond timestamp; YMAudioFrame records out (one per AAC frame of 1024 samples)
// through the delegate, on the caller's thread. The delegate is held weakly.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class YMAudioFrame;
class YMAudioEncoding;

class YMAudioEncodingDelegate {
public:
    virtual ~YMAudioEncodingDelegate() = default;
    virtual void audioFrame(YMAudioEncoding* encoder, const std::shared_ptr<YMAudioFrame>& frame) = 0;
};

class YMAudioEncoding {
public:
    virtual ~YMAudioEncoding() = default;

    // timeStamp: capture time of the block's first sample, media clock milliseconds.
    virtual void encodeAudioData(std::span<const uint8_t> data, uint64_t timeStamp) = 0;
    virtual void stopEncoder() = 0;
    virtual void setDelegate(std::weak_ptr<YMAudioEncodingDelegate> delegate) {}
    // The 7-byte ADTS header for one raw AAC frame of rawDataLength bytes.
    virtual std::vector<uint8_t> adtsData(uint64_t channel, uint64_t rawDataLength) const { return {}; }
};
