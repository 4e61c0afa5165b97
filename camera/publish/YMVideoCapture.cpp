/*
 * Builds a capture session on first use and keeps its pieces in one SessionParts record guarded by
 * partsMutex_. The pieces are the front wide-angle camera, an NV12 video output, the first
 * built-in microphone when there is one, and an audio output. Each video frame arrives on the
 * camera queue, passes the camera-switch gate, and gets the night picture when that setting is on.
 * It then goes, in order, to the preview layer, the delegate, the WHIP sink, the detection
 * recorder, the probe, the snapshot counter and the motion detector. Audio feeds only the recorder
 * and the probe, and its connection is enabled only while one of them is capturing. Camera fields
 * sit under cameraMutex_, and the delegate, watermark and sink under delegateMutex_, so setters on
 * other threads don't race the frame path.
 */
#include "camera/publish/YMVideoCapture.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "camera/detect/CameraSnapshotUpload.h"
#include "camera/detect/CaptureKeys.h"
#include "camera/detect/DetectionAlert.h"
#include "camera/publish/CameraPreviewLayer.h"
#include "camera/publish/LiveSessionNotification.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "core/DefaultsKeys.h"
#include "core/link/WhipVideoSink.h"
#include "platform/base/Clock.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/media/CaptureConnection.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CaptureVideoPreview.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/system/GraphicsDevice.h"
#include "platform/system/ThermalState.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"

using media::CaptureDevicePosition;

// The session pieces built together by buildSession; readers copy the shared pointer under
// partsMutex_ and then work on the copy without holding the lock.
struct YMVideoCapture::SessionParts {
    std::shared_ptr<media::CaptureSession> session;
    std::shared_ptr<media::CaptureVideoDataOutput> videoOutput;
    // None when the session refused it.
    std::shared_ptr<media::CaptureAudioDataOutput> audioOutput;
    std::shared_ptr<media::CaptureVideoPreview> preview;
    std::string preset;
};

namespace {

constexpr int32_t kNightFrameRate = 15;
constexpr float kNightExposureBias = 2.0f;

}  // namespace

// setUp runs after construction because weak_from_this() is empty inside a constructor, and setUp
// hands weak references to the switch, the recorder and the output delegates.
std::shared_ptr<YMVideoCapture> YMVideoCapture::create(std::shared_ptr<YMLiveVideoConfiguration> configuration) {
    auto capture = std::make_shared<YMVideoCapture>(std::move(configuration));
    capture->setUp();
    return capture;
}

YMVideoCapture::YMVideoCapture(std::shared_ptr<YMLiveVideoConfiguration> configuration)
    : configuration_(std::move(configuration)) {}

void YMVideoCapture::setUp() {
    observeApplication();
    if (!sys::GraphicsDevice::systemDefaultAvailable()) base::Log::log("YMVideoCapture: no GPU, night picture on the CPU");
    switch_ = std::make_shared<CameraSwitch>(weak_from_this());
    recorder_ = DetectionRecorder::create(weak_from_this());
    // The first captureSession() call builds and stores the session, so the preview can only be
    // attached once that build succeeded; with no front camera there is neither preview nor
    // preview layer.
    if (auto session = captureSession()) {
        auto preview = media::CaptureVideoPreview::create(session);
        {
            std::lock_guard lock(partsMutex_);
            parts_->preview = preview;
        }
        setPreviewPortrait();
        previewLayer_ = std::make_shared<CameraPreviewLayer>();
        previewLayer_->setName("cameraPreview");
    }
    motionCount_ = 0;
}

std::shared_ptr<ui::Layer> YMVideoCapture::previewLayer() { return previewLayer_; }

YMVideoCapture::~YMVideoCapture() {
    base::DebugLog::log("YMVideoCapture deallocated");
    // The destructor posts the static idle-timer call to the main run loop instead of running it,
    // since destruction can happen on any thread.
    base::RunLoop::main().post(disableIdleTimer);
    base::NotificationCenter::defaultCenter().removeObserver(this);
    recorder_->invalidate();
    auto p = parts();
    // No session was ever built, so there is nothing to stop or detach.
    if (!p) return;
    p->session->stopRunning();
    p->videoOutput->setSampleBufferDelegate({}, nullptr);
    if (auto input = videoInput()) p->session->removeInput(input);
    p->session->removeOutput(p->videoOutput);
}

