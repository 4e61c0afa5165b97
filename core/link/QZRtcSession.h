#pragma once
// One WebRTC peer connection that publishes to a WHIP endpoint or plays from a WHEP endpoint. It
// builds the peer connection on the stack, makes the offer, waits briefly for ICE gathering, hands
// the offer to its HTTP exchange (WhipExchange: the POST, one retry, the session resource and its
// DELETE), applies the answer, checks that video travels as H.264 and watches the RTP statistics.
// The same class is the local audio probe, which never talks to a server.
//
// Sessions are made and started only by QZRtc's entry points, which set the callbacks and the
// media mode first. State changes on the main queue; pushPixelBuffer() (capture queue) and
// setAudioEnabled() (any thread) read the media objects under the session's lock. A session runs
// once: after a failure or stop() it is dead and never calls back again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/link/WhipVideoSink.h"
#include "platform/base/WeakCalls.h"
#include "platform/rtc/PeerConnection.h"

class QZRtcFrameRelay;
class QZRtcPipSink;
class WhipExchange;

namespace base {
class Timer;
}
namespace media {
class PixelBuffer;
}
namespace rtc {
class AudioSession;
class Stack;
class VideoCapturer;
class VideoSource;
}  // namespace rtc
namespace ui {
class Image;
class SampleBufferDisplayLayer;
class View;
}  // namespace ui

// The short reasons handed to onFail.
namespace QZRtcFailReason {
inline constexpr const char* kNoSdk = "no_sdk";
inline constexpr const char* kBadUrl = "bad_url";
inline constexpr const char* kNoView = "no_view";
inline constexpr const char* kNoPc = "no_pc";
inline constexpr const char* kOffer = "offer";
inline constexpr const char* kHttp = "http";
inline constexpr const char* kAnswer = "answer";
inline constexpr const char* kNoH264 = "no_h264";
inline constexpr const char* kTimeout = "timeout";
inline constexpr const char* kIce = "ice";
// The reason as a failure is told and reported: an empty one is "unknown".
inline std::string orUnknown(const std::string& reason) { return reason.empty() ? "unknown" : reason; }
}  // namespace QZRtcFailReason

