#pragma once
// A timed piece of media as it travels between capture, encoders and files: either a picture
// (a PixelBuffer) or a block of bytes (16-bit interleaved PCM, length-prefixed H.264 NAL units of
// one picture, or one raw AAC frame), with its presentation time, duration, a format description
// and per-sample attachments (the key-frame marking of encoded video). Immutable once made,
// except for the data-ready flag of samples whose bytes are still being produced.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaTime.h"

namespace media {

class PixelBuffer;

enum class MediaType { video, audio };
enum class Codec { rawVideo, pcmS16, h264, aac };

// Attachment keys of one sample.
inline constexpr const char* kSampleAttachmentNotSync = "NotSync";
// A picture to show as soon as it is enqueued, whatever its time (live content).
inline constexpr const char* kSampleAttachmentDisplayImmediately = "DisplayImmediately";

// What a sample holds. For H.264 the parameter sets (SPS first, then PPS, without start codes or
// lengths) and the NAL length-field size; for AAC the AudioSpecificConfig; for PCM the rate and
// channel count; for pictures the dimensions.
class FormatDescription {
public:
    MediaType mediaType = MediaType::video;
    Codec codec = Codec::rawVideo;
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> parameterSets;
    int nalUnitHeaderLength = 4;
    int sampleRate = 0;
    int channels = 0;
    std::vector<uint8_t> audioSpecificConfig;

    static std::shared_ptr<FormatDescription> forPixelBuffer(const PixelBuffer& buffer);
    static std::shared_ptr<FormatDescription> forPcm(int sampleRate, int channels);
    static std::shared_ptr<FormatDescription> forH264(std::vector<std::vector<uint8_t>> parameterSets,
                                                      int width, int height, int nalUnitHeaderLength = 4);
    static std::shared_ptr<FormatDescription> forAac(int sampleRate, int channels, std::vector<uint8_t> asc);

    // The H.264 parameter set at index (0 SPS, 1 PPS); none when missing.
    std::optional<std::vector<uint8_t>> h264ParameterSetAtIndex(size_t index) const;
};

using SampleAttachments = std::map<std::string, bool>;

class SampleBuffer {
public:
    static std::shared_ptr<SampleBuffer> withPixelBuffer(std::shared_ptr<PixelBuffer> image, Time presentationTime,
                                                         Time duration, std::vector<SampleAttachments> attachments = {});
    static std::shared_ptr<SampleBuffer> withData(std::vector<uint8_t> data,
                                                  std::shared_ptr<const FormatDescription> format,
                                                  Time presentationTime, Time duration,
                                                  std::vector<SampleAttachments> attachments = {});

    const std::shared_ptr<PixelBuffer>& imageBuffer() const { return image_; }
    // The bytes of a data sample (empty for a picture).
    const std::vector<uint8_t>& dataBuffer() const { return data_; }
    const std::shared_ptr<const FormatDescription>& formatDescription() const { return format_; }
    Time presentationTime() const { return presentationTime_; }
    Time decodeTime() const { return decodeTime_; }
    Time duration() const { return duration_; }
    // One dictionary per sample, when the producer attached any.
    const std::vector<SampleAttachments>& sampleAttachments() const { return attachments_; }
    // A sync sample is one whose first attachment dictionary lacks NotSync (or has none).
    bool isSync() const;

    bool dataIsReady() const { return ready_; }

private:
    std::shared_ptr<PixelBuffer> image_;
    std::vector<uint8_t> data_;
    std::shared_ptr<const FormatDescription> format_;
    Time presentationTime_;
    Time decodeTime_;
    Time duration_;
    std::vector<SampleAttachments> attachments_;
    std::atomic<bool> ready_{true};
};

}  // namespace media
