#pragma once
// The publishing pipeline's conductor. It owns the capture sources, the two encoders and, while
// publishing, the socket. Pictures and sound are stamped with the media clock when they reach it
// and go to the encoders while publishing runs; encoded frames pass a gate so that a stream with
// sound and pictures opens with a key picture that follows the first sound, are restamped
// relative to the first frame sent, and go to the socket. It turns the socket's status into its
// live state (told to its delegate on the main queue), steps the video bit rate with the
// socket's buffer pressure, announces the first picture and the first sound sent, and runs a
// watchdog on the main queue that restarts the camera or the video encoder when pictures stop
// coming out of the encoder while sound still flows.
//
// Callers: the camera screen (camera and microphone) and the monitor's talk-back (microphone
// only). Threads: pictures arrive on the capture queue, sound on the microphone's thread, encoded
// pictures on the capture queue that encoded them, socket reports on the socket's queue;
// everything that a delegate or an observer sees happens on the main queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "YMAudioEncoding.h"
#include "CaptureSources.h"
#include "LiveSessionNotification.h"
#include "YMStreamSocket.h"
#include "YMVideoEncoding.h"
#include "platform/base/Handover.h"
#include "platform/base/WeakCalls.h"

namespace base {
class Timer;
}
class YMLiveAudioConfiguration;
class YMLiveDebug;
class YMLiveSession;
class YMLiveStreamInfo;
class YMLiveVideoConfiguration;

// Bits of the capture type.
enum YMLiveCaptureType : int64_t {
    YMLiveCaptureAudio = 1,  // the session's own microphone capture
    YMLiveCaptureVideo = 2,  // the session's own camera capture
    YMLiveInputAudio = 4,    // the owner pushes PCM with pushAudio()
    YMLiveInputVideo = 8,    // the owner pushes pictures with pushVideo()
    YMLiveCaptureDefault = YMLiveCaptureAudio | YMLiveCaptureVideo,
};

class YMLiveSessionDelegate {
public:
    virtual ~YMLiveSessionDelegate() = default;
    virtual void liveStateDidChange(YMLiveSession* session, uint64_t state) {}
    virtual void debugInfo(YMLiveSession* session, const std::shared_ptr<YMLiveDebug>& debugInfo) {}
    virtual void errorCode(YMLiveSession* session, uint64_t errorCode) {}
};

// How the session makes its parts. standard() gives the camera and microphone captures, the
// hardware encoders and the RTMP socket; a capture factory left empty means the session has no
// source of that kind.
struct LiveSessionFactories {
    std::function<std::shared_ptr<VideoCapturing>(const std::shared_ptr<YMLiveVideoConfiguration>&)> videoCapture;
    std::function<std::shared_ptr<AudioCapturing>(const std::shared_ptr<YMLiveAudioConfiguration>&,
                                                    bool levelDetection)>
        audioCapture;
    std::function<std::shared_ptr<YMVideoEncoding>(const std::shared_ptr<YMLiveVideoConfiguration>&)> videoEncoder;
    std::function<std::shared_ptr<YMAudioEncoding>(const std::shared_ptr<YMLiveAudioConfiguration>&)> audioEncoder;
    std::function<std::shared_ptr<YMStreamSocket>(const std::shared_ptr<YMLiveStreamInfo>&, int64_t reconnectInterval,
                                                  int64_t reconnectCount)>
        socket;

    static LiveSessionFactories standard();
};

