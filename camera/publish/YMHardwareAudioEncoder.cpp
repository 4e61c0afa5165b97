/*
 * Gathers PCM into chunks of bufferLength_ bytes and runs each through the platform converter,
 * created on the first encodeAudioData. A call's bytes are joined behind the held remainder in
 * scratch_. Each whole chunk is encoded with a time from captureTime, and the tail stays in
 * leftBuf_ with its own start time. encodeBuffer gives one chunk to fillComplexBuffer, copies the
 * AAC bytes from aacBuf_ into a YMAudioFrame and passes it to the delegate. adtsData adds the ADTS
 * header for the dump file only.
 */
#include "camera/publish/YMHardwareAudioEncoder.h"

#include <algorithm>

#include "camera/publish/YMFrame.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "platform/base/DebugLog.h"

namespace {

// Told to the converter when it asks for more than the one chunk of this call: it then stops
// pulling (and reports no frame for a chunk it only primed with).
constexpr media::Status kNoMoreInput = 0x6e6f6d72;  // 'nomr'

}  // namespace

std::shared_ptr<YMHardwareAudioEncoder> YMHardwareAudioEncoder::create(
    std::shared_ptr<YMLiveAudioConfiguration> configuration, media::AudioConverter::Factory converterFactory) {
    base::DebugLog::log("USE YMHardwareAudioEncoder");
    return std::make_shared<YMHardwareAudioEncoder>(std::move(configuration), std::move(converterFactory));
}

YMHardwareAudioEncoder::YMHardwareAudioEncoder(std::shared_ptr<YMLiveAudioConfiguration> configuration,
                                               media::AudioConverter::Factory converterFactory)
    : configuration_(std::move(configuration)), converterFactory_(std::move(converterFactory)),
      bufferLength_(configuration_->bufferLength()), aacBuf_(bufferLength_),
      bytesPerMs_(static_cast<double>(std::max<uint64_t>(configuration_->numberOfChannels() * 2, 1)) *
                  static_cast<double>(std::max<uint64_t>(configuration_->audioSampleRate(), 1)) / 1000.0) {
    leftBuf_.reserve(bufferLength_);
}

void YMHardwareAudioEncoder::setDelegate(std::weak_ptr<YMAudioEncodingDelegate> delegate) {
    aacDeleage_.set(std::move(delegate));
}

bool YMHardwareAudioEncoder::createAudioConvert() {
    // Built once; later calls return at once.
    if (m_converter_) return true;
    media::AacConverterParams params;
    params.sampleRate = static_cast<int>(configuration_->audioSampleRate());
    params.channels = static_cast<int>(configuration_->numberOfChannels());
    m_converter_ = converterFactory_(params);
    // A factory that returns null leaves no converter, and the next call tries again.
    if (!m_converter_) return false;
    // A rate the converter refuses leaves its own default.
    m_converter_->setEncodeBitRate(static_cast<uint32_t>(configuration_->audioBitrate()));
    return true;
}

void YMHardwareAudioEncoder::encodeAudioData(std::span<const uint8_t> data, uint64_t timeStamp) {
    // The result is not checked. Without a converter, encodeBuffer returns false, so chunks are
    // still used up and give no frames.
    createAudioConvert();
    // A zero chunk length would divide by zero in the chunk count below.
    if (bufferLength_ == 0) return;
    // The stamp is taken only when nothing is held; otherwise the held bytes keep their earlier
    // time.
    if (leftBuf_.empty()) leftStartMs_ = static_cast<double>(timeStamp);
    // With 4096-byte chunks, 1000 held plus 2000 new is 3000 bytes, which is only held.
    if (leftBuf_.size() + data.size() < bufferLength_) {
        leftBuf_.insert(leftBuf_.end(), data.begin(), data.end());
        return;
    }
    const size_t held = leftBuf_.size();
    scratch_.assign(leftBuf_.begin(), leftBuf_.end());
    scratch_.insert(scratch_.end(), data.begin(), data.end());
    // Held 1000 plus 8000 new is 9000 bytes: 2 chunks, 8192 bytes, with 808 kept.
    const size_t chunks = scratch_.size() / bufferLength_;
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
        const size_t offset = chunk * bufferLength_;
        encodeBuffer(std::span<const uint8_t>(scratch_).subspan(offset, bufferLength_),
                     static_cast<uint64_t>(captureTime(offset, held, timeStamp)));
    }
    const size_t kept = chunks * bufferLength_;
    // In that case offset 8192 lies past the 1000 held, so the tail starts at callMs + 7192 /
    // bytesPerMs_.
    leftStartMs_ = captureTime(kept, held, timeStamp);
    leftBuf_.assign(scratch_.begin() + static_cast<std::ptrdiff_t>(kept), scratch_.end());
}

