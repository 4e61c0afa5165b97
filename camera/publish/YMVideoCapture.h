#pragma once
// The camera source of the publishing session. It owns one capture session with a camera (the
// front one at first) and the built-in microphone, a preview on that session, and runs a fixed
// chain on every camera frame, on "cameraProcessingQueue": the frame gate of a camera switch,
// the night picture, the hand-over to the publishing session and to a WHIP publisher (while one
// is set, every passed frame with its presentation time), the detection recording and the
// liveness probe, the snapshot counter (one passed frame in 501 is uploaded) and the motion
// analyser. The session's own sound ("audioProcessingQueue") only feeds the recording and the
// probe, and flows only while one of them is open; the stream's sound comes from the microphone
// capture.
//
// Its events (connection set-up, camera switches, interruptions, errors) reach the diagnostics
// journal as "YMLiveSessionEncoderWatchdogNotification" posts. Settings, switches, the torch and
// the probe are asked for on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera/detect/DetectionRecorder.h"
#include "camera/detect/MotionDetectingVideoOutputAnalizer.h"
#include "camera/publish/AudioDeviceProbe.h"
#include "camera/publish/CameraSwitch.h"
#include "camera/publish/CaptureSources.h"
#include "camera/publish/NightPicture.h"
#include "platform/base/WeakCalls.h"
#include "platform/media/CaptureOutput.h"

namespace base {
struct Notification;
}
namespace media {
class CaptureAudioDataOutput;
class CaptureConnection;
class CaptureDevice;
class CaptureDeviceInput;
class CaptureSession;
class CaptureVideoDataOutput;
class CaptureVideoPreview;
}  // namespace media
class CameraPreviewLayer;
class YMLiveVideoConfiguration;