class YMLiveSession : public YMVideoCaptureDelegate,
                      public YMAudioCaptureDelegate,
                      public YMVideoEncodingDelegate,
                      public YMAudioEncodingDelegate,
                      public YMStreamSocketDelegate,
                      public std::enable_shared_from_this<YMLiveSession>,
                      public base::WeakCalls<YMLiveSession> {
public:
    // Throws std::invalid_argument ("YMLiveSession init error: audioConfiguration is nil ", or the
    // same for video) when the capture type asks for a kind that has no configuration.
    static std::shared_ptr<YMLiveSession> create(std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration,
                                                 std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration,
                                                 int64_t captureType = YMLiveCaptureDefault,
                                                 LiveSessionFactories factories = LiveSessionFactories::standard());
    ~YMLiveSession() override;
    YMLiveSession(const YMLiveSession&) = delete;
    YMLiveSession& operator=(const YMLiveSession&) = delete;

    // Set-up.
    void setDelegate(std::weak_ptr<YMLiveSessionDelegate> delegate);
    bool adaptiveBitrate() const { return adaptiveBitrate_; }
    void setAdaptiveBitrate(bool value) { adaptiveBitrate_ = value; }
    bool showDebugInfo() const { return showDebugInfo_; }
    void setShowDebugInfo(bool value) { showDebugInfo_ = value; }
    // Handed to each new socket; 0 lets the socket take its defaults.
    uint64_t reconnectInterval() const { return reconnectInterval_; }
    void setReconnectInterval(uint64_t value) { reconnectInterval_ = value; }
    uint64_t reconnectCount() const { return reconnectCount_; }
    void setReconnectCount(uint64_t value) { reconnectCount_ = value; }
    // Created empty on first read.
    std::shared_ptr<YMLiveStreamInfo> streamInfo();
    void setStreamInfo(std::shared_ptr<YMLiveStreamInfo> streamInfo);
    int64_t captureType() const { return captureType_; }
    // Only before the microphone capture is first made.
    void disableAudioLevelDetection() { audioLevelDetectionDisabled_ = true; }

    // Publishing.
    void startLive(std::shared_ptr<YMLiveStreamInfo> streamInfo);
    void stopLive();
    bool running() const { return running_; }
    void setRunning(bool running);
    // The live state (YMLiveState), set on the main queue just before the delegate hears of it.
    uint64_t state() const { return state_; }
    std::shared_ptr<YMLiveDebug> debugInfo() const;
    // The capture time (media ms) the stream's frame timestamps count from; none before the first
    // frame sent.
    std::optional<uint64_t> timestampBase() const;
    // With YMLiveInputVideo / YMLiveInputAudio, while publishing runs; stamped with the media
    // clock's milliseconds at capture, as the session's own captures are.
    void pushVideo(const std::shared_ptr<media::PixelBuffer>& pixelBuffer, uint64_t captureMillis);
    void pushAudio(std::span<const uint8_t> data, uint64_t captureMillis);

    // Passed through to the camera capture (made on first use when the type asks for one).
    std::shared_ptr<ui::Layer> previewLayer();
    media::CaptureDevicePosition captureDevicePosition();
    void setCaptureDevicePosition(media::CaptureDevicePosition position);
    media::CaptureDeviceInfo currentVideoDevice();
    bool switchInFlight();
    bool pixelFace();
    void setPixelFace(bool pixelFace);
    double zoomScale();
    void setZoomScale(double zoomScale);
    bool torch();
    void setTorch(bool torch);
    bool mirror();
    void setMirror(bool mirror);
    void setWatermarkImage(std::shared_ptr<ui::Image> image);
    // Passed through to the microphone capture.
    bool muted();
    void setMuted(bool muted);

    // The camera's liveness probe; "skipped" at once without a camera capture.
    void qzStartAdmProbeForSeconds(double seconds, std::function<void(const std::string&)> completion);
    void qzSetVideoWhipSink(std::shared_ptr<WhipVideoSink> sink);
    void qzRestartAudioCapture();
    // Process-wide microphone facts for the talk-back reports.
    static uint64_t qzAudioPcmCount();
    static std::string qzAudioRestartStatus();

    // Reports of the parts (their threads).
    void capturedPixelBuffer(VideoCapturing* capture, const std::shared_ptr<media::PixelBuffer>& pixelBuffer,
                             uint64_t captureMillis) override;
    void audioData(AudioCapturing* capture, std::span<const uint8_t> data, uint64_t captureMillis) override;
    void videoFrame(YMVideoEncoding* encoder, const std::shared_ptr<YMVideoFrame>& frame) override;
    void audioFrame(YMAudioEncoding* encoder, const std::shared_ptr<YMAudioFrame>& frame) override;
    void socketStatus(YMStreamSocket* socket, uint64_t status) override;
    void socketDidError(YMStreamSocket* socket, uint64_t errorCode) override;
    void socketBufferStatus(YMStreamSocket* socket, uint64_t status) override;
    void socketDebug(YMStreamSocket* socket, const std::shared_ptr<YMLiveDebug>& debugInfo) override;

    // Watchdog rhythm.
    static constexpr double kWatchdogInterval = 5.0;
    static constexpr uint64_t kCaptureStallTicks = 2;
    static constexpr uint64_t kEncoderStallTicks = 5;
    static constexpr double kCaptureFixPause = 20.0;
    static constexpr double kEncoderFixPause = 60.0;
    static constexpr double kFixRestartDelay = 0.3;

private:
    YMLiveSession(std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration,
                  std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration, int64_t captureType,
                  LiveSessionFactories factories);

    bool hasAudio() const { return captureType_ & (YMLiveCaptureAudio | YMLiveInputAudio); }
    bool hasVideo() const { return captureType_ & (YMLiveCaptureVideo | YMLiveInputVideo); }

    // Parts, made on first use.
    std::shared_ptr<VideoCapturing> videoCaptureSource();
    std::shared_ptr<AudioCapturing> audioCaptureSource();
    std::shared_ptr<YMVideoEncoding> videoEncoder();
    std::shared_ptr<YMAudioEncoding> audioEncoder();
    std::shared_ptr<YMStreamSocket> socket();
    std::shared_ptr<VideoCapturing> existingVideoCapture() const;
    std::shared_ptr<AudioCapturing> existingAudioCapture() const;

    // Encoded frames to the socket.
    bool isAligned() const;
    // False for a frame from before the stream's first frame, which is dropped.
    bool sendFrame(const std::shared_ptr<YMFrame>& frame);
    // Posts the notification on the main loop, from the session, while it lives.
    void announce(const char* notification);

    std::shared_ptr<YMLiveSessionDelegate> currentDelegate() const;

    // Socket status.
    bool isCurrentSocket(YMStreamSocket* socket) const;
    void applyStatusOnMain(uint64_t status);

    // Watchdog (main queue).
    void startWatchdog();
    void stopWatchdog();
    void watchdogTick();
    void watchdogFix(bool captureAlive);
    void finishWatchdogFix();
    void postWatchdogEvent(const std::string& event, nlohmann::json fields);

    const std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration_;
    const std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration_;
    const LiveSessionFactories factories_;
    std::atomic<int64_t> captureType_;

    std::atomic<bool> firstFrameNotified_{false};
    std::atomic<bool> firstAudioFrameNotified_{false};
    std::atomic<bool> audioLevelDetectionDisabled_{false};
    std::atomic<uint64_t> wdCapturedVideoFrames_{0};
    std::atomic<uint64_t> wdEncodedVideoFrames_{0};
    std::atomic<uint64_t> wdEncodedAudioFrames_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> adaptiveBitrate_{false};
    std::atomic<bool> showDebugInfo_{false};
    std::atomic<bool> hasCaptureAudio_{false};
    std::atomic<bool> hasKeyFrameVideo_{false};
    std::atomic<bool> uploading_{false};
    std::atomic<uint64_t> state_{YMLiveStateReady};
    std::atomic<uint64_t> reconnectInterval_{0};
    std::atomic<uint64_t> reconnectCount_{0};

    base::Handover<std::weak_ptr<YMLiveSessionDelegate>> delegate_;

    // Guards the parts, so one thread can drop a part while another uses it.
    mutable std::mutex partsLock_;
    std::shared_ptr<YMLiveStreamInfo> streamInfo_;
    std::shared_ptr<AudioCapturing> audioCaptureSource_;
    std::shared_ptr<VideoCapturing> videoCaptureSource_;
    std::shared_ptr<YMAudioEncoding> audioEncoder_;
    std::shared_ptr<YMVideoEncoding> videoEncoder_;
    std::shared_ptr<YMStreamSocket> socket_;
    std::shared_ptr<YMLiveDebug> debugInfo_;
    std::shared_ptr<base::Timer> watchdogTimer_;

    // Capture time of the last picture given to the video encoder; capture queue only.
    uint64_t lastPictureMillis_ = 0;

    // The timestamp base: the media time of the first frame handed to the socket.
    mutable std::mutex timestampLock_;
    bool relativeTimestampTaken_ = false;
    uint64_t relativeTimestamps_ = 0;

    // Watchdog state, main queue only.
    bool wdAwaitingRecovery_ = false;
    bool wdFixInFlight_ = false;
    bool wdFixWasCapture_ = false;
    uint64_t wdLastCaptured_ = 0;
    uint64_t wdLastEncodedVideo_ = 0;
    uint64_t wdLastEncodedAudio_ = 0;
    uint64_t wdStallTicks_ = 0;
    uint64_t wdFixAttempt_ = 0;
    double wdLastFixTime_ = 0;
};
