/*
 * Drives YMAVEncoder with pictures and turns the access units it reads back into YMVideoFrame
 * records. create() binds incomingVideoFrames and generateSPSandPPS as the encoder's callbacks
 * once the object is built. encodeVideoData stamps each picture in milliseconds.
 * incomingVideoFrames parks units whose time is unknown. writeVideoFrames puts a held SEI before
 * the next IDR, and sendFrame builds the record, hands it to the delegate and appends the unit to
 * the dump file. The parameter-set, SEI, orphan and lastPTS_ fields are touched only from the read
 * queue.
 */
#include "camera/publish/YMH264VideoEncoder.h"

#include <utility>

#include "camera/publish/YMFrame.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Paths.h"
#include "platform/media/H264Records.h"
#include "platform/media/SampleBuffer.h"

namespace {

constexpr int kNalTypeIdr = 5;
constexpr int kNalTypeSei = 6;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

bool isSei(const std::vector<uint8_t>& unit) {
    return !unit.empty() && (unit[0] & 0x7F) == kNalTypeSei;
}

// The NAL unit type is the low five bits of the first byte, and type 5 is an IDR slice.
bool isIdr(const std::vector<uint8_t>& unit) {
    return !unit.empty() && (unit[0] & 0x1F) == kNalTypeIdr;
}

}  // namespace

std::shared_ptr<YMH264VideoEncoder> YMH264VideoEncoder::create(std::shared_ptr<YMLiveVideoConfiguration> configuration) {
    // Same as the two-argument create, with the platform's temporary folder.
    return create(std::move(configuration), base::Paths::temporary());
}

std::shared_ptr<YMH264VideoEncoder> YMH264VideoEncoder::create(std::shared_ptr<YMLiveVideoConfiguration> configuration,
                                                               const std::string& folder) {
    base::DebugLog::log("USE YM264VideoEncoder");
    auto encoder = std::make_shared<YMH264VideoEncoder>(std::move(configuration), folder);
    // The callbacks are bound only after make_shared, so the encoder is already owned by the
    // shared_ptr it is returned in.
    encoder->encoder_->encodeWithBlock(encoder->weakly(&YMH264VideoEncoder::incomingVideoFrames),
                                       encoder->weakly(&YMH264VideoEncoder::generateSPSandPPS));
    return encoder;
}

YMH264VideoEncoder::YMH264VideoEncoder(std::shared_ptr<YMLiveVideoConfiguration> configuration,
                                       const std::string& folder)
    : configuration_(std::move(configuration)),
      currentVideoBitRate_(static_cast<int64_t>(configuration_->videoBitRate())) {
    media::Size size = configuration_->videoSize();
    // Height goes first, then width.
    encoder_ = YMAVEncoder::encoderForHeight(static_cast<int>(size.height), static_cast<int>(size.width),
                                             configuration_->videoBitRate(), folder);
}

YMH264VideoEncoder::~YMH264VideoEncoder() {
    encoder_->shutdown();
}

void YMH264VideoEncoder::setDelegate(std::weak_ptr<YMVideoEncodingDelegate> delegate) {
    h264Delegate_.set(std::move(delegate));
}

void YMH264VideoEncoder::encodeVideoData(const std::shared_ptr<media::PixelBuffer>& pixelBuffer, uint64_t timeStamp) {
    if (!pixelBuffer) return;
    // The presentation time is the millisecond stamp on a 1/1000 timescale, and the duration is
    // one frame, 1/30 s at 30 fps.
    const auto frameRate = static_cast<int32_t>(configuration_->videoFrameRate());
    auto sample = media::SampleBuffer::withPixelBuffer(pixelBuffer, media::Time::make(int64_t(timeStamp), 1000),
                                                       media::Time::make(1, frameRate));
    encoder_->encodeFrame(sample);
}

void YMH264VideoEncoder::setVideoBitRate(int64_t videoBitRate) {
    // Stored before it is handed to the encoder, so videoBitRate() reports the last rate asked
    // for.
    currentVideoBitRate_ = videoBitRate;
    encoder_->setBitrate(static_cast<uint64_t>(videoBitRate));
}

// The first SPS and the first PPS of the avcC, as they are: no start codes in front. Sets too
// short to be used count as missing.
void YMH264VideoEncoder::generateSPSandPPS() {
    // If the avcC cannot be parsed or lacks a set, any sets taken earlier are left in place.
    auto record = media::parseAvcDecoderConfigurationRecord(encoder_->getConfigData());
    if (!record || record->sequenceParameterSets.empty() || record->pictureParameterSets.empty()) return;
    if (record->sequenceParameterSets.front().size() < 4 || record->pictureParameterSets.front().empty()) return;
    spsData_ = record->sequenceParameterSets.front();
    ppsData_ = record->pictureParameterSets.front();
}

void YMH264VideoEncoder::incomingVideoFrames(YMNALUnits units, int64_t pts) {
    // A time of 0 means unknown. Such units are held, SEI and other units apart, until a stamped
    // unit arrives.
    if (pts == 0) {
        for (auto& unit : units) (isSei(unit) ? orphanedSEIFrames_ : orphanedFrames_).push_back(std::move(unit));
        return;
    }
    // Retried on each stamped call until sets are found.
    if (spsData_.empty()) generateSPSandPPS();
    if (!orphanedFrames_.empty()) {
        const int64_t last = lastPTS_.value_or(pts);
        // Every orphan gets the same time, a fraction of the gap. With last 1000, pts 1100 and 3
        // orphans, that is 1000 + 100/4 = 1025. With no earlier time, last equals pts and they get
        // pts.
        const int64_t between = last + (pts - last) / int64_t(orphanedFrames_.size() + 1);
        // The list is emptied before writing, so the orphans are sent only once.
        YMNALUnits orphans = std::exchange(orphanedFrames_, {});
        for (const auto& orphan : orphans) writeVideoFrames({orphan}, between);
    }
    writeVideoFrames(units, pts);
    lastPTS_ = pts;
}

void YMH264VideoEncoder::writeVideoFrames(const YMNALUnits& units, int64_t pts) {
    // Held SEI units go in front of this batch, so they are handled before its units.
    YMNALUnits all = std::exchange(orphanedSEIFrames_, {});
    all.insert(all.end(), units.begin(), units.end());
    for (const auto& unit : all) {
        if (isSei(unit)) {
            // Only the latest SEI is kept; a newer one replaces an unsent one.
            sei_ = unit;
        } else if (isIdr(unit)) {
            // The SEI goes out once, as a key frame, with the IDR's time.
            if (sei_) sendFrame(*std::exchange(sei_, std::nullopt), pts, true);
            sendFrame(unit, pts, true);
        } else {
            sendFrame(unit, pts, false);
        }
    }
}

void YMH264VideoEncoder::sendFrame(const std::vector<uint8_t>& unit, int64_t pts, bool keyFrame) {
    auto frame = std::make_shared<YMVideoFrame>();
    frame->timestamp = static_cast<uint64_t>(pts);
    frame->data = unit;
    frame->isKeyFrame = keyFrame;
    frame->sps = spsData_;
    frame->pps = ppsData_;
    auto delegate = h264Delegate_.get().lock();
    if (delegate) delegate->videoFrame(this, frame);
    // The dump gets an Annex B stream: a 4-byte start code before each unit.
    dumpFile_.append(kStartCode);
    dumpFile_.append(unit);
}
