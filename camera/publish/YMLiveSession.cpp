/*
 * Ties one live broadcast together: capture sources, encoders and the stream socket are built
 * lazily through the factories, each with the session as its delegate. Pictures and sound reach
 * the encoders only while uploading_ is set. Encoded frames reach the socket once both tracks are
 * aligned (sound seen, then a key frame), with times rebased so the first frame sent is at 0.
 * Socket status reports switch uploading on and off and reset the alignment and time base on each
 * new connection; buffer reports step the video bit rate. A watchdog running while connected with
 * both tracks restarts the camera and replaces the video encoder when sound keeps encoding but
 * pictures stop.
 */
#include "YMLiveSession.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "YMFrame.h"
#include "YMHardwareAudioEncoder.h"
#include "YMH264VideoEncoder.h"
#include "YMHardwareVideoEncoder.h"
#include "YMLiveAudioConfiguration.h"
#include "YMLiveStreamInfo.h"
#include "YMLiveVideoConfiguration.h"
#include "YMStreamRTMPSocket.h"
#include "YMVideoCapture.h"
#include "camera/publish/YMAudioCapture.h"
#include "platform/base/Clock.h"
#include "platform/base/DebugLog.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"

namespace {

// Used by socketBufferStatus: for example, 800000 rises to 850000 on an empty buffer and otherwise
// falls to 700000.
constexpr uint64_t kBitRateRaiseStep = 50000;
constexpr uint64_t kBitRateLowerStep = 100000;

// Gives "(null)" for a null pointer, otherwise the kind and the address; used by the stopLive log
// lines.
std::string describe(const void* object, const char* kind) {
    if (!object) return "(null)";
    char text[64];
    snprintf(text, sizeof text, "<%s: %p>", kind, object);
    return text;
}

}  // namespace

LiveSessionFactories LiveSessionFactories::standard() {
    LiveSessionFactories factories;
    factories.videoCapture = [](const std::shared_ptr<YMLiveVideoConfiguration>& configuration) {
        return std::static_pointer_cast<VideoCapturing>(YMVideoCapture::create(configuration));
    };
    factories.audioCapture = [](const std::shared_ptr<YMLiveAudioConfiguration>& configuration, bool levelDetection) {
        return std::static_pointer_cast<AudioCapturing>(YMAudioCapture::create(configuration, levelDetection));
    };
    factories.videoEncoder = [](const std::shared_ptr<YMLiveVideoConfiguration>& configuration) {
        // Systems before 8 have no hardware compression session: encode through a movie file.
        if (sys::Device::current().systemMajorVersion() < 8) {
            return std::static_pointer_cast<YMVideoEncoding>(YMH264VideoEncoder::create(configuration));
        }
        return std::static_pointer_cast<YMVideoEncoding>(YMHardwareVideoEncoder::create(configuration));
    };
    factories.audioEncoder = [](const std::shared_ptr<YMLiveAudioConfiguration>& configuration) {
        return std::static_pointer_cast<YMAudioEncoding>(YMHardwareAudioEncoder::create(configuration));
    };
    factories.socket = [](const std::shared_ptr<YMLiveStreamInfo>& stream, int64_t interval, int64_t count) {
        return std::static_pointer_cast<YMStreamSocket>(YMStreamRTMPSocket::create(stream, interval, count));
    };
    return factories;
}

// Both the capture and the input flags need a configuration, because pushAudio and pushVideo also
// go through the lazily built encoders, which require one.
std::shared_ptr<YMLiveSession> YMLiveSession::create(std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration,
                                                     std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration,
                                                     int64_t captureType, LiveSessionFactories factories) {
    if ((captureType & (YMLiveCaptureAudio | YMLiveInputAudio)) && !audioConfiguration) {
        throw std::invalid_argument("YMLiveSession init error: audioConfiguration is nil ");
    }
    if ((captureType & (YMLiveCaptureVideo | YMLiveInputVideo)) && !videoConfiguration) {
        throw std::invalid_argument("YMLiveSession init error: videoConfiguration is nil ");
    }
    return std::shared_ptr<YMLiveSession>(new YMLiveSession(std::move(audioConfiguration),
                                                            std::move(videoConfiguration), captureType,
                                                            std::move(factories)));
}

