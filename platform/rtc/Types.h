#pragma once
// The WebRTC stack as the application uses it, in standard WebRTC terms: a factory that makes peer
// connections, sources and tracks; a peer connection with transceivers, offer/answer, ICE
// gathering state, statistics and a delegate; renderers on received video; the stack's own audio
// session. Results and delegate events arrive on the stack's threads: callers hop to the main
// queue themselves. The process has one stack: the GStreamer webrtcbin one when its elements are
// installed, or whatever a test installs (FakeStack).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtc/VideoFrame.h"

namespace media {
class AudioOutput;
enum class AudioSessionCategory;
enum class AudioSessionMode;
}  // namespace media

namespace rtc {

enum class MediaKind { audio, video };
enum class TransceiverDirection { sendRecv, sendOnly, recvOnly, inactive };
enum class SdpType { offer, answer };
enum class IceGatheringState { newState, gathering, complete };
enum class PeerConnectionState { newState, connecting, connected, disconnected, failed, closed };

struct SessionDescription {
    SdpType type = SdpType::offer;
    std::string sdp;
};

// Optional constraints, name to value ("googEchoCancellation" -> "false").
struct MediaConstraints {
    std::map<std::string, std::string> optional;
};

// What every peer connection of this application asks for: Unified Plan, no ICE servers, gather
// once, max-bundle, RTCP multiplexing required.
struct Configuration {
    bool unifiedPlan = true;
    std::vector<std::string> iceServers;
    bool gatherOnce = true;
    bool maxBundle = true;
    bool rtcpMuxRequired = true;
};

struct TransceiverInit {
    TransceiverDirection direction = TransceiverDirection::sendRecv;
    std::vector<std::string> streamIds;
};

// A codec the stack can send or receive; an empty MIME type is a malformed entry.
struct CodecCapability {
    std::string mimeType;  // "video/H264"
    int clockRate = 0;
    int channels = 0;
    std::string sdpFmtpLine;
    bool operator==(const CodecCapability&) const = default;
};

struct RtpEncodingParameters {
    std::optional<int> maxBitrateBps;            // none: no cap
    std::optional<double> scaleResolutionDownBy;  // none: no scaling
};

struct RtpParameters {
    std::vector<RtpEncodingParameters> encodings;
};

// One statistics entry: a type ("inbound-rtp", "outbound-rtp", "codec", ...) and its values,
// each a number or a text.
using StatsValue = std::variant<double, std::string>;
struct StatsEntry {
    std::string id;
    std::string type;
    std::map<std::string, StatsValue> values;
};
using StatsReport = std::vector<StatsEntry>;

class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    virtual MediaKind kind() const = 0;
    virtual std::string trackId() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class AudioTrack : public MediaStreamTrack {
public:
    MediaKind kind() const override { return MediaKind::audio; }
};

class VideoTrack : public MediaStreamTrack {
public:
    MediaKind kind() const override { return MediaKind::video; }
    // Renderers get the track's size changes and frames until removed.
    virtual void addRenderer(std::shared_ptr<VideoRenderer> renderer) = 0;
    virtual void removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) = 0;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
};

class VideoCapturer;

// Video input of a published track: the capturer hands it camera frames.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual void didCaptureVideoFrame(VideoCapturer& capturer, const std::shared_ptr<const VideoFrame>& frame) = 0;
};

// The camera side of a published video track: its delegate is the video source that frames are
// handed to as captured by it. Any thread.
class VideoCapturer {
public:
    explicit VideoCapturer(std::weak_ptr<VideoSource> delegate) : delegate_(std::move(delegate)) {}
    std::shared_ptr<VideoSource> delegate() const { return delegate_.lock(); }

private:
    std::weak_ptr<VideoSource> delegate_;
};

class RtpSender {
public:
    virtual ~RtpSender() = default;
    virtual std::shared_ptr<MediaStreamTrack> track() const = 0;
    virtual RtpParameters parameters() const = 0;
    virtual void setParameters(const RtpParameters& parameters) = 0;
};

class RtpTransceiver {
public:
    virtual ~RtpTransceiver() = default;
    virtual MediaKind mediaType() const = 0;
    virtual TransceiverDirection direction() const = 0;
    virtual std::shared_ptr<RtpSender> sender() const = 0;
    // The received track (once the stack has one), else null.
    virtual std::shared_ptr<MediaStreamTrack> receiverTrack() const = 0;
    virtual void setCodecPreferences(std::vector<CodecCapability> codecs) = 0;
};

class PeerConnection;

// Delegate events, on the stack's threads. Every one is optional.
class PeerConnectionDelegate {
public:
    virtual ~PeerConnectionDelegate() = default;
    virtual void iceGatheringStateChanged(PeerConnection& pc, IceGatheringState state) {}
    virtual void connectionStateChanged(PeerConnection& pc, PeerConnectionState state) {}
};