class YMVideoCapture : public VideoCapturing,
                       public media::CaptureOutputDelegate,
                       public VideoMotionDetectorDelegate,
                       public DetectionRecordingSource,
                       public CameraSwitchHost,
                       public std::enable_shared_from_this<YMVideoCapture>,
                       public base::WeakCalls<YMVideoCapture> {
public:
    static constexpr const char* kCameraQueueName = "cameraProcessingQueue";
    static constexpr const char* kAudioQueueName = "audioProcessingQueue";
    static constexpr int kSnapshotInterval = 500;
    static constexpr double kRestartDelay = 0.5;

    // The capture with its session already built (not running).
    static std::shared_ptr<YMVideoCapture> create(std::shared_ptr<YMLiveVideoConfiguration> configuration);
    ~YMVideoCapture() override;
    YMVideoCapture(const YMVideoCapture&) = delete;
    YMVideoCapture& operator=(const YMVideoCapture&) = delete;

    // Built on the first successful call; none without a front camera or when the session
    // refused the picture output or the microphone (the next call tries again).
    std::shared_ptr<media::CaptureSession> captureSession();
    const std::shared_ptr<YMLiveVideoConfiguration>& configuration() const { return configuration_; }
    std::shared_ptr<media::CaptureVideoPreview> preview() const;
    // The camera in use (the torch is switched on it).
    std::shared_ptr<media::CaptureDevice> currentCaptureDevice() const;
    std::string captureSessionPreset() const;

    // The publishing session's side.
    void setDelegate(std::weak_ptr<YMVideoCaptureDelegate> delegate) override;
    bool running() const override { return running_; }
    void setRunning(bool running) override;
    nlohmann::json diagnosticsContext() const override;
    void invalidateTimers() override;
    std::shared_ptr<ui::Layer> previewLayer() override;
    media::CaptureDevicePosition captureDevicePosition() const override;
    void setCaptureDevicePosition(media::CaptureDevicePosition position) override;
    media::CaptureDeviceInfo currentVideoDevice() const override;
    bool switchInFlight() const override;
    bool pixelFace() const override { return pixelFace_; }
    void setPixelFace(bool pixelFace) override { pixelFace_ = pixelFace; }
    double zoomScale() const override { return zoomScale_; }
    void setZoomScale(double zoomScale) override;
    bool torch() const override;
    void setTorch(bool torch) override;
    bool mirror() const override { return mirror_; }
    void setMirror(bool mirror) override { mirror_ = mirror; }
    void setWatermarkImage(std::shared_ptr<ui::Image> image) override;
    void qzStartAdmProbeForSeconds(double seconds, std::function<void(const std::string&)> completion) override;
    void qzSetVideoWhipSink(std::shared_ptr<WhipVideoSink> sink) override;

    int32_t frameRate() const { return frameRate_; }
    void setFrameRate(int32_t frameRate);

    // Pictures and sound from the session (their queues).
    void didOutputSampleBuffer(media::CaptureOutput* output, const std::shared_ptr<media::SampleBuffer>& sampleBuffer,
                               const std::shared_ptr<media::CaptureConnection>& connection) override;
    // Motion starts and stops, on the camera queue.
    void videoMotionStartOccuring() override;
    void videoMotionStopOccuring() override;

    // Night picture: the per-frame step, and the camera's light settings for a state.
    void applyNightPipelineIfNeeded(const std::shared_ptr<media::PixelBuffer>& pixelBuffer);
    void applyNightSensorBoost(bool on);

    // Journal events ("cam_" + event in the journal); a report also goes to the service with
    // the diagnostics context and the extra entries as its payload.
    void qzJournal(const std::string& event);
    void qzReport(const std::string& event, const nlohmann::json& extra);
    std::string qzCurrentGeom() const;

    // The recording and the switch, for the camera screen and tests.
    const std::shared_ptr<DetectionRecorder>& recorder() const { return recorder_; }
    int32_t motionCount() const { return motionCount_; }

    // What the recording asks of the capture.
    media::VideoOutputSettings recordingVideoSettings() override;
    std::optional<media::AudioOutputSettings> recordingAudioSettings() override;
    int64_t recordingVideoOrientation() override { return videoOrientation_; }
    bool recordingFromFrontCamera() override;
    void recordingStateChanged() override;

    // What the camera switch asks of the capture.
    media::CaptureDevicePosition cameraInputPosition() override { return captureDevicePosition(); }
    void parkTorch() override;
    bool rotateCamera() override;
    void reapplyCameraSettings() override;
    std::string currentGeometry() override { return qzCurrentGeom(); }
    void journal(const std::string& event) override { qzJournal(event); }
    void report(const std::string& event, const nlohmann::json& extra) override { qzReport(event, extra); }
    void switchSettled() override;

    explicit YMVideoCapture(std::shared_ptr<YMLiveVideoConfiguration> configuration);

private:
    struct SessionParts;

    void setUp();
    std::shared_ptr<SessionParts> buildSession();
    void observeSession(const std::shared_ptr<media::CaptureSession>& session);
    void observeApplication();
    void qzConfigureVideoConnection(const SessionParts& parts);
    // The session's sound is made only while the recording or the probe reads it.
    void carrySessionSoundIfRead(const SessionParts& parts);
    void setPreviewPortrait();
    std::shared_ptr<SessionParts> parts() const;
    std::shared_ptr<media::CaptureDevice> inputCamera() const;
    std::shared_ptr<media::CaptureDeviceInput> videoInput() const;

    void videoFrame(const std::shared_ptr<media::SampleBuffer>& sampleBuffer,
                    const std::shared_ptr<media::CaptureConnection>& connection);
    // The picture's capture time on the media clock, in milliseconds.
    static uint64_t captureMillis(const media::SampleBuffer& sampleBuffer);
    static int64_t whipTimeStampNs(const media::SampleBuffer& sampleBuffer);
    void countSnapshot(const media::PixelBuffer& picture);
    void motionStarted();

    void willEnterBackground();
    void willEnterForeground();
    void qzSessionInterrupted(const base::Notification& notification);
    void qzSessionInterruptionEnded();
    void qzSessionRuntimeError(const base::Notification& notification);
    static void disableIdleTimer();

    const std::shared_ptr<YMLiveVideoConfiguration> configuration_;

    // The session and what belongs to it: set once by the set-up, read from every thread.
    mutable std::mutex partsMutex_;
    std::shared_ptr<SessionParts> parts_;
    // The camera chosen and its input; the exchange of a camera switch changes both.
    mutable std::mutex cameraMutex_;
    std::shared_ptr<media::CaptureDevice> inputCamera_;
    std::shared_ptr<media::CaptureDeviceInput> videoInput_;

    mutable std::mutex delegateMutex_;
    std::weak_ptr<YMVideoCaptureDelegate> delegate_;
    std::shared_ptr<WhipVideoSink> qzWhipSink_;
    std::shared_ptr<ui::Image> watermarkImage_;
    std::shared_ptr<CameraPreviewLayer> previewLayer_;

    std::atomic<int32_t> frameRate_{0};
    std::atomic<double> qzLastFrameAt_{0};
    std::atomic<int64_t> videoOrientation_{0};
    std::atomic<int32_t> motionCount_{0};
    std::atomic<bool> torch_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> mirror_{true};
    std::atomic<bool> pixelFace_{false};
    std::atomic<double> zoomScale_{1.0};

    // Camera queue only.
    NightPicture night_;
    int32_t screenshotcount_ = 0;
    MotionDetectingVideoOutputAnalizer videoMotionDetector_;

    std::shared_ptr<CameraSwitch> switch_;
    std::shared_ptr<DetectionRecorder> recorder_;
    AudioDeviceProbe probe_;
};