// ---- Session set-up ----

std::shared_ptr<YMVideoCapture::SessionParts> YMVideoCapture::parts() const {
    std::lock_guard lock(partsMutex_);
    return parts_;
}

// Returns the stored session when there is one; otherwise builds one and stores it, and session
// notices are observed only for the session that got stored.
std::shared_ptr<media::CaptureSession> YMVideoCapture::captureSession() {
    if (auto existing = parts()) return existing->session;
    auto built = buildSession();
    if (!built) return nullptr;
    {
        std::lock_guard lock(partsMutex_);
        parts_ = built;
    }
    observeSession(built->session);
    return built->session;
}

// A session refused on the way is dropped, so the next call starts over.
std::shared_ptr<YMVideoCapture::SessionParts> YMVideoCapture::buildSession() {
    // The motion detector gets its delegate here, before any output exists, so no frame can reach
    // it without one.
    videoMotionDetector_.setMotionDetectingDelegate(weak_from_this());
    std::shared_ptr<media::CaptureDevice> camera;
    for (const auto& device : media::CaptureDevice::builtInWideAngleCameras()) {
        // The loop keeps the last front camera in the list, not the first.
        if (device->position() == CaptureDevicePosition::front) camera = device;
    }
    if (!camera) return nullptr;

    auto parts = std::make_shared<SessionParts>();
    auto& session = parts->session;
    session = media::CaptureSession::create();
    session->beginConfiguration();
    // A refused video output or microphone ends the build: the configuration is committed, the
    // camera fields are cleared, and null makes captureSession() store nothing.
    auto abandon = [&](const char* line) -> std::shared_ptr<SessionParts> {
        base::Log::log(line);
        session->commitConfiguration();
        std::lock_guard lock(cameraMutex_);
        inputCamera_.reset();
        videoInput_.reset();
        return nullptr;
    };

    auto input = media::CaptureDeviceInput::create(camera);
    {
        std::lock_guard lock(cameraMutex_);
        // inputCamera_ is set even when the input is refused, so the setFrameRate just below still
        // reaches the camera.
        inputCamera_ = camera;
        if (input && session->canAddInput(input)) {
            session->addInput(input);
            videoInput_ = input;
        }
    }
    // Must follow the assignment of inputCamera_, because setFrameRate reads the camera through
    // inputCamera().
    setFrameRate(static_cast<int32_t>(configuration_->videoFrameRate()));

    parts->videoOutput = media::CaptureVideoDataOutput::create();
    // Late frames are kept rather than dropped, so a slow consumer on the camera queue delays
    // delivery instead of losing pictures.
    parts->videoOutput->setAlwaysDiscardsLateVideoFrames(false);
    // The encoder's own layout: pictures reach x264 unconverted, and the frame path's readers
    // (night picture, preview, motion) work on the planes.
    parts->videoOutput->setPixelFormat(media::PixelFormat::NV12);
    parts->videoOutput->setSampleBufferDelegate(weak_from_this(), base::SerialQueue::create(kCameraQueueName));
    if (!session->canAddOutput(parts->videoOutput)) return abandon("Couldn't add video output");
    session->addOutput(parts->videoOutput);

    auto microphones = media::CaptureDevice::builtInMicrophones();
    // With no microphone the session simply has no audio input; only a microphone the session
    // refuses abandons the build.
    auto microphone = microphones.empty() ? nullptr : media::CaptureDeviceInput::create(microphones.front());
    if (microphone) {
        if (!session->canAddInput(microphone)) return abandon("Couldn't add audio input");
        session->addInput(microphone);
    }

    auto audioOutput = media::CaptureAudioDataOutput::create();
    audioOutput->setSampleBufferDelegate(weak_from_this(), base::SerialQueue::create(kAudioQueueName));
    // A refused audio output only logs, and audioOutput stays null, which the recording settings
    // and the sound gating check for.
    if (session->canAddOutput(audioOutput)) {
        session->addOutput(audioOutput);
        parts->audioOutput = audioOutput;
        // The audio connection starts out disabled unless the recorder or the probe is already
        // capturing.
        carrySessionSoundIfRead(*parts);
    } else {
        base::Log::log("Couldn't add audio output");
    }

    // Runs after the video output joined the session, since the connection is looked up from that
    // output.
    qzConfigureVideoConnection(*parts);
    parts->preset = configuration_->avSessionPreset();
    session->setSessionPreset(parts->preset);
    session->commitConfiguration();
    return parts;
}