YMLiveSession::YMLiveSession(std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration,
                             std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration, int64_t captureType,
                             LiveSessionFactories factories)
    : audioConfiguration_(std::move(audioConfiguration)),
      videoConfiguration_(std::move(videoConfiguration)),
      factories_(std::move(factories)),
      captureType_(captureType) {}

// The timer is captured by value, so the main run loop can still invalidate it after this session
// is gone.
YMLiveSession::~YMLiveSession() {
    base::DebugLog::log("YMLiveSession deallocated");
    if (watchdogTimer_) {
        base::RunLoop::main().post([timer = watchdogTimer_] { timer->invalidate(); });
    }
    if (audioCaptureSource_) {
        audioCaptureSource_->setRunning(false);
        audioCaptureSource_->invalidateTimers();
    }
    if (videoCaptureSource_) {
        videoCaptureSource_->setRunning(false);
        videoCaptureSource_->invalidateTimers();
    }
}

void YMLiveSession::setDelegate(std::weak_ptr<YMLiveSessionDelegate> delegate) {
    delegate_.set(std::move(delegate));
}

std::shared_ptr<YMLiveSessionDelegate> YMLiveSession::currentDelegate() const {
    return delegate_.get().lock();
}

// Created on first use, so callers always get a non-null stream info.
std::shared_ptr<YMLiveStreamInfo> YMLiveSession::streamInfo() {
    std::lock_guard guard(partsLock_);
    if (!streamInfo_) streamInfo_ = std::make_shared<YMLiveStreamInfo>();
    return streamInfo_;
}

void YMLiveSession::setStreamInfo(std::shared_ptr<YMLiveStreamInfo> streamInfo) {
    std::lock_guard guard(partsLock_);
    streamInfo_ = std::move(streamInfo);
}

std::shared_ptr<YMLiveDebug> YMLiveSession::debugInfo() const {
    std::lock_guard guard(partsLock_);
    return debugInfo_;
}

// ---- Parts -------------------------------------------------------------------------------

std::shared_ptr<VideoCapturing> YMLiveSession::videoCaptureSource() {
    std::lock_guard guard(partsLock_);
    // Built only when the capture flag is set. weak_from_this works here because create hands the
    // session out in a shared_ptr.
    if (!videoCaptureSource_ && (captureType_ & YMLiveCaptureVideo) && factories_.videoCapture) {
        videoCaptureSource_ = factories_.videoCapture(videoConfiguration_);
        if (videoCaptureSource_) videoCaptureSource_->setDelegate(weak_from_this());
    }
    return videoCaptureSource_;
}

std::shared_ptr<AudioCapturing> YMLiveSession::audioCaptureSource() {
    std::lock_guard guard(partsLock_);
    if (!audioCaptureSource_ && (captureType_ & YMLiveCaptureAudio) && factories_.audioCapture) {
        // The level-detection flag is read only when the capture is built; changing it later does
        // not affect an existing capture.
        audioCaptureSource_ = factories_.audioCapture(audioConfiguration_, !audioLevelDetectionDisabled_);
        if (audioCaptureSource_) audioCaptureSource_->setDelegate(weak_from_this());
    }
    return audioCaptureSource_;
}

// Unlike videoCaptureSource, this never builds a capture, so the watchdog and the qz calls cannot
// create one as a side effect.
std::shared_ptr<VideoCapturing> YMLiveSession::existingVideoCapture() const {
    std::lock_guard guard(partsLock_);
    return videoCaptureSource_;
}

std::shared_ptr<AudioCapturing> YMLiveSession::existingAudioCapture() const {
    std::lock_guard guard(partsLock_);
    return audioCaptureSource_;
}

std::shared_ptr<YMVideoEncoding> YMLiveSession::videoEncoder() {
    std::lock_guard guard(partsLock_);
    // Built from the configuration alone, so input-only sessions also get an encoder. After a
    // watchdog fix clears videoEncoder_, the next call builds a fresh one.
    if (!videoEncoder_ && videoConfiguration_ && factories_.videoEncoder) {
        videoEncoder_ = factories_.videoEncoder(videoConfiguration_);
        if (videoEncoder_) videoEncoder_->setDelegate(weak_from_this());
    }
    return videoEncoder_;
}