double YMHardwareAudioEncoder::captureTime(size_t offset, size_t held, uint64_t callMs) const {
    // Offset 0 with 1000 held gives leftStartMs_. Offset 4096 gives callMs + 3096 / 176.4, about
    // callMs + 17.6.
    if (offset < held) return leftStartMs_ + static_cast<double>(offset) / bytesPerMs_;
    return static_cast<double>(callMs) + static_cast<double>(offset - held) / bytesPerMs_;
}

bool YMHardwareAudioEncoder::encodeBuffer(std::span<const uint8_t> chunk, uint64_t timeStamp) {
    if (!m_converter_) return false;
    const auto bytesPerFrame = static_cast<size_t>(configuration_->numberOfChannels() * 2);
    bool handedOver = false;
    // The first pull hands over the whole chunk as chunk size / bytesPerFrame packets. Every later
    // pull gives zero packets and kNoMoreInput.
    auto input = [&](uint32_t& ioPackets, media::ConverterBuffer& buffer) -> media::Status {
        if (handedOver) {
            ioPackets = 0;
            return kNoMoreInput;
        }
        handedOver = true;
        buffer.data = chunk.data();
        buffer.byteSize = chunk.size();
        ioPackets = static_cast<uint32_t>(chunk.size() / bytesPerFrame);
        return media::kStatusOk;
    };
    // Asks for one output packet; bytes is the capacity going in and the written size coming out.
    uint32_t packets = 1;
    size_t bytes = aacBuf_.size();
    media::Status status = m_converter_->fillComplexBuffer(input, packets, aacBuf_.data(), bytes);
    // No frame for a refused chunk, nor for one the converter wrote nothing for.
    if (status != media::kStatusOk || packets == 0 || bytes == 0) return false;

    auto frame = std::make_shared<YMAudioFrame>();
    frame->timestamp = timeStamp;
    frame->data.assign(aacBuf_.begin(), aacBuf_.begin() + static_cast<std::ptrdiff_t>(bytes));
    const auto& asc = configuration_->asc();
    // Each frame carries its own copy of the configuration's config bytes.
    frame->audioInfo.assign(asc.begin(), asc.end());

    auto delegate = aacDeleage_.get().lock();
    if (delegate) delegate->audioFrame(this, frame);
    // The ADTS header is built only when the dump is on.
    if (dumpFile_.enabled()) {
        dumpFile_.append(adtsData(configuration_->numberOfChannels(), bytes));
        dumpFile_.append(frame->data);
    }
    return true;
}

uint64_t YMHardwareAudioEncoder::sampleRateIndex(uint64_t sampleRate) const {
    return YMLiveAudioConfiguration::sampleRateIndex(sampleRate);
}

std::vector<uint8_t> YMHardwareAudioEncoder::adtsData(uint64_t channel, uint64_t rawDataLength) const {
    const uint64_t index = sampleRateIndex(configuration_->audioSampleRate());
    // The header's frame length counts its own 7 bytes, so 300 raw bytes give 307. That is split
    // as 307 >> 11 = 0, 307 >> 3 = 38, and (307 & 7) << 5 = 96 plus 0x1F.
    const uint64_t length = rawDataLength + 7;
    return {
        0xFF,
        0xF9,  // MPEG-2, layer 0, no CRC
        static_cast<uint8_t>(0x40 + (index << 2) + (channel >> 2)),  // AAC LC
        static_cast<uint8_t>(((channel << 6) + (length >> 11)) & 0xFF),
        static_cast<uint8_t>((length >> 3) & 0xFF),
        static_cast<uint8_t>(((length & 7) << 5) + 0x1F),
        0xFC,
    };
}
