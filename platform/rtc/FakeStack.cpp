/*
 * Backs the test fakes with real behaviour. Tracks, sources, senders and transceivers record what
 * they are given. FakePeerConnection answers offers and descriptions from its FakeStack's Script,
 * and tells its delegate only what the test drives. FakeStack is both the Stack and the
 * PeerConnectionFactory, and it keeps every peer connection and source it makes for later
 * inspection. Each object guards its records with its own mutex and hands out copies. Renderers,
 * delegates and completions are called with that mutex released, synchronously inside the
 * triggering call.
 */
#include "platform/rtc/FakeStack.h"

#include <algorithm>
#include <sstream>

namespace rtc {

// --- tracks and sources ---

void FakeVideoTrack::addRenderer(std::shared_ptr<VideoRenderer> renderer) {
    std::lock_guard lock(mutex_);
    // Duplicates are kept, so a renderer added twice gets every frame twice.
    renderers_.push_back(std::move(renderer));
}

void FakeVideoTrack::removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
    std::lock_guard lock(mutex_);
    // std::erase drops every equal entry, so one call removes all copies; an unknown renderer is a
    // no-op.
    std::erase(renderers_, renderer);
}

std::vector<std::shared_ptr<VideoRenderer>> FakeVideoTrack::renderers() const {
    std::lock_guard lock(mutex_);
    return renderers_;
}

void FakeVideoTrack::deliverFrame(const std::shared_ptr<const VideoFrame>& frame) {
    // Iterates a copy taken under the lock. A renderer may call removeRenderer from renderFrame
    // without deadlocking on the non-recursive mutex, and one removed mid-delivery still gets this
    // frame.
    for (auto& renderer : renderers()) renderer->renderFrame(frame);
}

void FakeVideoTrack::deliverSize(media::Size size) {
    for (auto& renderer : renderers()) renderer->setSize(size);
}

void FakeVideoSource::didCaptureVideoFrame(VideoCapturer&, const std::shared_ptr<const VideoFrame>& frame) {
    std::lock_guard lock(mutex_);
    // The capturer is ignored; frames pile up in arrival order and are never cleared.
    frames_.push_back(frame);
}

std::vector<std::shared_ptr<const VideoFrame>> FakeVideoSource::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

RtpParameters FakeRtpSender::parameters() const {
    std::lock_guard lock(mutex_);
    return parameters_;
}

void FakeRtpSender::setParameters(const RtpParameters& parameters) {
    std::lock_guard lock(mutex_);
    // Every call is recorded, repeats included, even when the read-back value differs.
    set_.push_back(parameters);
    // readBack runs under mutex_, so it must not call back into this sender. A read-back that
    // halves a bitrate makes parameters() show the half, while parametersSet() keeps the full
    // value.
    parameters_ = readBack_ ? readBack_(parameters) : parameters;
}

void FakeRtpSender::setReadBack(std::function<RtpParameters(const RtpParameters&)> readBack) {
    std::lock_guard lock(mutex_);
    readBack_ = std::move(readBack);
}

std::vector<RtpParameters> FakeRtpSender::parametersSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

FakeTransceiver::FakeTransceiver(MediaKind kind, TransceiverInit init, std::shared_ptr<MediaStreamTrack> sentTrack)
    : kind_(kind), init_(std::move(init)) {
    // Only recvOnly lacks a sender and only sendOnly lacks a received track; any other direction
    // gets both. A null sentTrack still yields a sender, whose track() is null.
    if (init_.direction != TransceiverDirection::recvOnly) sender_ = std::make_shared<FakeRtpSender>(std::move(sentTrack));
    if (init_.direction != TransceiverDirection::sendOnly) {
        // Any kind other than video gets an audio track.
        if (kind == MediaKind::video) {
            receiverTrack_ = std::make_shared<FakeVideoTrack>("remote_video");
        } else {
            receiverTrack_ = std::make_shared<FakeAudioTrack>("remote_audio");
        }
    }
}

// --- peer connection ---

FakePeerConnection::FakePeerConnection(FakeStack& stack, Configuration configuration, MediaConstraints constraints,
                                       std::weak_ptr<PeerConnectionDelegate> delegate)
    : stack_(stack),
      configuration_(std::move(configuration)),
      constraints_(std::move(constraints)),
      delegate_(std::move(delegate)) {}