std::shared_ptr<YMAudioEncoding> YMLiveSession::audioEncoder() {
    std::lock_guard guard(partsLock_);
    if (!audioEncoder_ && audioConfiguration_ && factories_.audioEncoder) {
        audioEncoder_ = factories_.audioEncoder(audioConfiguration_);
        if (audioEncoder_) audioEncoder_->setDelegate(weak_from_this());
    }
    return audioEncoder_;
}

std::shared_ptr<YMStreamSocket> YMLiveSession::socket() {
    std::lock_guard guard(partsLock_);
    if (!socket_ && factories_.socket) {
        // The reconnect interval and count are read only here, so later changes apply only to the
        // next socket built.
        if (!streamInfo_) streamInfo_ = std::make_shared<YMLiveStreamInfo>();
        socket_ = factories_.socket(streamInfo_, static_cast<int64_t>(reconnectInterval_.load()),
                                    static_cast<int64_t>(reconnectCount_.load()));
        if (socket_) socket_->setDelegate(weak_from_this());
    }
    return socket_;
}

// ---- Publishing --------------------------------------------------------------------------

void YMLiveSession::startLive(std::shared_ptr<YMLiveStreamInfo> streamInfo) {
    // The configurations are written into the caller's stream info before it is stored.
    if (!streamInfo) return;
    // The socket reads its metadata from the configurations of the stream info.
    streamInfo->videoConfiguration = videoConfiguration_;
    streamInfo->audioConfiguration = audioConfiguration_;
    setStreamInfo(std::move(streamInfo));
    firstAudioFrameNotified_ = false;
    auto audioCapture = audioCaptureSource();
    // The order of level recorder and socket start depends on whether the session has video.
    if (hasVideo()) {
        if (audioCapture) audioCapture->startLevelRecorder();
        if (auto s = socket()) s->start();
    } else {
        if (auto s = socket()) s->start();
        if (audioCapture) audioCapture->startLevelRecorder();
    }
}

// The level recorder (sound detection) is left running: publishing may go on over WHIP without
// the socket. It stops with the capture.
void YMLiveSession::stopLive() {
    // uploading_ is cleared first so frames still in flight stop being sent. The socket is swapped
    // out under the lock and stopped after it is released; its reports go through isCurrentSocket,
    // which takes the same lock. With socket_ null, isCurrentSocket accepts reports from the
    // dropped socket.
    uploading_ = false;
    stopWatchdog();
    std::shared_ptr<YMStreamSocket> stopping;
    {
        std::lock_guard guard(partsLock_);
        stopping.swap(socket_);
    }
    base::DebugLog::log("----------" + describe(stopping.get(), "YMStreamSocket"));
    if (stopping) stopping->stop();
    stopping.reset();
    base::DebugLog::log("----------" + describe(nullptr, "YMStreamSocket"));
    base::DebugLog::log("----------");
}

void YMLiveSession::setRunning(bool running) {
    if (!running) {
        // Runs on every false call, even when the session is already stopped.
        if (auto audioCapture = existingAudioCapture()) audioCapture->stopLevelRecorder();
    }
    // exchange returns the old value, so a repeated call with the same value changes nothing. A
    // true call builds any capture sources not yet made.
    if (running_.exchange(running) == running) return;
    if (auto capture = videoCaptureSource()) capture->setRunning(running);
    if (auto capture = audioCaptureSource()) capture->setRunning(running);
}

// A stamp taken on arrival would fall back after a late call on a loaded machine.
void YMLiveSession::pushVideo(const std::shared_ptr<media::PixelBuffer>& pixelBuffer, uint64_t captureMillis) {
    // Unlike capturedPixelBuffer, pushed pictures are not checked for times moving forward.
    if (!(captureType_ & YMLiveInputVideo) || !uploading_ || !pixelBuffer) return;
    if (auto encoder = videoEncoder()) encoder->encodeVideoData(pixelBuffer, captureMillis);
}

void YMLiveSession::pushAudio(std::span<const uint8_t> data, uint64_t captureMillis) {
    if (!(captureType_ & YMLiveInputAudio) || !uploading_) return;
    if (auto encoder = audioEncoder()) encoder->encodeAudioData(data, captureMillis);
}

// ---- Pass-through ------------------------------------------------------------------------

std::shared_ptr<ui::Layer> YMLiveSession::previewLayer() {
    auto capture = videoCaptureSource();
    return capture ? capture->previewLayer() : nullptr;
}

