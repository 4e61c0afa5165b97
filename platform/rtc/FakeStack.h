#pragma once
// A scriptable WebRTC stack for unit tests of every WebRTC user. It records what is asked of it
// (configurations, transceivers with their directions, stream ids and codec preferences, offers,
// local and remote descriptions, sender parameters, closes) and lets a test drive what a real
// stack would report: ICE gathering, connection state, statistics, received tracks, frames and
// sizes. Completions run inline on the calling thread (a real stack uses its own threads; callers
// hop to the main queue either way). Install it as the process's stack with
// rtc::Stack::install(stack).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtc/AudioSession.h"
#include "platform/rtc/PeerConnectionFactory.h"
#include "platform/rtc/Stack.h"

namespace rtc {

class FakeStack;

class FakeAudioTrack : public AudioTrack {
public:
    explicit FakeAudioTrack(std::string trackId) : trackId_(std::move(trackId)) {}
    std::string trackId() const override { return trackId_; }
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }

private:
    std::string trackId_;
    std::atomic<bool> enabled_{true};
};

class FakeVideoTrack : public VideoTrack {
public:
    explicit FakeVideoTrack(std::string trackId) : trackId_(std::move(trackId)) {}
    std::string trackId() const override { return trackId_; }
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    void addRenderer(std::shared_ptr<VideoRenderer> renderer) override;
    void removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) override;

    std::vector<std::shared_ptr<VideoRenderer>> renderers() const;
    // What the stack's rendering thread does: every renderer gets the frame (or size).
    void deliverFrame(const std::shared_ptr<const VideoFrame>& frame);
    void deliverSize(media::Size size);

private:
    std::string trackId_;
    std::atomic<bool> enabled_{true};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VideoRenderer>> renderers_;
};

class FakeAudioSource : public AudioSource {
public:
    explicit FakeAudioSource(MediaConstraints constraints) : constraints(std::move(constraints)) {}
    const MediaConstraints constraints;
};

class FakeVideoSource : public VideoSource {
public:
    void didCaptureVideoFrame(VideoCapturer& capturer, const std::shared_ptr<const VideoFrame>& frame) override;
    std::vector<std::shared_ptr<const VideoFrame>> frames() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const VideoFrame>> frames_;
};

class FakeRtpSender : public RtpSender {
public:
    FakeRtpSender(std::shared_ptr<MediaStreamTrack> track) : track_(std::move(track)) {}
    std::shared_ptr<MediaStreamTrack> track() const override { return track_; }
    RtpParameters parameters() const override;
    // Stores the parameters; what parameters() reads back afterwards can be changed with
    // setReadBack (a stack that clamps or ignores values).
    void setParameters(const RtpParameters& parameters) override;

    void setReadBack(std::function<RtpParameters(const RtpParameters& set)> readBack);
    std::vector<RtpParameters> parametersSet() const;

private:
    std::shared_ptr<MediaStreamTrack> track_;
    mutable std::mutex mutex_;
    RtpParameters parameters_{{RtpEncodingParameters{}}};
    std::vector<RtpParameters> set_;
    std::function<RtpParameters(const RtpParameters&)> readBack_;
};

class FakeTransceiver : public RtpTransceiver {
public:
    FakeTransceiver(MediaKind kind, TransceiverInit init, std::shared_ptr<MediaStreamTrack> sentTrack);
    MediaKind mediaType() const override { return kind_; }
    TransceiverDirection direction() const override { return init_.direction; }
    std::shared_ptr<RtpSender> sender() const override { return sender_; }
    std::shared_ptr<MediaStreamTrack> receiverTrack() const override { return receiverTrack_; }
    void setCodecPreferences(std::vector<CodecCapability> codecs) override { codecPreferences_ = std::move(codecs); }

    const TransceiverInit& init() const { return init_; }
    std::shared_ptr<FakeRtpSender> fakeSender() const { return sender_; }
    std::shared_ptr<MediaStreamTrack> sentTrack() const { return sender_ ? sender_->track() : nullptr; }
    // Empty until someone set preferences.
    const std::vector<CodecCapability>& codecPreferences() const { return codecPreferences_; }

private:
    MediaKind kind_;
    TransceiverInit init_;
    std::shared_ptr<FakeRtpSender> sender_;
    std::shared_ptr<MediaStreamTrack> receiverTrack_;
    std::vector<CodecCapability> codecPreferences_;
};

class FakePeerConnection : public PeerConnection, public std::enable_shared_from_this<FakePeerConnection> {
public:
    FakePeerConnection(FakeStack& stack, Configuration configuration, MediaConstraints constraints,
                       std::weak_ptr<PeerConnectionDelegate> delegate);

