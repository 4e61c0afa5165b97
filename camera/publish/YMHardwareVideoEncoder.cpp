/*
 * Runs the platform H.264 compression session and turns its output into YMVideoFrame records, one
 * per NAL unit. create() builds the first session and watches the app's resign-active and
 * became-active notifications. Going to the background only sets a flag that blocks encoding and
 * rate changes; coming back rebuilds the session. encodeVideoData passes each picture's
 * millisecond stamp as its reference value. compressionOutput reads that value back, keeps the
 * first usable SPS and PPS from a key frame, and sendNalUnits splits the block into units.
 * sessionMutex_ guards the session pointer, resetMutex_ keeps rebuilds in order, and outputMutex_
 * guards the delegate and the parameter sets.
 */
#include "camera/publish/YMHardwareVideoEncoder.h"

#include "camera/publish/YMFrame.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/DebugLog.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/Application.h"

namespace {

constexpr uint8_t kLongStartCode[] = {0, 0, 0, 1};
constexpr uint8_t kShortStartCode[] = {0, 0, 1};

// A parameter set too short to describe anything counts as missing: the stream header reads the
// profile and level from the SPS's first bytes.
bool usableParameterSets(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) {
    return sps.size() >= 4 && !pps.empty();
}

}  // namespace

std::shared_ptr<YMHardwareVideoEncoder> YMHardwareVideoEncoder::create(
    std::shared_ptr<YMLiveVideoConfiguration> configuration, media::VideoCompressionSession::Factory sessionFactory) {
    base::DebugLog::log("USE YMHardwareVideoEncoder");
    auto encoder = std::make_shared<YMHardwareVideoEncoder>(std::move(configuration), std::move(sessionFactory));
    // The session is built only after make_shared, because its output callback is bound to the
    // shared_ptr-owned encoder.
    encoder->resetCompressionSession();
    encoder->observeApplicationState();
    return encoder;
}

YMHardwareVideoEncoder::YMHardwareVideoEncoder(std::shared_ptr<YMLiveVideoConfiguration> configuration,
                                               media::VideoCompressionSession::Factory sessionFactory)
    : configuration_(std::move(configuration)), sessionFactory_(std::move(sessionFactory)) {}

YMHardwareVideoEncoder::~YMHardwareVideoEncoder() {
    base::NotificationCenter::defaultCenter().removeObserver(this);
    if (compressionSession_) {
        // Pending frames are completed before the session is invalidated.
        compressionSession_->completeFrames(media::Time::invalid());
        compressionSession_->invalidate();
    }
}

void YMHardwareVideoEncoder::observeApplicationState() {
    observe(ui::ApplicationNotification::kWillResignActive, nullptr, &YMHardwareVideoEncoder::willEnterBackground);
    observe(ui::ApplicationNotification::kDidBecomeActive, nullptr, &YMHardwareVideoEncoder::willEnterForeground);
}

void YMHardwareVideoEncoder::resetCompressionSession() {
    // resetMutex_ keeps rebuilds one at a time. sessionMutex_ is held only to swap the pointer, so
    // callers of currentSession() don't wait while the old session drains.
    std::lock_guard resetLock(resetMutex_);
    std::shared_ptr<media::VideoCompressionSession> old;
    {
        std::lock_guard lock(sessionMutex_);
        // During the rebuild currentSession() is empty. A picture arriving then gets an error
        // status with both sides null, and it waits on resetMutex_ to run a reset of its own.
        old = std::move(compressionSession_);
    }
    if (old) {
        old->completeFrames(media::Time::invalid());
        old->invalidate();
    }

    media::Size size = configuration_->videoSize();
    media::CompressionSessionParams params;
    params.width = static_cast<int>(size.width);
    params.height = static_cast<int>(size.height);
    auto session = sessionFactory_(params, weakly(&YMHardwareVideoEncoder::compressionOutput));
    // With no session, the next encodeVideoData finds none and tries another reset.
    if (!session) return;

    const auto bitRate = static_cast<int64_t>(configuration_->videoBitRate());
    const uint64_t interval = configuration_->videoMaxKeyframeInterval();
    const uint64_t frameRate = configuration_->videoFrameRate();
    currentVideoBitRate_ = bitRate;
    // The session alone decides its key pictures from these: each session opens with one.
    session->setMaxKeyFrameInterval(static_cast<int64_t>(interval));
    // In seconds: a 60-frame interval at 30 fps gives 2.0. A zero rate gives 0 instead of
    // dividing.
    session->setMaxKeyFrameIntervalDuration(frameRate ? double(interval / frameRate) : 0.0);
    session->setExpectedFrameRate(double(frameRate));
    applyBitRate(*session, bitRate);
    session->setRealTime(true);
    session->setProfileLevel(media::H264ProfileLevel::high40);
    session->setAllowFrameReordering(false);
    session->setEntropyMode(media::H264EntropyMode::cabac);
    session->prepareToEncodeFrames();

    std::lock_guard lock(sessionMutex_);
    // The new session is published only once fully set up.
    compressionSession_ = std::move(session);
}

std::shared_ptr<media::VideoCompressionSession> YMHardwareVideoEncoder::currentSession() const {
    std::lock_guard lock(sessionMutex_);
    return compressionSession_;
}

void YMHardwareVideoEncoder::applyBitRate(media::VideoCompressionSession& session, int64_t bitRate) {
    session.setAverageBitRate(bitRate);
    // At most 1.5 times the average, counted in bytes over any one second.
    session.setDataRateLimits(double(bitRate) * 1.5 * 0.125, 1);
}