media::CaptureDevicePosition YMLiveSession::captureDevicePosition() {
    auto capture = videoCaptureSource();
    return capture ? capture->captureDevicePosition() : media::CaptureDevicePosition::unspecified;
}

void YMLiveSession::setCaptureDevicePosition(media::CaptureDevicePosition position) {
    if (auto capture = videoCaptureSource()) capture->setCaptureDevicePosition(position);
}

media::CaptureDeviceInfo YMLiveSession::currentVideoDevice() {
    auto capture = videoCaptureSource();
    return capture ? capture->currentVideoDevice() : media::CaptureDeviceInfo{};
}

bool YMLiveSession::switchInFlight() {
    auto capture = videoCaptureSource();
    return capture && capture->switchInFlight();
}

bool YMLiveSession::pixelFace() {
    auto capture = videoCaptureSource();
    return capture && capture->pixelFace();
}

void YMLiveSession::setPixelFace(bool pixelFace) {
    if (auto capture = videoCaptureSource()) capture->setPixelFace(pixelFace);
}

double YMLiveSession::zoomScale() {
    auto capture = videoCaptureSource();
    return capture ? capture->zoomScale() : 1.0;
}

void YMLiveSession::setZoomScale(double zoomScale) {
    if (auto capture = videoCaptureSource()) capture->setZoomScale(zoomScale);
}

bool YMLiveSession::torch() {
    auto capture = videoCaptureSource();
    return capture && capture->torch();
}

void YMLiveSession::setTorch(bool torch) {
    if (auto capture = videoCaptureSource()) capture->setTorch(torch);
}

bool YMLiveSession::mirror() {
    auto capture = videoCaptureSource();
    return capture && capture->mirror();
}

void YMLiveSession::setMirror(bool mirror) {
    if (auto capture = videoCaptureSource()) capture->setMirror(mirror);
}

void YMLiveSession::setWatermarkImage(std::shared_ptr<ui::Image> image) {
    if (auto capture = videoCaptureSource()) capture->setWatermarkImage(std::move(image));
}

bool YMLiveSession::muted() {
    auto capture = audioCaptureSource();
    return capture && capture->muted();
}

void YMLiveSession::setMuted(bool muted) {
    if (auto capture = audioCaptureSource()) capture->setMuted(muted);
}

void YMLiveSession::qzStartAdmProbeForSeconds(double seconds, std::function<void(const std::string&)> completion) {
    if (auto capture = existingVideoCapture()) {
        capture->qzStartAdmProbeForSeconds(seconds, std::move(completion));
    } else if (completion) {
        completion("skipped");
    }
}

void YMLiveSession::qzSetVideoWhipSink(std::shared_ptr<WhipVideoSink> sink) {
    if (auto capture = existingVideoCapture()) capture->qzSetVideoWhipSink(std::move(sink));
}

void YMLiveSession::qzRestartAudioCapture() {
    if (auto capture = existingAudioCapture()) capture->qzRestartUnit();
}

uint64_t YMLiveSession::qzAudioPcmCount() { return YMAudioCapture::qzPcmCallbackCount(); }

std::string YMLiveSession::qzAudioRestartStatus() { return YMAudioCapture::qzLastRestartStatus(); }

// ---- Capture to encoder ------------------------------------------------------------------

// Stamped with their capture times, not the time they got here: under load the capture threads
// run late and in bursts, and a stamp taken on arrival would put sound and picture out of step.
void YMLiveSession::capturedPixelBuffer(VideoCapturing*, const std::shared_ptr<media::PixelBuffer>& pixelBuffer,
                                        uint64_t captureMillis) {
    // Counted before the uploading check so the watchdog sees the camera running even when nothing
    // is sent.
    ++wdCapturedVideoFrames_;
    // Fires once per session, on the first picture, whether uploading or not.
    if (!firstFrameNotified_.exchange(true)) announce(LiveSessionNotification::kFirstVideoFrame);
    // Times only move forward: a picture taken no later than the last one would repeat its time.
    if (!uploading_ || captureMillis <= lastPictureMillis_) return;
    // Updated only for pictures handed to the encoder.
    lastPictureMillis_ = captureMillis;
    if (auto encoder = videoEncoder()) encoder->encodeVideoData(pixelBuffer, captureMillis);
}