    std::shared_ptr<RtpTransceiver> addTransceiver(MediaKind kind, const TransceiverInit& init) override;
    std::shared_ptr<RtpTransceiver> addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                   const TransceiverInit& init) override;
    void offer(const MediaConstraints& constraints, OfferCompletion completion) override;
    void setLocalDescription(const SessionDescription& description, Completion completion) override;
    void setRemoteDescription(const SessionDescription& description, Completion completion) override;
    IceGatheringState iceGatheringState() const override { return gatheringState_; }
    std::optional<SessionDescription> localDescription() const override;
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const override;
    std::vector<std::shared_ptr<RtpSender>> senders() const override;
    void statistics(StatsCompletion completion) override;
    void setDelegate(std::weak_ptr<PeerConnectionDelegate> delegate) override;
    void close() override;

    // Recorded.
    const Configuration& configuration() const { return configuration_; }
    std::vector<std::shared_ptr<FakeTransceiver>> fakeTransceivers() const;
    std::optional<SessionDescription> remoteDescription() const;
    int statsRequests() const { return statsRequests_; }
    bool isClosed() const { return closed_; }
    bool hasDelegate() const { return !delegate_.expired(); }
    // The received tracks of the receive-only transceivers (null when there is none of the kind).
    std::shared_ptr<FakeVideoTrack> remoteVideoTrack() const;
    std::shared_ptr<FakeAudioTrack> remoteAudioTrack() const;

    // Driven by the test; each reports to the delegate like the stack would.
    void completeGathering();
    void setConnectionState(PeerConnectionState state);
    void setStats(StatsReport report);

private:
    std::shared_ptr<PeerConnectionDelegate> delegate() const;
    std::string makeOfferSdp() const;

    FakeStack& stack_;
    Configuration configuration_;
    MediaConstraints constraints_;
    mutable std::mutex mutex_;
    std::weak_ptr<PeerConnectionDelegate> delegate_;
    std::vector<std::shared_ptr<FakeTransceiver>> transceivers_;
    std::optional<SessionDescription> local_;
    std::optional<SessionDescription> remote_;
    StatsReport stats_;
    IceGatheringState gatheringState_ = IceGatheringState::newState;
    int statsRequests_ = 0;
    bool closed_ = false;
};

class FakeStack : public Stack, public PeerConnectionFactory, public std::enable_shared_from_this<FakeStack> {
public:
    // What the fake answers; change it before the step it affects.
    struct Script {
        bool hasPeerConnections = true;
        bool hasVideo = true;
        bool failPeerConnection = false;        // factory makes none
        std::optional<std::string> offerError;  // the offer fails with this error
        bool offerWithoutSdp = false;           // the offer arrives with no description
        std::string offerSdp;                   // empty: built from the transceivers (see defaultOfferSdp)
        std::optional<std::string> localDescriptionError;
        std::optional<std::string> remoteDescriptionError;
        // Gathering is complete as soon as the local description is set; false: it stays
        // "gathering" until the test calls completeGathering().
        bool gatheringCompletesAtLocalDescription = true;
        // None: the lookup is missing. Defaults: VP8, its rtx, H.264 and its rtx.
        std::optional<std::vector<CodecCapability>> videoSenderCapabilities = defaultVideoCapabilities();
        std::optional<std::vector<CodecCapability>> videoReceiverCapabilities = defaultVideoCapabilities();
    };

    static std::shared_ptr<FakeStack> create();
    Script& script() { return script_; }

    // Stack
    bool hasPeerConnections() const override { return script_.hasPeerConnections; }
    bool hasVideo() const override { return script_.hasVideo; }
    std::shared_ptr<PeerConnectionFactory> factory() override { return shared_from_this(); }
    AudioSession& audioSession() override { return audioSession_; }

    // PeerConnectionFactory
    std::shared_ptr<PeerConnection> peerConnection(const Configuration& configuration, const MediaConstraints& constraints,
                                                   std::weak_ptr<PeerConnectionDelegate> delegate) override;
    std::shared_ptr<AudioSource> audioSource(const MediaConstraints& constraints) override;
    std::shared_ptr<VideoSource> videoSource() override;
    std::shared_ptr<AudioTrack> audioTrack(std::shared_ptr<AudioSource> source, const std::string& trackId) override;
    std::shared_ptr<VideoTrack> videoTrack(std::shared_ptr<VideoSource> source, const std::string& trackId) override;
    std::optional<std::vector<CodecCapability>> senderCapabilities(MediaKind kind) const override;
    std::optional<std::vector<CodecCapability>> receiverCapabilities(MediaKind kind) const override;

    // Recorded.
    std::vector<std::shared_ptr<FakePeerConnection>> peerConnections() const;
    std::shared_ptr<FakePeerConnection> lastPeerConnection() const;
    std::vector<std::shared_ptr<FakeAudioSource>> audioSources() const;
    std::vector<std::shared_ptr<FakeVideoSource>> videoSources() const;

    static std::vector<CodecCapability> defaultVideoCapabilities();
    // An offer as a browser-like stack writes it: an audio section (Opus 111) and, with a video
    // transceiver, a video section whose payloads read 96 (VP8) 97 (rtx of 96) 102 (H.264)
    // 103 (rtx of 102) 104 (H.264) 105 (rtx of 104).
    static std::string defaultOfferSdp(bool withVideo);
    // An answer to the offer, section by section; the video section lists H.264 first, or VP8
    // first when h264First is false.
    static std::string answerFor(const std::string& offerSdp, bool h264First = true);

private:
    Script script_;
    AudioSession audioSession_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakePeerConnection>> peerConnections_;
    std::vector<std::shared_ptr<FakeAudioSource>> audioSources_;
    std::vector<std::shared_ptr<FakeVideoSource>> videoSources_;
};

}  // namespace rtc