class PeerConnection {
public:
    // error: none on success.
    using OfferCompletion =
        std::function<void(const std::optional<SessionDescription>& offer, const std::optional<std::string>& error)>;
    using Completion = std::function<void(const std::optional<std::string>& error)>;
    using StatsCompletion = std::function<void(const StatsReport& report)>;

    virtual ~PeerConnection() = default;
    virtual std::shared_ptr<RtpTransceiver> addTransceiver(MediaKind kind, const TransceiverInit& init) = 0;
    virtual std::shared_ptr<RtpTransceiver> addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                           const TransceiverInit& init) = 0;
    virtual void offer(const MediaConstraints& constraints, OfferCompletion completion) = 0;
    virtual void setLocalDescription(const SessionDescription& description, Completion completion) = 0;
    virtual void setRemoteDescription(const SessionDescription& description, Completion completion) = 0;
    virtual IceGatheringState iceGatheringState() const = 0;
    // With the candidates gathered so far.
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const = 0;
    virtual std::vector<std::shared_ptr<RtpSender>> senders() const = 0;
    virtual void statistics(StatsCompletion completion) = 0;
    virtual void setDelegate(std::weak_ptr<PeerConnectionDelegate> delegate) = 0;
    virtual void close() = 0;
};

class PeerConnectionFactory {
public:
    virtual ~PeerConnectionFactory() = default;
    // Null when the stack cannot make one.
    virtual std::shared_ptr<PeerConnection> peerConnection(const Configuration& configuration,
                                                           const MediaConstraints& constraints,
                                                           std::weak_ptr<PeerConnectionDelegate> delegate) = 0;
    virtual std::shared_ptr<AudioSource> audioSource(const MediaConstraints& constraints) = 0;
    virtual std::shared_ptr<VideoSource> videoSource() = 0;
    virtual std::shared_ptr<AudioTrack> audioTrack(std::shared_ptr<AudioSource> source, const std::string& trackId) = 0;
    virtual std::shared_ptr<VideoTrack> videoTrack(std::shared_ptr<VideoSource> source, const std::string& trackId) = 0;
    // None when the stack has no such lookup.
    virtual std::optional<std::vector<CodecCapability>> senderCapabilities(MediaKind kind) const { return std::nullopt; }
    virtual std::optional<std::vector<CodecCapability>> receiverCapabilities(MediaKind kind) const { return std::nullopt; }
};

// The configuration the stack applies to the system audio session when it activates audio.
struct AudioConfiguration {
    media::AudioSessionCategory category{};
    media::AudioSessionMode mode{};
    uint32_t options = 0;
};

// The stack's shared audio session: manual audio (the application says when audio runs) and the
// audio-enabled switch. Changes are made between lockForConfiguration() and
// unlockForConfiguration(); the stack starts or stops its audio unit on the enabled switch.
class AudioSession {
public:
    AudioSession();
    void lockForConfiguration() { mutex_.lock(); }
    void unlockForConfiguration() { mutex_.unlock(); }

    bool useManualAudio() const { return useManualAudio_; }
    void setUseManualAudio(bool manual) { useManualAudio_ = manual; }
    bool isAudioEnabled() const { return audioEnabled_; }
    void setAudioEnabled(bool enabled);
    AudioConfiguration defaultConfiguration() const { return defaultConfiguration_; }
    void setDefaultConfiguration(const AudioConfiguration& configuration) { defaultConfiguration_ = configuration; }

    // The stack's hook on the enabled switch (called under the configuration lock).
    void setEnabledObserver(std::function<void(bool enabled)> observer) { enabledObserver_ = std::move(observer); }

private:
    std::recursive_mutex mutex_;
    bool useManualAudio_ = false;
    bool audioEnabled_ = false;
    AudioConfiguration defaultConfiguration_;
    std::function<void(bool)> enabledObserver_;
};

class VideoView;

class Stack {
public:
    virtual ~Stack() = default;

    // The process's stack: the installed one, else the GStreamer stack when its elements exist,
    // else null.
    static std::shared_ptr<Stack> current();
    // Replaces the process's stack (tests install a FakeStack; null brings back the default).
    static void install(std::shared_ptr<Stack> stack);

    // Factory, peer connection and audio session are usable.
    virtual bool hasPeerConnections() const = 0;
    // Received video can be shown (a video view and a GPU).
    virtual bool hasVideo() const = 0;
    // One factory per stack, made on first use with default settings.
    virtual std::shared_ptr<PeerConnectionFactory> factory() = 0;
    virtual AudioSession& audioSession() = 0;
    // Where received sound is played while the stack's audio is on; null when it plays nowhere.
    virtual std::shared_ptr<media::AudioOutput> audioOutput() const { return nullptr; }
    // A view that renders frames; null without video.
    virtual std::shared_ptr<VideoView> makeVideoView();
};

}  // namespace rtc