class QZRtcSession : public rtc::PeerConnectionDelegate,
                     public WhipVideoSink,
                     public std::enable_shared_from_this<QZRtcSession>,
                     public base::WeakCalls<QZRtcSession> {
public:
    using Block = std::function<void()>;
    using FailBlock = std::function<void(const std::string& reason)>;

    // Media modes.
    static constexpr int64_t kMediaAudio = 0;         // audio only
    static constexpr int64_t kMediaPublishVideo = 1;  // camera video with the microphone
    static constexpr int64_t kMediaPlayVideo = 2;     // received video with audio

    static constexpr double kGatherWait = 0.6;
    static constexpr double kInboundStatsInterval = 0.1;
    static constexpr double kOutboundStatsInterval = 0.5;
    // A publish whose packets sent (all kinds) stand still this long carries nothing: it fails.
    static constexpr double kSilentPublishLimit = 10;

    static std::shared_ptr<QZRtcSession> create();
    ~QZRtcSession() override;

    // Set by the entry points before start.
    void setOnReady(Block block) { onReady_ = std::move(block); }
    void setOnAudio(Block block) { onAudio_ = std::move(block); }
    void setOnFail(FailBlock block) { onFail_ = std::move(block); }
    void setMedia(int64_t media) { media_ = media; }
    void setAudioPacketsSent(int64_t count) { audioPacketsSent_ = count; }
    void setRelay(std::shared_ptr<QZRtcFrameRelay> relay) { relay_ = std::move(relay); }
    void setVideoView(std::shared_ptr<ui::View> view) { videoView_ = std::move(view); }

    // Builds and starts the session; the callbacks and the media mode must be set. The deadline
    // covers the answer, and for played video (with a relay) the first picture as well.
    void startWithURL(const std::string& url, bool recvOnly, double deadline);
    // The local audio probe; false when the stack made no peer connection.
    bool startLocalAudioProbe();
    // Tears down without calling onFail; safe to call more than once.
    void stop();

    // One camera frame for the published video (mode 1); capture queue.
    void pushPixelBuffer(const std::shared_ptr<media::PixelBuffer>& buffer, int64_t timeStampNs) override;
    // Any thread.
    void setAudioEnabled(bool enabled);
    // Caps the published video (mode 1): bits per second (<= 0: no cap), scale-down (<= 1: none).
    void setVideoMaxBitrate(int32_t bitsPerSecond, double scaleResolutionDownBy);
    // Routes received video into a picture-in-picture layer (mode 2); null detaches. The block
    // runs once, on the main queue, when a frame has been enqueued on the layer.
    void qzAttachPipDisplayLayer(const std::shared_ptr<ui::SampleBufferDisplayLayer>& layer,
                                 Block onFrameEnqueued = nullptr);

    // Milliseconds since the last received frame; INT64_MAX before the first.
    int64_t lastFrameAgeMs() const;
    // The last received frame as an image, or null.
    std::shared_ptr<ui::Image> snapshotImage() const;

    bool negotiated() const { return negotiated_; }
    int64_t negotiateMs() const { return negotiateMs_; }
    int64_t audioPacketsSent() const { return audioPacketsSent_; }
    const std::string& proto() const { return proto_; }
    int64_t media() const { return media_; }
    bool isDead() const { return dead_; }
    bool isProbe() const { return isProbe_; }
    bool recvOnly() const { return recvOnly_; }
    bool audioEnabled() const { return audioEnabled_; }
    const std::string& endpoint() const { return endpoint_; }
    // The session resource from the answer's Location (absolute); empty when none.
    std::string resource() const;
    std::shared_ptr<rtc::PeerConnection> pc() const;
    std::shared_ptr<QZRtcFrameRelay> relay() const { return relay_; }
    std::shared_ptr<QZRtcPipSink> pipSink() const { return pipSink_; }
    std::shared_ptr<rtc::VideoTrack> remoteVideoTrack() const { return remoteVideoTrack_; }
    std::shared_ptr<rtc::AudioTrack> remoteAudioTrack() const { return remoteAudioTrack_; }
    std::shared_ptr<rtc::AudioTrack> localAudioTrack() const { return localAudioTrack_; }

    // Sessions that keep the stack's audio on, process-wide.
    static int audioHoldCount();
    // Forgets the process-wide state (the stack changed: tests).
    static void resetSharedState();
    // The once-per-process switch of the stack's audio session to manual audio.
    static void ensureManualAudio(rtc::AudioSession& audioSession);

    // Stack delegate.
    void iceGatheringStateChanged(rtc::PeerConnection& pc, rtc::IceGatheringState state) override;
    void connectionStateChanged(rtc::PeerConnection& pc, rtc::PeerConnectionState state) override;

    QZRtcSession(const QZRtcSession&) = delete;
    QZRtcSession& operator=(const QZRtcSession&) = delete;
    QZRtcSession() = default;

private:
    // Steps, in the order they run.
    bool makePeerConnection();
    void addTransceivers();
    void pinH264(rtc::RtpTransceiver& transceiver);
    void holdAudio(bool hold);
    void scheduleDeadline(double seconds);
    void deadlinePassed();
    bool awaitsPicture() const;
    bool hasShownPicture() const;
    void createOffer();
    void offerCreated(const std::optional<rtc::SessionDescription>& offer, const std::optional<std::string>& error);
    void localDescriptionSet(const std::optional<std::string>& error);
    void postOffer();
    void sendOfferSdp(const std::string& offer);
    void applyAnswer(const std::string& answer);
    void remoteDescriptionSet(const std::optional<std::string>& error, const std::string& answer);
    void becomeReady();
    void bindRemoteTracks();
    void beginStatsWatch();
    void pollStats();
    void beginOutboundStatsWatch();
    void pollOutboundStats();
    void notePacketsSent(double total);
    void failWith(const std::string& reason);
    void teardown();

    void sendQualityReport(double wantScale, const rtc::RtpEncodingParameters& applied);

    std::shared_ptr<rtc::Stack> stack_;
    std::string proto_;
    bool negotiated_ = false;
    int64_t negotiateMs_ = 0;
    std::shared_ptr<rtc::PeerConnection> pc_;
    std::string endpoint_;
    std::shared_ptr<WhipExchange> exchange_;
    double startedAt_ = 0;
    std::shared_ptr<base::Timer> deadlineTimer_;
    std::shared_ptr<base::Timer> gatherTimer_;
    std::shared_ptr<base::Timer> statsTimer_;
    bool recvOnly_ = false;
    bool offerPosted_ = false;
    bool audioReported_ = false;
    std::atomic<bool> dead_{false};
    bool holdsAudio_ = false;
    Block onReady_;
    Block onAudio_;
    FailBlock onFail_;
    int64_t media_ = kMediaAudio;
    std::shared_ptr<rtc::VideoSource> videoSource_;
    std::shared_ptr<rtc::VideoCapturer> videoCapturer_;
    std::shared_ptr<rtc::AudioTrack> localAudioTrack_;
    std::shared_ptr<rtc::AudioTrack> remoteAudioTrack_;
    std::shared_ptr<rtc::VideoTrack> remoteVideoTrack_;
    std::shared_ptr<QZRtcFrameRelay> relay_;
    std::shared_ptr<QZRtcPipSink> pipSink_;
    std::shared_ptr<ui::View> videoView_;
    std::atomic<bool> audioEnabled_{false};
    bool isProbe_ = false;
    std::atomic<int64_t> audioPacketsSent_{-1};
    std::optional<double> packetsSentTotal_;  // main queue: the last total read, and when it grew
    double packetsSentGrewAt_ = 0;
    uint64_t lastPushW_ = 0;
    uint64_t lastPushH_ = 0;

    mutable std::mutex lock_;  // pc_, videoSource_, videoCapturer_, the tracks, lastPush sizes
};