void YMLiveSession::audioData(AudioCapturing*, std::span<const uint8_t> data, uint64_t captureMillis) {
    if (!uploading_) return;
    if (auto encoder = audioEncoder()) encoder->encodeAudioData(data, captureMillis);
}

// ---- Encoder to socket -------------------------------------------------------------------

void YMLiveSession::audioFrame(YMAudioEncoding*, const std::shared_ptr<YMAudioFrame>& frame) {
    // Counted before any check; the watchdog judges stalls only while this counter moves.
    ++wdEncodedAudioFrames_;
    if (!uploading_ || !frame) return;
    // Marks that sound has arrived since the last connect; videoFrame waits for this before it
    // accepts a key frame.
    hasCaptureAudio_ = true;
    if (!isAligned() || !sendFrame(frame)) return;
    // The first-audio notice fires only after a frame was actually sent, and once per startLive.
    if (!firstAudioFrameNotified_.exchange(true)) announce(LiveSessionNotification::kFirstAudioFrame);
}

void YMLiveSession::videoFrame(YMVideoEncoding*, const std::shared_ptr<YMVideoFrame>& frame) {
    ++wdEncodedVideoFrames_;
    if (!uploading_ || !frame) return;
    // A key frame counts only after sound has arrived. Pictures before that key frame are dropped,
    // so the stream opens with sound and then a key frame.
    if (frame->isKeyFrame && hasCaptureAudio_) hasKeyFrameVideo_ = true;
    if (isAligned()) sendFrame(frame);
}

bool YMLiveSession::isAligned() const {
    // With only one track there is nothing to wait for.
    if (!hasAudio() || !hasVideo()) return true;
    return hasCaptureAudio_ && hasKeyFrameVideo_;
}

// Empty until the first frame is sent after a connect.
std::optional<uint64_t> YMLiveSession::timestampBase() const {
    std::lock_guard guard(timestampLock_);
    return relativeTimestampTaken_ ? std::optional(relativeTimestamps_) : std::nullopt;
}

bool YMLiveSession::sendFrame(const std::shared_ptr<YMFrame>& frame) {
    {
        std::lock_guard guard(timestampLock_);
        // The first frame sent sets the base. With a base of 1000, a frame at 1040 goes out at 40,
        // and a sound frame at 990 is dropped with a false result.
        if (!relativeTimestampTaken_) {
            relativeTimestampTaken_ = true;
            relativeTimestamps_ = frame->timestamp;
        }
        // Sound captured before the first picture sent (it left its encoder later) does not
        // belong to the stream: stamped 0, several such frames would send time backwards.
        if (frame->timestamp < relativeTimestamps_) return false;
        // The frame itself is restamped, so every other holder of this pointer sees the relative
        // time too.
        frame->timestamp -= relativeTimestamps_;
    }
    std::shared_ptr<YMStreamSocket> current;
    {
        std::lock_guard guard(partsLock_);
        // The socket is copied under the lock and used outside it, so a concurrent stopLive cannot
        // leave this call holding a cleared pointer.
        current = socket_;
    }
    if (current) current->sendFrame(frame);
    return true;
}

void YMLiveSession::announce(const char* notification) {
    onNextTurn([notification](YMLiveSession& session) {
        base::NotificationCenter::defaultCenter().post(notification, &session);
    });
}

// ---- Socket reports ----------------------------------------------------------------------

bool YMLiveSession::isCurrentSocket(YMStreamSocket* socket) const {
    std::lock_guard guard(partsLock_);
    // With no socket held, any socket's report is accepted.
    return !socket_ || socket_.get() == socket;
}

void YMLiveSession::socketStatus(YMStreamSocket* socket, uint64_t status) {
    // A socket that was dropped may still report; only a newer socket makes its word stale.
    if (!isCurrentSocket(socket)) return;
    // Only a connect that arrives while not uploading starts a new run: alignment and the time
    // base are reset, so the new stream again waits for sound and a key frame and starts at 0.
    // uploading_ is set last, after the resets, so no frame is sent against the old base.
    if (status == YMLiveStateConnected && !uploading_) {
        hasCaptureAudio_ = false;
        hasKeyFrameVideo_ = false;
        {
            std::lock_guard guard(timestampLock_);
            relativeTimestampTaken_ = false;
            relativeTimestamps_ = 0;
        }
        uploading_ = true;
    } else if (status == YMLiveStateStopped || status == YMLiveStateError) {
        uploading_ = false;
    }
    // The delegate and the watchdog see the status on a later turn, while uploading_ has already
    // changed here.
    onNextTurn([status](YMLiveSession& session) { session.applyStatusOnMain(status); });
}

