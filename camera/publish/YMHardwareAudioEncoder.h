#pragma once
// Turns the microphone's 16-bit interleaved PCM into AAC with the platform's audio converter.
// Blocks of any length are gathered into chunks of one AAC frame's worth (bufferLength bytes);
// each chunk goes to the converter once, and each AAC frame that comes out is handed to the
// delegate as a YMAudioFrame (raw AAC, the configuration's AudioSpecificConfig), on the caller's
// thread. The converter primes with its first chunk, so that chunk gives no frame.
// Used from one serial queue at a time; the delegate may be changed from another thread.
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "camera/publish/YMAudioEncoding.h"
#include "camera/publish/EncoderDumpFile.h"
#include "platform/base/Handover.h"
#include "platform/media/AudioConverter.h"

class YMLiveAudioConfiguration;

class YMHardwareAudioEncoder : public YMAudioEncoding {
public:
    static std::shared_ptr<YMHardwareAudioEncoder> create(
        std::shared_ptr<YMLiveAudioConfiguration> configuration,
        media::AudioConverter::Factory converterFactory = media::AudioConverter::defaultFactory());

    void encodeAudioData(std::span<const uint8_t> data, uint64_t timeStamp) override;
    void stopEncoder() override {}
    void setDelegate(std::weak_ptr<YMAudioEncodingDelegate> delegate) override;
    std::vector<uint8_t> adtsData(uint64_t channel, uint64_t rawDataLength) const override;
    uint64_t sampleRateIndex(uint64_t sampleRate) const;

    // PCM held back until it makes a whole chunk.
    size_t leftLength() const { return leftBuf_.size(); }
    EncoderDumpFile& dumpFile() { return dumpFile_; }

    YMHardwareAudioEncoder(std::shared_ptr<YMLiveAudioConfiguration> configuration,
                           media::AudioConverter::Factory converterFactory);

private:
    bool createAudioConvert();
    // True when a frame came out.
    bool encodeBuffer(std::span<const uint8_t> chunk, uint64_t timeStamp);
    // Capture time of the sample at `offset` in the held bytes followed by a call's block: held
    // samples keep the time of the call they came with, the block's count from its own stamp.
    // However late or bunched the calls come, each frame is stamped with its first sample's time.
    double captureTime(size_t offset, size_t held, uint64_t callMs) const;

    const std::shared_ptr<YMLiveAudioConfiguration> configuration_;
    const media::AudioConverter::Factory converterFactory_;
    const size_t bufferLength_;
    std::shared_ptr<media::AudioConverter> m_converter_;
    std::vector<uint8_t> leftBuf_;
    std::vector<uint8_t> aacBuf_;
    std::vector<uint8_t> scratch_;
    const double bytesPerMs_;
    double leftStartMs_ = 0;  // capture time of the first held sample

    base::Handover<std::weak_ptr<YMAudioEncodingDelegate>> aacDeleage_;

    EncoderDumpFile dumpFile_{"YMHardwareAudioEncoder.aac"};
};