void YMHardwareVideoEncoder::encodeVideoData(const std::shared_ptr<media::PixelBuffer>& pixelBuffer,
                                             uint64_t timeStamp) {
    // Pictures in the background are dropped and not counted.
    if (isBackGround_) return;
    ++frameCount_;
    const auto frameRate = static_cast<int32_t>(configuration_->videoFrameRate());

    auto session = currentSession();
    media::Status status = media::kStatusInvalidSession;
    if (session) {
        // Timed by capture, not by count: a camera that delivers fewer pictures than its rate
        // must still space its key pictures by the interval's duration.
        status = session->encodeFrame(pixelBuffer, media::Time::make(static_cast<int64_t>(timeStamp), 1000),
                                      media::Time::make(1, frameRate), {},
                                      std::any(static_cast<int64_t>(timeStamp)));
    }
    // Rebuild only when the failing session is still the current one (a reset may have run meanwhile).
    if (status != media::kStatusOk && currentSession() == session) resetCompressionSession();
}

void YMHardwareVideoEncoder::setDelegate(std::weak_ptr<YMVideoEncodingDelegate> delegate) {
    std::lock_guard lock(outputMutex_);
    h264Delegate_ = std::move(delegate);
}

void YMHardwareVideoEncoder::stopEncoder() {
    // Flushes pending frames but keeps the session, so later pictures still encode.
    if (auto session = currentSession()) session->completeFrames(media::Time::invalid());
}

void YMHardwareVideoEncoder::setVideoBitRate(int64_t videoBitRate) {
    if (isBackGround_) return;
    if (auto session = currentSession()) applyBitRate(*session, videoBitRate);
    // Stored even with no session. A later reset sets both the session and this field back to the
    // configured rate.
    currentVideoBitRate_ = videoBitRate;
}

void YMHardwareVideoEncoder::willEnterBackground() {
    // Nothing is flushed or torn down here; the session stays until the next foreground reset.
    isBackGround_ = true;
}

void YMHardwareVideoEncoder::willEnterForeground() {
    // The flag keeps the capture queue out until the new session is ready.
    resetCompressionSession();
    isBackGround_ = false;
}

void YMHardwareVideoEncoder::compressionOutput(media::Status status, const std::any& refcon,
                                               const std::shared_ptr<media::SampleBuffer>& sample) {
    // Samples without attachments are skipped before the status is even looked at.
    if (!sample || sample->sampleAttachments().empty()) return;
    const bool keyFrame = sample->isSync();
    // The pointer form of any_cast yields null when the reference value is not an int64_t.
    const int64_t* timestamp = std::any_cast<int64_t>(&refcon);
    if (status != media::kStatusOk || !timestamp) return;
    if (keyFrame) takeParameterSets(*sample);
    sendNalUnits(sample->dataBuffer(), static_cast<uint64_t>(*timestamp), keyFrame);
}

void YMHardwareVideoEncoder::takeParameterSets(const media::SampleBuffer& sample) {
    {
        std::lock_guard lock(outputMutex_);
        // Once held, the sets are never replaced by later key frames.
        if (!sps_.empty()) return;
    }
    const auto& format = sample.formatDescription();
    if (!format) return;
    // Index 0 holds the SPS and index 1 the PPS.
    auto sps = format->h264ParameterSetAtIndex(0);
    auto pps = format->h264ParameterSetAtIndex(1);
    // A failed read is tried again at the next key frame.
    if (!sps || !pps || !usableParameterSets(*sps, *pps)) return;
    {
        std::lock_guard lock(outputMutex_);
        sps_ = *sps;
        pps_ = *pps;
    }
    dumpFile_.append(kLongStartCode);
    dumpFile_.append(*sps);
    dumpFile_.append(kLongStartCode);
    dumpFile_.append(*pps);
}

void YMHardwareVideoEncoder::sendNalUnits(const std::vector<uint8_t>& block, uint64_t timestamp, bool keyFrame) {
    std::shared_ptr<YMVideoEncodingDelegate> delegate;
    std::vector<uint8_t> sps, pps;
    {
        std::lock_guard lock(outputMutex_);
        // Copied under the lock, so the delegate is called without holding outputMutex_.
        delegate = h264Delegate_.lock();
        sps = sps_;
        pps = pps_;
    }
    const size_t length = block.size();
    size_t offset = 0;
    // Each unit is a 4-byte big-endian length followed by its bytes. In a 10-byte block starting
    // 0,0,0,6, length 6 fits the 6 bytes left, one frame goes out, offset becomes 10, and the walk
    // ends.
    while (offset + 4 < length) {
        const uint32_t unitLength = (uint32_t(block[offset]) << 24) | (uint32_t(block[offset + 1]) << 16) |
                                    (uint32_t(block[offset + 2]) << 8) | uint32_t(block[offset + 3]);
        // A length running past the block ends the walk: the rest cannot be trusted.
        if (unitLength > length - offset - 4) break;
        auto frame = std::make_shared<YMVideoFrame>();
        frame->timestamp = timestamp;
        frame->data.assign(block.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                           block.begin() + static_cast<std::ptrdiff_t>(offset + 4 + unitLength));
        frame->isKeyFrame = keyFrame;
        frame->sps = sps;
        frame->pps = pps;
        if (delegate) delegate->videoFrame(this, frame);
        // In the dump, key-frame units get the 4-byte start code and others the 3-byte one.
        if (keyFrame) {
            dumpFile_.append(kLongStartCode);
        } else {
            dumpFile_.append(kShortStartCode);
        }
        dumpFile_.append(frame->data);
        offset += 4 + unitLength;
    }
}