void YMLiveSession::applyStatusOnMain(uint64_t status) {
    // The watchdog runs only between a connect and a stop or error.
    if (status == YMLiveStateStopped || status == YMLiveStateError) {
        stopWatchdog();
    } else if (status == YMLiveStateConnected) {
        startWatchdog();
    }
    state_ = status;
    if (auto delegate = currentDelegate()) delegate->liveStateDidChange(this, status);
}

void YMLiveSession::socketDidError(YMStreamSocket*, uint64_t errorCode) {
    onNextTurn([errorCode](YMLiveSession& session) {
        if (auto delegate = session.currentDelegate()) delegate->errorCode(&session, errorCode);
    });
}

// The latest debug info is always kept for debugInfo(); the delegate gets it only when
// showDebugInfo_ is set.
void YMLiveSession::socketDebug(YMStreamSocket*, const std::shared_ptr<YMLiveDebug>& debugInfo) {
    {
        std::lock_guard guard(partsLock_);
        debugInfo_ = debugInfo;
    }
    if (!showDebugInfo_) return;
    onNextTurn([debugInfo](YMLiveSession& session) {
        if (auto delegate = session.currentDelegate()) delegate->debugInfo(&session, debugInfo);
    });
}

void YMLiveSession::socketBufferStatus(YMStreamSocket*, uint64_t status) {
    // Only acts with video and adaptive bit rate on. An empty buffer raises the rate; any other
    // status lowers it.
    if (!hasVideo() || !adaptiveBitrate_) return;
    auto encoder = videoEncoder();
    if (!encoder) return;
    auto rate = static_cast<uint64_t>(encoder->videoBitRate());
    if (status == YMStreamingBuffer::kStateEmpty) {
        if (rate < videoConfiguration_->videoMaxBitRate()) {
            rate += kBitRateRaiseStep;
            base::DebugLog::log("Increase bitrate " + std::to_string(rate));
        }
    } else if (rate > videoConfiguration_->videoMinBitRate() && rate > kBitRateLowerStep) {
        // A step that would reach 0 or wrap around is skipped.
        rate -= kBitRateLowerStep;
        base::DebugLog::log("Decline bitrate " + std::to_string(rate));
    }
    // Called even when the rate did not change.
    encoder->setVideoBitRate(static_cast<int64_t>(rate));
}

// ---- Stall watchdog ----------------------------------------------------------------------

void YMLiveSession::startWatchdog() {
    {
        std::lock_guard guard(partsLock_);
        // Only one timer at a time, and only with both tracks.
        if (watchdogTimer_ || !hasAudio() || !hasVideo()) return;
    }
    // Baselines are taken now so the first tick compares against the moment of start.
    wdStallTicks_ = 0;
    wdLastCaptured_ = wdCapturedVideoFrames_;
    wdLastEncodedVideo_ = wdEncodedVideoFrames_;
    wdLastEncodedAudio_ = wdEncodedAudioFrames_;
    auto timer = scheduleTimer(kWatchdogInterval, true, &YMLiveSession::watchdogTick);
    std::lock_guard guard(partsLock_);
    watchdogTimer_ = std::move(timer);
}

// The timer is taken out under the lock and invalidated on the main thread, where the stall count
// is also reset.
void YMLiveSession::stopWatchdog() {
    std::shared_ptr<base::Timer> timer;
    {
        std::lock_guard guard(partsLock_);
        timer.swap(watchdogTimer_);
    }
    // Once the session is gone its timer ends itself at its next tick.
    onMainThread([timer](YMLiveSession& session) {
        if (timer) timer->invalidate();
        session.wdStallTicks_ = 0;
    });
}