// All three handlers run on the main queue, whatever thread the session posts its notices from.
void YMVideoCapture::observeSession(const std::shared_ptr<media::CaptureSession>& session) {
    observe(media::CaptureSessionNotification::kWasInterrupted, session.get(), &YMVideoCapture::qzSessionInterrupted,
            base::Queue::main());
    observe(media::CaptureSessionNotification::kInterruptionEnded, session.get(),
            &YMVideoCapture::qzSessionInterruptionEnded, base::Queue::main());
    observe(media::CaptureSessionNotification::kRuntimeError, session.get(), &YMVideoCapture::qzSessionRuntimeError,
            base::Queue::main());
}

void YMVideoCapture::observeApplication() {
    // Resigning active stops the session and becoming active restarts it; neither touches
    // running_.
    observe(ui::ApplicationNotification::kWillResignActive, nullptr, &YMVideoCapture::willEnterBackground);
    observe(ui::ApplicationNotification::kDidBecomeActive, nullptr, &YMVideoCapture::willEnterForeground);
}

// Frames arrive in landscape buffers, mirrored for the front camera, without stabilisation.
void YMVideoCapture::qzConfigureVideoConnection(const SessionParts& parts) {
    auto connection = parts.videoOutput->connectionWithMediaType(media::MediaType::video);
    if (!connection) {
        qzJournal("conn_missing");
        return;
    }
    // Records the connection's orientation as it was found, before it is forced to landscape-right
    // below.
    videoOrientation_ = connection->videoOrientation();
    auto input = videoInput();
    bool front = input && input->device()->position() == CaptureDevicePosition::front;
    // Mirroring is changed only when it differs from the wanted state: on for the front camera,
    // off otherwise or when there is no input.
    if (connection->isVideoMirroringSupported() && connection->isVideoMirrored() != front) {
        connection->setVideoMirrored(front);
    }
    if (connection->isVideoOrientationSupported()) {
        connection->setVideoOrientation(media::kCaptureVideoOrientationLandscapeRight);
    }
    // Mode 0 is passed as the preferred stabilisation mode whenever the connection supports
    // stabilisation at all.
    if (connection->isVideoStabilizationSupported()) connection->setPreferredVideoStabilizationMode(0);
}

void YMVideoCapture::setPreviewPortrait() {
    auto p = parts();
    // The preview's connection is portrait while the stream's buffers are landscape-right.
    auto connection = p && p->preview ? p->preview->connection() : nullptr;
    if (connection && connection->isVideoOrientationSupported()) {
        connection->setVideoOrientation(media::kCaptureVideoOrientationPortrait);
    }
}

std::shared_ptr<media::CaptureVideoPreview> YMVideoCapture::preview() const {
    auto p = parts();
    return p ? p->preview : nullptr;
}

std::string YMVideoCapture::captureSessionPreset() const {
    auto p = parts();
    return p ? p->preset : std::string();
}

std::shared_ptr<media::CaptureDevice> YMVideoCapture::inputCamera() const {
    std::lock_guard lock(cameraMutex_);
    return inputCamera_;
}

std::shared_ptr<media::CaptureDeviceInput> YMVideoCapture::videoInput() const {
    std::lock_guard lock(cameraMutex_);
    return videoInput_;
}

// ---- Settings ----

