/*
 * Factories for format descriptions and samples: each makes a fresh shared object, fills the
 * fields its kind uses, moves its arguments in and leaves the rest at their declared defaults. A
 * picture sample derives its format from the picture's size, while a data sample takes the
 * caller's format without checking it against the bytes.
 */
#include "platform/media/SampleBuffer.h"

#include "platform/media/PixelBuffer.h"

namespace media {

// Only the size is set; the sample rate and channel count stay 0.
std::shared_ptr<FormatDescription> FormatDescription::forPixelBuffer(const PixelBuffer& buffer) {
    auto format = std::make_shared<FormatDescription>();
    format->mediaType = MediaType::video;
    format->codec = Codec::rawVideo;
    format->width = buffer.width();
    format->height = buffer.height();
    return format;
}

std::shared_ptr<FormatDescription> FormatDescription::forPcm(int sampleRate, int channels) {
    auto format = std::make_shared<FormatDescription>();
    format->mediaType = MediaType::audio;
    format->codec = Codec::pcmS16;
    format->sampleRate = sampleRate;
    format->channels = channels;
    return format;
}

std::shared_ptr<FormatDescription> FormatDescription::forH264(std::vector<std::vector<uint8_t>> parameterSets,
                                                              int width, int height, int nalUnitHeaderLength) {
    auto format = std::make_shared<FormatDescription>();
    format->mediaType = MediaType::video;
    format->codec = Codec::h264;
    format->width = width;
    format->height = height;
    // Kept in the order given, so h264ParameterSetAtIndex returns the SPS at 0 only when the
    // caller put it first.
    format->parameterSets = std::move(parameterSets);
    format->nalUnitHeaderLength = nalUnitHeaderLength;
    return format;
}

std::shared_ptr<FormatDescription> FormatDescription::forAac(int sampleRate, int channels, std::vector<uint8_t> asc) {
    auto format = std::make_shared<FormatDescription>();
    format->mediaType = MediaType::audio;
    format->codec = Codec::aac;
    format->sampleRate = sampleRate;
    format->channels = channels;
    format->audioSpecificConfig = std::move(asc);
    return format;
}

std::optional<std::vector<uint8_t>> FormatDescription::h264ParameterSetAtIndex(size_t index) const {
    // With two sets, index 1 gives a copy of the PPS and index 2 gives none; a non-H.264 format
    // gives none at every index.
    if (codec != Codec::h264 || index >= parameterSets.size()) return std::nullopt;
    return parameterSets[index];
}

std::shared_ptr<SampleBuffer> SampleBuffer::withPixelBuffer(std::shared_ptr<PixelBuffer> image, Time presentationTime,
                                                            Time duration, std::vector<SampleAttachments> attachments) {
    auto sample = std::make_shared<SampleBuffer>();
    // Dereferences the picture, so it must not be null; the format is made before the pointer is
    // moved out below.
    sample->format_ = FormatDescription::forPixelBuffer(*image);
    sample->image_ = std::move(image);
    sample->presentationTime_ = presentationTime;
    sample->duration_ = duration;
    sample->attachments_ = std::move(attachments);
    return sample;
}

std::shared_ptr<SampleBuffer> SampleBuffer::withData(std::vector<uint8_t> data,
                                                     std::shared_ptr<const FormatDescription> format,
                                                     Time presentationTime, Time duration,
                                                     std::vector<SampleAttachments> attachments) {
    auto sample = std::make_shared<SampleBuffer>();
    sample->data_ = std::move(data);
    sample->format_ = std::move(format);
    sample->presentationTime_ = presentationTime;
    sample->duration_ = duration;
    sample->attachments_ = std::move(attachments);
    return sample;
}

bool SampleBuffer::isSync() const {
    // Example: [{NotSync: true}] is not sync, while [{NotSync: false}] and [{}] are, and
    // dictionaries after the first are never looked at.
    if (attachments_.empty()) return true;
    auto notSync = attachments_.front().find(kSampleAttachmentNotSync);
    return notSync == attachments_.front().end() || !notSync->second;
}

}  // namespace media