void YMLiveSession::watchdogTick() {
    uint64_t captured = wdCapturedVideoFrames_, encodedVideo = wdEncodedVideoFrames_,
             encodedAudio = wdEncodedAudioFrames_;
    uint64_t lastCaptured = wdLastCaptured_, lastVideo = wdLastEncodedVideo_, lastAudio = wdLastEncodedAudio_;
    // The baselines move on every tick, before any early return, so each tick compares with the
    // tick just before it.
    wdLastCaptured_ = captured;
    wdLastEncodedVideo_ = encodedVideo;
    wdLastEncodedAudio_ = encodedAudio;
    // While a fix is pending, ticks only refresh the baselines.
    if (wdFixInFlight_) return;

    auto capture = existingVideoCapture();
    bool active = ui::Application::shared().state() == ui::ApplicationState::active;
    // A stall is only judged while sound flows from a running camera.
    if (!uploading_ || !active || !capture || !capture->running() || encodedAudio == lastAudio) {
        wdStallTicks_ = 0;
        return;
    }
    // Video came out this tick. If a fix was waiting, its recovery is reported with the attempt
    // number and the attempt count resets.
    if (encodedVideo != lastVideo) {
        if (wdAwaitingRecovery_) {
            wdAwaitingRecovery_ = false;
            postWatchdogEvent(wdFixWasCapture_ ? "capture_recovered" : "encoder_recovered",
                              {{"attempt", wdFixAttempt_}});
            wdFixAttempt_ = 0;
        }
        wdStallTicks_ = 0;
        return;
    }
    ++wdStallTicks_;
    // Pictures still arriving point at the encoder; no pictures point at the capture. The two
    // cases have their own thresholds and their own pauses between fixes.
    bool captureAlive = captured != lastCaptured;
    if (wdStallTicks_ < (captureAlive ? kEncoderStallTicks : kCaptureStallTicks)) return;
    double pause = captureAlive ? kEncoderFixPause : kCaptureFixPause;
    // A fix is not repeated until its pause has passed since the last one; 0 means no fix yet.
    if (wdLastFixTime_ > 0 && base::Clock::now() - wdLastFixTime_ < pause) return;
    watchdogFix(captureAlive);
}

void YMLiveSession::watchdogFix(bool captureAlive) {
    // The stalled time reported is ticks times the interval, cast to a whole number.
    wdLastFixTime_ = base::Clock::now();
    uint64_t stalledTicks = wdStallTicks_;
    wdStallTicks_ = 0;
    ++wdFixAttempt_;
    wdAwaitingRecovery_ = true;
    wdFixInFlight_ = true;
    wdFixWasCapture_ = !captureAlive;
    postWatchdogEvent(captureAlive ? "encoder_stall" : "capture_stall",
                      {{"capture_alive", captureAlive},
                       {"stalled_sec", stalledTicks * static_cast<uint64_t>(kWatchdogInterval)},
                       {"attempt", wdFixAttempt_}});
    // The camera is stopped now; finishWatchdogFix swaps the encoder and restarts it after
    // kFixRestartDelay.
    if (auto capture = existingVideoCapture()) capture->setRunning(false);
    afterDelay(kFixRestartDelay, &YMLiveSession::finishWatchdogFix);
}

void YMLiveSession::finishWatchdogFix() {
    // The old encoder's delegate is cleared so its late frames no longer reach the session.
    std::shared_ptr<YMVideoEncoding> dropped;
    {
        std::lock_guard guard(partsLock_);
        dropped.swap(videoEncoder_);
    }
    // The next picture makes a fresh encoder.
    if (dropped) dropped->setDelegate({});
    wdFixInFlight_ = false;
    // If setRunning(false) came during the delay, the camera stays stopped.
    if (running_) {
        if (auto capture = existingVideoCapture()) capture->setRunning(true);
    }
}

void YMLiveSession::postWatchdogEvent(const std::string& event, nlohmann::json fields) {
    // The caller's fields win over capture context keys of the same name; the three counters are
    // written last and always replace any key of the same name.
    nlohmann::json payload = std::move(fields);
    if (auto capture = existingVideoCapture()) {
        nlohmann::json context = capture->diagnosticsContext();
        if (context.is_object()) {
            for (auto& [key, value] : context.items()) {
                if (!payload.contains(key)) payload[key] = value;
            }
        }
    }
    payload["cap"] = wdCapturedVideoFrames_.load();
    payload["venc"] = wdEncodedVideoFrames_.load();
    payload["aenc"] = wdEncodedAudioFrames_.load();
    LiveSessionNotification::postEncoderWatchdog(this, event, payload);
}