void YMVideoCapture::setDelegate(std::weak_ptr<YMVideoCaptureDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void YMVideoCapture::setWatermarkImage(std::shared_ptr<ui::Image> image) {
    std::lock_guard lock(delegateMutex_);
    watermarkImage_ = std::move(image);
}

void YMVideoCapture::qzSetVideoWhipSink(std::shared_ptr<WhipVideoSink> sink) {
    std::lock_guard lock(delegateMutex_);
    qzWhipSink_ = std::move(sink);
}

void YMVideoCapture::disableIdleTimer() { ui::Application::shared().setIdleTimerDisabled(true); }

void YMVideoCapture::setRunning(bool running) {
    // Repeated calls with the same value do nothing; otherwise running_ changes even when no
    // session exists to start or stop.
    if (running == running_) return;
    running_ = running;
    // The idle-timer call runs in place on the main thread and is posted there from any other
    // thread.
    if (base::RunLoop::isMainThread()) {
        disableIdleTimer();
    } else {
        base::RunLoop::main().post(disableIdleTimer);
    }
    auto p = parts();
    if (!p) return;
    if (running) {
        p->session->startRunning();
    } else {
        p->session->stopRunning();
    }
}

void YMVideoCapture::willEnterBackground() {
    disableIdleTimer();
    if (auto p = parts()) p->session->stopRunning();
}

void YMVideoCapture::willEnterForeground() {
    if (auto p = parts()) p->session->startRunning();
    disableIdleTimer();
}

void YMVideoCapture::setFrameRate(int32_t frameRate) {
    // frameRate_ is kept even when the camera can't be locked. With equal min and max durations
    // the rate is pinned: 30 gives 1/30 s for both. A rate of 0 or below passes an invalid time
    // instead.
    frameRate_ = frameRate;
    base::DebugLog::log("setting framerate to " + std::to_string(frameRate));
    auto camera = inputCamera();
    if (!camera || !camera->lockForConfiguration()) return;
    media::Time duration = frameRate > 0 ? media::Time::make(1, frameRate) : media::Time::invalid();
    camera->setActiveVideoMinFrameDuration(duration);
    camera->setActiveVideoMaxFrameDuration(duration);
    camera->unlockForConfiguration();
}

bool YMVideoCapture::torch() const {
    auto camera = inputCamera();
    return camera && camera->torchMode() != media::CaptureTorchMode::off;
}

void YMVideoCapture::setTorch(bool torch) {
    auto p = parts();
    if (!p) return;
    // The torch change is bracketed by the session's begin/commit pair, whether or not the camera
    // accepts it.
    p->session->beginConfiguration();
    auto camera = inputCamera();
    if (camera && camera->isTorchAvailable()) {
        std::string error;
        if (camera->lockForConfiguration(&error)) {
            camera->setTorchMode(torch ? media::CaptureTorchMode::on : media::CaptureTorchMode::off);
            camera->unlockForConfiguration();
            // torch_ is read back from the device after the change, so it reflects what the camera
            // did rather than what was asked.
            torch_ = camera->torchMode() == media::CaptureTorchMode::on;
        } else {
            base::Log::log("Error while locking device for torch: " + error);
        }
    } else {
        base::Log::log("Torch not available in current camera input");
    }
    p->session->commitConfiguration();
}

void YMVideoCapture::setZoomScale(double zoomScale) {
    auto camera = inputCamera();
    if (!camera || !camera->lockForConfiguration()) return;
    camera->setVideoZoomFactor(zoomScale);
    camera->unlockForConfiguration();
    // zoomScale_ changes only when the camera could be locked and took the factor.
    zoomScale_ = zoomScale;
}

// ---- Camera switch ----

media::CaptureDevicePosition YMVideoCapture::captureDevicePosition() const {
    auto input = videoInput();
    return input ? input->device()->position() : CaptureDevicePosition::unspecified;
}

void YMVideoCapture::setCaptureDevicePosition(media::CaptureDevicePosition position) {
    switch_->setCaptureDevicePosition(position);
}

std::shared_ptr<media::CaptureDevice> YMVideoCapture::currentCaptureDevice() const {
    std::lock_guard lock(cameraMutex_);
    // Prefers the device behind the active input, falling back to inputCamera_ when the session
    // never took an input.
    return videoInput_ ? videoInput_->device() : inputCamera_;
}

media::CaptureDeviceInfo YMVideoCapture::currentVideoDevice() const {
    auto device = currentCaptureDevice();
    return device ? device->info() : media::CaptureDeviceInfo{};
}

bool YMVideoCapture::switchInFlight() const { return switch_->switchInFlight(); }

void YMVideoCapture::parkTorch() {
    auto camera = currentCaptureDevice();
    // Does nothing unless the current camera has a torch that is on; a failed lock also leaves it
    // on and writes no journal event.
    if (!camera || !camera->hasTorch() || camera->torchMode() == media::CaptureTorchMode::off) return;
    if (!camera->lockForConfiguration()) return;
    camera->setTorchMode(media::CaptureTorchMode::off);
    camera->unlockForConfiguration();
    qzJournal("torch_park");
}

// The camera in use changes only when the session took the new camera's input: the frame rate
// and the night boost that follow go to the camera that actually delivers.
bool YMVideoCapture::rotateCamera() {
    auto p = parts();
    if (!p) return false;
    auto cameras = media::CaptureDevice::builtInWideAngleCameras();
    // Switching needs at least two wide-angle cameras; with one, nothing changes and false is
    // returned.
    if (cameras.size() < 2) return false;
    auto current = videoInput();
    // A back camera switches to front; a front camera, or no input at all, switches to back.
    auto wanted = current && current->device()->position() == CaptureDevicePosition::back
                      ? CaptureDevicePosition::front
                      : CaptureDevicePosition::back;
    std::shared_ptr<media::CaptureDevice> target;
    for (const auto& camera : cameras) {
        if (camera->position() == wanted) target = camera;
    }
    if (!target) return false;
    std::string error;
    if (auto input = media::CaptureDeviceInput::create(target, &error)) {
        auto& session = *p->session;
        session.beginConfiguration();
        // The old input is removed before the new one is offered, since the session may not hold
        // both; if the new one is refused, the old one goes back in.
        if (current) session.removeInput(current);
        if (session.canAddInput(input)) {
            session.addInput(input);
            std::lock_guard lock(cameraMutex_);
            videoInput_ = input;
            inputCamera_ = target;
        } else if (current) {
            session.addInput(current);
        }
        // Mirroring depends on the new input's position, so the connection is reconfigured inside
        // the same configuration block.
        qzConfigureVideoConnection(*p);
        setPreviewPortrait();
        session.commitConfiguration();
    } else {
        base::Log::log("Cannot switch camera: " + error);
    }
    // After the commit the orientation is checked again and, if it isn't landscape-right, fixed
    // and journaled. True is returned once a target camera was found, whether or not the input was
    // swapped.
    auto connection = p->videoOutput->connectionWithMediaType(media::MediaType::video);
    if (connection && connection->videoOrientation() != media::kCaptureVideoOrientationLandscapeRight) {
        qzConfigureVideoConnection(*p);
        qzJournal("conn_late_fixup");
    }
    return true;
}

void YMVideoCapture::reapplyCameraSettings() {
    // Restores the configured rate on the camera now in use, then re-applies the night boost,
    // which would otherwise leave the rate at 15.
    setFrameRate(static_cast<int32_t>(configuration_->videoFrameRate()));
    if (night_.isOn()) applyNightSensorBoost(true);
}

void YMVideoCapture::switchSettled() {
    // The capture itself is posted as the notice's object, so observers can filter on this
    // instance.
    base::NotificationCenter::defaultCenter().post(CameraSwitch::kSettledNotification, this);
}

// ---- Frame path ----

void YMVideoCapture::didOutputSampleBuffer(media::CaptureOutput* output,
                                           const std::shared_ptr<media::SampleBuffer>& sampleBuffer,
                                           const std::shared_ptr<media::CaptureConnection>& connection) {
    auto p = parts();
    if (!p) return;
    // Frames are routed by comparing the output pointer with the stored outputs; audio goes only
    // to the recorder and the probe.
    if (output == p->videoOutput.get()) {
        videoFrame(sampleBuffer, connection);
    } else if (output == p->audioOutput.get()) {
        recorder_->appendAudio(sampleBuffer);
        probe_.appendAudio(sampleBuffer);
    }
}

void YMVideoCapture::videoFrame(const std::shared_ptr<media::SampleBuffer>& sampleBuffer,
                                const std::shared_ptr<media::CaptureConnection>& connection) {
    auto p = parts();
    // Frames keep arriving briefly after stopRunning; they are ignored while the session isn't
    // running.
    if (!p->session->isRunning()) return;
    const double now = base::Clock::now();
    // Stamped before the gate check, so diagnostics show the age of the last delivered frame even
    // while the gate drops frames.
    qzLastFrameAt_ = now;
    // While a camera switch holds the gate closed, a frame passes only when the gate accepts its
    // connection; a frame without a connection is dropped.
    if (switch_->gateClosed() && (!connection || !switch_->qzGateFrameFromConnection(*connection, now))) return;

    const auto& pixelBuffer = sampleBuffer->imageBuffer();
    // The night picture is rendered into the buffer first, so the preview, the delegate, the sink,
    // the recorder and the probe all see the brightened picture.
    applyNightPipelineIfNeeded(pixelBuffer);
    if (previewLayer_) previewLayer_->showPicture(pixelBuffer);
    std::shared_ptr<YMVideoCaptureDelegate> delegate;
    std::shared_ptr<WhipVideoSink> whipSink;
    {
        // The delegate and the sink are copied under the lock and called after it is released, so
        // their work doesn't block the setters.
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_.lock();
        whipSink = qzWhipSink_;
    }
    if (delegate) delegate->capturedPixelBuffer(this, pixelBuffer, captureMillis(*sampleBuffer));
    if (whipSink) whipSink->pushPixelBuffer(pixelBuffer, whipTimeStampNs(*sampleBuffer));
    recorder_->appendVideo(sampleBuffer);
    probe_.appendVideo(sampleBuffer);
    if (pixelBuffer) countSnapshot(*pixelBuffer);
    videoMotionDetector_.didOutputSampleBuffer(sampleBuffer);
}

uint64_t YMVideoCapture::captureMillis(const media::SampleBuffer& sampleBuffer) {
    // Seconds to whole milliseconds, truncated: 12.3456 s gives 12345.
    return static_cast<uint64_t>(sampleBuffer.presentationTime().seconds() * 1000.0);
}

// The WHIP publisher takes the capture's own presentation time, as whole nanoseconds.
int64_t YMVideoCapture::whipTimeStampNs(const media::SampleBuffer& sampleBuffer) {
    // Truncated as well: 1.5 s gives 1500000000 ns.
    return static_cast<int64_t>(sampleBuffer.presentationTime().seconds() * 1e9);
}

void YMVideoCapture::countSnapshot(const media::PixelBuffer& picture) {
    // The count runs from 0 up to kSnapshotInterval before an upload, so kSnapshotInterval + 1
    // frames pass between uploads; with an interval of 4, one frame in five is sent.
    if (screenshotcount_ == kSnapshotInterval) {
        CameraSnapshotUpload::send(picture);
        screenshotcount_ = 0;
    } else {
        ++screenshotcount_;
    }
}

// ---- Night picture ----

void YMVideoCapture::applyNightPipelineIfNeeded(const std::shared_ptr<media::PixelBuffer>& pixelBuffer) {
    // The setting is read from user defaults on every frame, so toggling it takes effect on the
    // next picture.
    bool on = base::UserDefaults::standard().boolForKey(CaptureKey::kNightModeEnabled);
    // The sensor boost is applied only when followState reports it, not on every frame.
    if (night_.followState(on)) applyNightSensorBoost(on);
    if (pixelBuffer && on) night_.render(*pixelBuffer);
}

void YMVideoCapture::applyNightSensorBoost(bool on) {
    auto camera = inputCamera();
    if (!camera) return;
    // setFrameRate takes and releases its own configuration lock, so it runs before this method
    // takes one.
    setFrameRate(on ? kNightFrameRate : static_cast<int32_t>(configuration_->videoFrameRate()));
    if (!camera->lockForConfiguration()) return;
    if (camera->isLowLightBoostSupported()) camera->setAutomaticallyEnablesLowLightBoostWhenAvailable(on);
    // The bias is capped by the camera's maximum: a camera allowing 1.5 gets 1.5 rather than 2.0;
    // switching off sets it back to 0.
    camera->setExposureTargetBias(on ? std::min(camera->maxExposureTargetBias(), kNightExposureBias) : 0.0f);
    camera->unlockForConfiguration();
}

// ---- Motion ----

void YMVideoCapture::videoMotionStartOccuring() {
    // The count is raised on the detector's thread; the decision to record is deferred to the next
    // turn through onNextTurn.
    int32_t count = ++motionCount_;
    base::DebugLog::log("MOTION COUNT " + std::to_string(count));
    onNextTurn(&YMVideoCapture::motionStarted);
}

void YMVideoCapture::motionStarted() {
    base::DebugLog::log("motion detected");
    auto& defaults = base::UserDefaults::standard();
    // Nothing happens when motion recording is off or a recording has already started, and the
    // count then keeps growing.
    if (!defaults.boolForKey(CaptureKey::kVideoMotionEnabled) ||
        defaults.boolForKey(DefaultsKey::kAlreadyVideoRecordStarted)) {
        return;
    }
    recorder_->startVideoDetectorRecord();
    DetectionAlert::send(PushMessageType::motion);
    // The count starts over only once a recording and an alert were sent.
    motionCount_ = 0;
}

void YMVideoCapture::videoMotionStopOccuring() {
    base::Queue::main()->async([] { base::DebugLog::log("no motion detected"); });
}

// ---- Recording and probe ----

void YMVideoCapture::invalidateTimers() { recorder_->invalidate(); }

media::VideoOutputSettings YMVideoCapture::recordingVideoSettings() {
    auto p = parts();
    // With no session, empty settings come back.
    return p ? p->videoOutput->recommendedVideoSettingsForAssetWriter(media::FileType::mpeg4)
             : media::VideoOutputSettings{};
}

std::optional<media::AudioOutputSettings> YMVideoCapture::recordingAudioSettings() {
    auto p = parts();
    // No audio output means no audio settings, so a recording or probe would carry video only.
    if (!p || !p->audioOutput) return std::nullopt;
    return p->audioOutput->recommendedAudioSettingsForAssetWriter(media::FileType::m4a);
}

void YMVideoCapture::recordingStateChanged() {
    if (auto p = parts()) carrySessionSoundIfRead(*p);
}

void YMVideoCapture::carrySessionSoundIfRead(const SessionParts& parts) {
    if (!parts.audioOutput) return;
    if (auto connection = parts.audioOutput->connectionWithMediaType(media::MediaType::audio)) {
        // The audio connection carries sound only while the recorder or the probe is capturing,
        // and is disabled otherwise.
        connection->setEnabled(recorder_->isRecording() || probe_.isActive());
    }
}

bool YMVideoCapture::recordingFromFrontCamera() {
    auto camera = currentCaptureDevice();
    return camera && camera->position() == CaptureDevicePosition::front;
}

void YMVideoCapture::qzStartAdmProbeForSeconds(double seconds, std::function<void(const std::string&)> completion) {
    auto p = parts();
    // The probe is skipped, and the completion gets "skipped", when a probe or recording is
    // already active, there is no running session, or the probe refuses to start.
    if (probe_.isActive() || recorder_->isRecording() || !p || !p->session->isRunning() ||
        !probe_.start(recordingVideoSettings(), recordingAudioSettings(), completion)) {
        if (completion) completion("skipped");
        return;
    }
    // The audio connection is enabled only after the probe started, since the gating reads
    // probe_.isActive().
    carrySessionSoundIfRead(*p);
    // When the delay ends the probe is finished and the audio connection re-gated, which turns it
    // off again unless a recording is running.
    afterDelay(seconds, [](YMVideoCapture& self) {
        self.probe_.finish();
        if (auto parts = self.parts()) self.carrySessionSoundIfRead(*parts);
    });
}

// ---- Session notices ----

void YMVideoCapture::qzSessionInterrupted(const base::Notification& notification) {
    const auto* reason = base::values::find(notification.userInfo, media::CaptureSessionNotification::kReason);
    // A missing reason is reported as 0.
    qzReport("capture_interrupt", {{"reason", reason ? base::values::integerValue(*reason) : 0}});
}

void YMVideoCapture::qzSessionInterruptionEnded() { qzReport("capture_interrupt_end", nullptr); }

// One restart, half a second later, when the capture should be running.
void YMVideoCapture::qzSessionRuntimeError(const base::Notification& notification) {
    const auto& info = notification.userInfo;
    const auto* code = base::values::find(info, media::CaptureSessionNotification::kErrorCode);
    const auto* description = base::values::find(info, media::CaptureSessionNotification::kErrorDescription);
    // A missing or non-string description becomes empty and is then reported as "?"; a missing
    // code is reported as 0.
    std::string text = description && description->is_string() ? description->get<std::string>() : "";
    qzReport("capture_error",
             {{"code", code ? base::values::integerValue(*code) : 0}, {"desc", text.empty() ? "?" : text}});
    // A capture that wasn't meant to be running is only reported, not restarted.
    if (!running_) return;
    afterDelay(kRestartDelay, [](YMVideoCapture& self) {
        auto p = self.parts();
        // The delayed restart checks again: if running was switched off in the meantime, or the
        // session already restarted, nothing is done.
        if (!p || !self.running_ || p->session->isRunning()) return;
        p->session->startRunning();
        self.qzJournal("capture_restarted");
    });
}

// ---- Diagnostics ----

std::string YMVideoCapture::qzCurrentGeom() const {
    auto p = parts();
    auto connection = p ? p->videoOutput->connectionWithMediaType(media::MediaType::video) : nullptr;
    return CameraSwitch::qzGeomOfConnection(connection.get());
}

nlohmann::json YMVideoCapture::diagnosticsContext() const {
    auto camera = currentCaptureDevice();
    auto p = parts();
    const double now = base::Clock::now();
    nlohmann::json context = {
        {"pos", camera && camera->position() == CaptureDevicePosition::front ? "front" : "back"},
        {"torch", camera && camera->hasTorch() && camera->torchMode() == media::CaptureTorchMode::on ? 1 : 0},
        {"sess_running", p && p->session->isRunning()},
        {"switching", switch_->switchInFlight()},
        {"geom", qzCurrentGeom()},
        {"thermal", static_cast<int>(sys::ThermalState::current())},
    };
    if (switch_->gateClosed()) context["gate"] = "closed";
    // The age is left out until a frame has arrived: last frame at 100.0 s and now at 100.25 s
    // gives 250 ms.
    if (double lastFrame = qzLastFrameAt_; lastFrame > 0) {
        context["frame_age_ms"] = static_cast<int64_t>((now - lastFrame) * 1000);
    }
    // Switch age and system pressure are added only when the switch and the camera report them.
    if (auto switchAt = switch_->lastSwitchAt()) context["since_switch_ms"] = static_cast<int64_t>((now - *switchAt) * 1000);
    if (auto pressure = camera ? camera->systemPressureLevel() : std::nullopt) context["pressure"] = *pressure;
    return context;
}

void YMVideoCapture::qzJournal(const std::string& event) { LiveSessionNotification::postJournalEvent(this, event); }

void YMVideoCapture::qzReport(const std::string& event, const nlohmann::json& extra) {
    auto payload = diagnosticsContext();
    if (extra.is_object()) {
        // Keys in extra overwrite context keys of the same name; a null or non-object extra sends
        // the context alone.
        for (const auto& [key, value] : extra.items()) payload[key] = value;
    }
    LiveSessionNotification::postEncoderWatchdog(this, event, payload);
}