std::shared_ptr<RtpTransceiver> FakePeerConnection::addTransceiver(MediaKind kind, const TransceiverInit& init) {
    auto transceiver = std::make_shared<FakeTransceiver>(kind, init, nullptr);
    std::lock_guard lock(mutex_);
    transceivers_.push_back(transceiver);
    return transceiver;
}

std::shared_ptr<RtpTransceiver> FakePeerConnection::addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                                   const TransceiverInit& init) {
    // The track must be non-null; the transceiver's kind comes from it, and it is built before the
    // lock is taken.
    auto kind = track->kind();
    auto transceiver = std::make_shared<FakeTransceiver>(kind, init, std::move(track));
    std::lock_guard lock(mutex_);
    transceivers_.push_back(transceiver);
    return transceiver;
}

void FakePeerConnection::offer(const MediaConstraints&, OfferCompletion completion) {
    // The script is read at call time, so a test changes it before calling offer().
    const auto& script = stack_.script();
    // The error wins over offerWithoutSdp; with offerWithoutSdp the completion gets neither a
    // description nor an error.
    if (script.offerError) return completion(std::nullopt, script.offerError);
    if (script.offerWithoutSdp) return completion(std::nullopt, std::nullopt);
    completion(SessionDescription{SdpType::offer, makeOfferSdp()}, std::nullopt);
}

std::string FakePeerConnection::makeOfferSdp() const {
    // A scripted SDP is returned verbatim, whatever the transceivers are.
    if (!stack_.script().offerSdp.empty()) return stack_.script().offerSdp;
    bool withVideo = false;
    // Any video transceiver, of any direction, adds the video section. Audio plus a recvOnly video
    // gives "BUNDLE 0 1".
    for (auto& transceiver : fakeTransceivers()) withVideo |= transceiver->mediaType() == MediaKind::video;
    return FakeStack::defaultOfferSdp(withVideo);
}

void FakePeerConnection::setLocalDescription(const SessionDescription& description, Completion completion) {
    const auto& script = stack_.script();
    // On a scripted error the stored description and gathering state stay as they were.
    if (script.localDescriptionError) return completion(script.localDescriptionError);
    {
        std::lock_guard lock(mutex_);
        local_ = description;
        gatheringState_ = script.gatheringCompletesAtLocalDescription ? IceGatheringState::complete
                                                                      : IceGatheringState::gathering;
    }
    // The caller hears of success first and only then does the delegate get the gathering change,
    // both on this thread.
    completion(std::nullopt);
    // As a real stack does, the peer also hears of the finished gathering.
    if (script.gatheringCompletesAtLocalDescription) {
        if (auto target = delegate()) target->iceGatheringStateChanged(*this, IceGatheringState::complete);
    }
}

void FakePeerConnection::setRemoteDescription(const SessionDescription& description, Completion completion) {
    const auto& script = stack_.script();
    // On error the remote description is unchanged; setting it never moves gathering or connection
    // state.
    if (script.remoteDescriptionError) return completion(script.remoteDescriptionError);
    {
        std::lock_guard lock(mutex_);
        remote_ = description;
    }
    completion(std::nullopt);
}

std::optional<SessionDescription> FakePeerConnection::localDescription() const {
    std::lock_guard lock(mutex_);
    return local_;
}

std::optional<SessionDescription> FakePeerConnection::remoteDescription() const {
    std::lock_guard lock(mutex_);
    return remote_;
}

std::vector<std::shared_ptr<RtpTransceiver>> FakePeerConnection::transceivers() const {
    std::lock_guard lock(mutex_);
    // Copies the fake pointers into base-class pointers.
    return {transceivers_.begin(), transceivers_.end()};
}

std::vector<std::shared_ptr<FakeTransceiver>> FakePeerConnection::fakeTransceivers() const {
    std::lock_guard lock(mutex_);
    return transceivers_;
}

std::vector<std::shared_ptr<RtpSender>> FakePeerConnection::senders() const {
    std::vector<std::shared_ptr<RtpSender>> senders;
    for (auto& transceiver : fakeTransceivers()) {
        // recvOnly transceivers have no sender and are skipped.
        if (auto sender = transceiver->sender()) senders.push_back(sender);
    }
    return senders;
}

void FakePeerConnection::statistics(StatsCompletion completion) {
    StatsReport report;
    {
        std::lock_guard lock(mutex_);
        // Counted even when no report was set; the report is copied so the completion runs
        // unlocked and may call setStats().
        ++statsRequests_;
        report = stats_;
    }
    completion(report);
}

void FakePeerConnection::setDelegate(std::weak_ptr<PeerConnectionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void FakePeerConnection::close() {
    std::lock_guard lock(mutex_);
    // Only sets the flag isClosed() reads; descriptions, transceivers and delegate stay, and later
    // calls act as before.
    closed_ = true;
}

std::shared_ptr<PeerConnectionDelegate> FakePeerConnection::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::shared_ptr<FakeVideoTrack> FakePeerConnection::remoteVideoTrack() const {
    for (auto& transceiver : fakeTransceivers()) {
        // The first transceiver, in the order added, whose received track is video; sendOnly ones
        // have none.
        if (auto track = std::dynamic_pointer_cast<FakeVideoTrack>(transceiver->receiverTrack())) return track;
    }
    return nullptr;
}

std::shared_ptr<FakeAudioTrack> FakePeerConnection::remoteAudioTrack() const {
    for (auto& transceiver : fakeTransceivers()) {
        if (auto track = std::dynamic_pointer_cast<FakeAudioTrack>(transceiver->receiverTrack())) return track;
    }
    return nullptr;
}

void FakePeerConnection::completeGathering() {
    {
        std::lock_guard lock(mutex_);
        // Repeat calls are allowed and notify the delegate each time.
        gatheringState_ = IceGatheringState::complete;
    }
    if (auto target = delegate()) target->iceGatheringStateChanged(*this, IceGatheringState::complete);
}

void FakePeerConnection::setConnectionState(PeerConnectionState state) {
    // Nothing is stored; the delegate alone hears the state, and an expired delegate means no
    // report.
    if (auto target = delegate()) target->connectionStateChanged(*this, state);
}

void FakePeerConnection::setStats(StatsReport report) {
    std::lock_guard lock(mutex_);
    // Seen by the next statistics() call.
    stats_ = std::move(report);
}

// --- stack and factory ---

std::shared_ptr<FakeStack> FakeStack::create() { return std::make_shared<FakeStack>(); }

std::shared_ptr<PeerConnection> FakeStack::peerConnection(const Configuration& configuration,
                                                          const MediaConstraints& constraints,
                                                          std::weak_ptr<PeerConnectionDelegate> delegate) {
    // A scripted failure returns null and records nothing. Each connection holds a reference to
    // this stack, so the stack has to outlive it.
    if (script_.failPeerConnection) return nullptr;
    auto pc = std::make_shared<FakePeerConnection>(*this, configuration, constraints, std::move(delegate));
    std::lock_guard lock(mutex_);
    peerConnections_.push_back(pc);
    return pc;
}

std::shared_ptr<AudioSource> FakeStack::audioSource(const MediaConstraints& constraints) {
    auto source = std::make_shared<FakeAudioSource>(constraints);
    std::lock_guard lock(mutex_);
    audioSources_.push_back(source);
    return source;
}

std::shared_ptr<VideoSource> FakeStack::videoSource() {
    auto source = std::make_shared<FakeVideoSource>();
    std::lock_guard lock(mutex_);
    videoSources_.push_back(source);
    return source;
}

std::shared_ptr<AudioTrack> FakeStack::audioTrack(std::shared_ptr<AudioSource>, const std::string& trackId) {
    // The source is ignored and tracks are not recorded; each call makes a new one.
    return std::make_shared<FakeAudioTrack>(trackId);
}

std::shared_ptr<VideoTrack> FakeStack::videoTrack(std::shared_ptr<VideoSource>, const std::string& trackId) {
    return std::make_shared<FakeVideoTrack>(trackId);
}

std::optional<std::vector<CodecCapability>> FakeStack::senderCapabilities(MediaKind kind) const {
    // Only video has lists; audio always gets nullopt, as does video when the script clears them.
    return kind == MediaKind::video ? script_.videoSenderCapabilities : std::nullopt;
}

std::optional<std::vector<CodecCapability>> FakeStack::receiverCapabilities(MediaKind kind) const {
    return kind == MediaKind::video ? script_.videoReceiverCapabilities : std::nullopt;
}

std::vector<std::shared_ptr<FakePeerConnection>> FakeStack::peerConnections() const {
    std::lock_guard lock(mutex_);
    return peerConnections_;
}

std::shared_ptr<FakePeerConnection> FakeStack::lastPeerConnection() const {
    std::lock_guard lock(mutex_);
    // Null until a connection has been made.
    return peerConnections_.empty() ? nullptr : peerConnections_.back();
}

std::vector<std::shared_ptr<FakeAudioSource>> FakeStack::audioSources() const {
    std::lock_guard lock(mutex_);
    return audioSources_;
}

std::vector<std::shared_ptr<FakeVideoSource>> FakeStack::videoSources() const {
    std::lock_guard lock(mutex_);
    return videoSources_;
}

std::vector<CodecCapability> FakeStack::defaultVideoCapabilities() {
    // Each rtx entry names its base codec by payload, 96 and 102, matching the default offer's
    // numbering.
    return {{"video/VP8", 90000, 0, ""},
            {"video/rtx", 90000, 0, "apt=96"},
            {"video/H264", 90000, 0, "packetization-mode=1;profile-level-id=42e01f"},
            {"video/rtx", 90000, 0, "apt=102"}};
}

std::string FakeStack::defaultOfferSdp(bool withVideo) {
    std::string sdp =
        "v=0\r\n"
        "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
        "s=-\r\n"
        "t=0 0\r\n";
    // BUNDLE lists the mids of the sections that follow: 0 for audio and, with video, 1.
    sdp += withVideo ? "a=group:BUNDLE 0 1\r\n" : "a=group:BUNDLE 0\r\n";
    sdp +=
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "a=mid:0\r\n"
        "a=rtpmap:111 opus/48000/2\r\n";
    if (withVideo) {
        sdp +=
            "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 105\r\n"
            "c=IN IP4 0.0.0.0\r\n"
            "a=mid:1\r\n"
            "a=rtpmap:96 VP8/90000\r\n"
            "a=rtpmap:97 rtx/90000\r\n"
            "a=fmtp:97 apt=96\r\n"
            "a=rtpmap:102 H264/90000\r\n"
            "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
            "a=rtpmap:103 rtx/90000\r\n"
            "a=fmtp:103 apt=102\r\n"
            "a=rtpmap:104 H264/90000\r\n"
            "a=fmtp:104 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f\r\n"
            "a=rtpmap:105 rtx/90000\r\n"
            "a=fmtp:105 apt=104\r\n";
    }
    return sdp;
}

std::string FakeStack::answerFor(const std::string& offerSdp, bool h264First) {
    std::string answer =
        "v=0\r\n"
        "o=- 1 2 IN IP4 127.0.0.1\r\n"
        "s=-\r\n"
        "t=0 0\r\n";
    // Mids are renumbered from 0 in m-line order, ignoring the offer's own mids, so audio then
    // video gives mids 0 and 1.
    int mid = 0;
    std::istringstream lines(offerSdp);
    // getline leaves the trailing '\r', but rfind at position 0 only tests the prefix. Other
    // lines, and sections of other kinds, add nothing.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("m=audio", 0) == 0) {
            answer += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=mid:" + std::to_string(mid++) +
                      "\r\na=rtpmap:111 opus/48000/2\r\n";
        } else if (line.rfind("m=video", 0) == 0) {
            // The payload order puts the preferred codec first: "102 96" with h264First, else "96
            // 102". Only 96 and 102 are ever answered, whatever the offer lists.
            answer += std::string("m=video 9 UDP/TLS/RTP/SAVPF ") + (h264First ? "102 96" : "96 102") +
                      "\r\nc=IN IP4 127.0.0.1\r\na=mid:" + std::to_string(mid++) +
                      "\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:102 H264/90000\r\n";
        }
    }
    return answer;
}

}  // namespace rtc
