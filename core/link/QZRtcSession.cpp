/*
 * Runs one WHIP publish or WHEP play session on the main queue, from peer connection to teardown.
 * startWithURL builds the connection and transceivers, takes an audio hold and arms the deadline.
 * It then chains offer, local description, a short wait for ICE gathering, the HTTP exchange, the
 * remote answer and becomeReady; each stack callback returns through weaklyOnMain or onNextTurn
 * and stops once dead_ is set. failWith and stop both end in teardown, which detaches renderers,
 * closes the connection and releases the process-wide audio hold that holdAudio counts.
 */
#include "core/link/QZRtcSession.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>

#include "core/QZDiagnostics.h"
#include "core/link/QZRtcFrameRelay.h"
#include "core/link/QZRtcPipSink.h"
#include "core/link/Sdp.h"
#include "core/link/WhipExchange.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "platform/media/PixelBuffer.h"
#include "platform/rtc/AudioSession.h"
#include "platform/rtc/PeerConnectionFactory.h"
#include "platform/rtc/Stack.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace {

// Audio and video share one stream id, so the remote side can group them into a single stream.
constexpr const char* kStreamId = "qz_stream0";
constexpr const char* kAudioTrackId = "qz_audio0";
constexpr const char* kVideoTrackId = "qz_video0";

// Process-wide, main queue only: sessions that keep the stack's audio on, and whether the stack's
// audio session has been put in manual mode.
int gAudioHolders = 0;
bool gManualAudioSwitched = false;

// All five audio processing options are turned off; this is used for camera publishing and for the
// local probe.
rtc::MediaConstraints audioProcessingConstraints() {
    rtc::MediaConstraints constraints;
    for (const char* name : {"googEchoCancellation", "googAutoGainControl", "googNoiseSuppression",
                             "googHighpassFilter", "googTypingNoiseDetection"}) {
        constraints.optional[name] = "false";
    }
    return constraints;
}

// Video travels as H.264: the offer lists H.264 and its repair payloads first, and the answer must
// pick H.264.
std::string offerPreferringH264(const std::string& offer) {
    // If there is no video section, or H.264 cannot be moved to the front, the offer is sent
    // exactly as the stack wrote it.
    auto sdp = Sdp::parse(offer);
    auto video = sdp.firstVideoSection();
    return video && video->preferEncoding("H264") ? sdp.text() : offer;
}

// The check looks only at the first video section; an answer without one fails it.
bool answerLeadsWithH264(const std::string& answer) {
    auto sdp = Sdp::parse(answer);
    auto video = sdp.firstVideoSection();
    return video && video->leadsWithEncoding("H264");
}

// A key that is missing and a value that is not a double both give nullopt, so callers cannot
// confuse text stats with a count of zero.
std::optional<double> numberValue(const rtc::StatsEntry& entry, const std::string& key) {
    auto found = entry.values.find(key);
    if (found == entry.values.end()) return std::nullopt;
    if (auto number = std::get_if<double>(&found->second)) return *number;
    return std::nullopt;
}

// Shortest round-trip form, so 2.0 is written as "2" and 1.5 as "1.5".
std::string formatNumber(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Always two decimals: 1.5 becomes "1.50".
std::string formatFixed2(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

}  // namespace

// The session must be owned by a shared_ptr, because weak_from_this() and the weak callbacks rely
// on that owner.
std::shared_ptr<QZRtcSession> QZRtcSession::create() { return std::make_shared<QZRtcSession>(); }

QZRtcSession::~QZRtcSession() {
    // This releases the hold if the session was destroyed while still holding it, keeping the
    // process-wide count correct.
    if (holdsAudio_) holdAudio(false);
}

int QZRtcSession::audioHoldCount() { return gAudioHolders; }

// Only the counters are cleared; the stack's audio session is not changed.
void QZRtcSession::resetSharedState() {
    gAudioHolders = 0;
    gManualAudioSwitched = false;
}

// The first call puts the stack into manual audio and sets audio to match the holders at that
// moment; later calls return at once.
void QZRtcSession::ensureManualAudio(rtc::AudioSession& audioSession) {
    if (gManualAudioSwitched) return;
    gManualAudioSwitched = true;
    audioSession.lockForConfiguration();
    audioSession.setUseManualAudio(true);
    audioSession.setAudioEnabled(gAudioHolders > 0);
    audioSession.unlockForConfiguration();
}

std::string QZRtcSession::resource() const { return exchange_ ? exchange_->resource() : std::string(); }

std::shared_ptr<rtc::PeerConnection> QZRtcSession::pc() const {
    std::lock_guard lock(lock_);
    return pc_;
}

// --- start ---

void QZRtcSession::startWithURL(const std::string& url, bool recvOnly, double deadline) {
    endpoint_ = url;
    exchange_ = WhipExchange::create(url);
    recvOnly_ = recvOnly;
    proto_ = recvOnly ? "whep" : "whip";
    startedAt_ = base::Clock::now();
    // A session with no peer connection fails before it takes an audio hold or arms the deadline,
    // so nothing needs releasing.
    if (!makePeerConnection()) return failWith(QZRtcFailReason::kNoPc);
    addTransceivers();
    // The hold is taken before the offer, so the stack's audio is on by the time media may flow.
    holdAudio(true);
    scheduleDeadline(deadline);
    createOffer();
}

bool QZRtcSession::makePeerConnection() {
    stack_ = rtc::Stack::current();
    if (!stack_) return false;
    auto factory = stack_->factory();
    if (!factory) return false;
    // The session is passed as a weak delegate, so the stack never keeps a dead session alive.
    auto pc = factory->peerConnection(rtc::Configuration{}, rtc::MediaConstraints{}, weak_from_this());
    if (!pc) return false;
    std::lock_guard lock(lock_);
    pc_ = std::move(pc);
    return true;
}

void QZRtcSession::addTransceivers() {
    auto factory = stack_->factory();
    auto pc = this->pc();
    // WHEP always receives audio. It adds a video receiver only in play mode, so an audio-only
    // play never offers video.
    if (recvOnly_) {
        pc->addTransceiver(rtc::MediaKind::audio, {rtc::TransceiverDirection::recvOnly, {kStreamId}});
        if (media_ == kMediaPlayVideo) {
            auto video = pc->addTransceiver(rtc::MediaKind::video, {rtc::TransceiverDirection::recvOnly, {kStreamId}});
            if (video) pinH264(*video);
        }
        return;
    }
    // Processing is turned off only for camera publishing; audio-only publishing keeps the stack's
    // default constraints.
    auto audioSource = factory->audioSource(media_ == kMediaPublishVideo ? audioProcessingConstraints()
                                                                         : rtc::MediaConstraints{});
    auto audioTrack = factory->audioTrack(audioSource, kAudioTrackId);
    {
        std::lock_guard lock(lock_);
        localAudioTrack_ = audioTrack;
    }
    pc->addTransceiver(audioTrack, {rtc::TransceiverDirection::sendOnly, {kStreamId}});
    // Audio-only publishing stops here, leaving videoSource_ and videoCapturer_ null, so
    // pushPixelBuffer has nothing to feed.
    if (media_ != kMediaPublishVideo) return;
    auto videoSource = factory->videoSource();
    auto capturer = std::make_shared<rtc::VideoCapturer>(videoSource);
    auto videoTrack = factory->videoTrack(videoSource, kVideoTrackId);
    auto video = pc->addTransceiver(videoTrack, {rtc::TransceiverDirection::sendOnly, {kStreamId}});
    if (video) pinH264(*video);
    std::lock_guard lock(lock_);
    videoSource_ = std::move(videoSource);
    videoCapturer_ = std::move(capturer);
}

// Receiving and sending ask for different codec lists, so a receive-only transceiver is ordered by
// what this stack can decode.
void QZRtcSession::pinH264(rtc::RtpTransceiver& transceiver) {
    auto factory = stack_->factory();
    auto codecs = recvOnly_ ? factory->receiverCapabilities(rtc::MediaKind::video)
                            : factory->senderCapabilities(rtc::MediaKind::video);
    // If any codec has no mime type, the ordering is skipped and the stack's default order stays.
    if (!codecs || codecs->empty()) return;
    static const std::array<std::string, 5> kept = {"VIDEO/H264", "VIDEO/RTX", "VIDEO/RED", "VIDEO/ULPFEC",
                                                    "VIDEO/FLEXFEC-03"};
    std::vector<rtc::CodecCapability> front, back;
    for (const auto& codec : *codecs) {
        if (codec.mimeType.empty()) return;
        std::string type = base::text::upperCased(codec.mimeType);
        // Non-video entries and the five listed types go first, keeping their order. For example,
        // [VP8, H264, RTX, VP9] becomes [H264, RTX, VP8, VP9].
        bool isKept = !type.starts_with("VIDEO/") || std::find(kept.begin(), kept.end(), type) != kept.end();
        (isKept ? front : back).push_back(codec);
    }
    if (front.empty()) return;
    // Other codecs stay in the list after the preferred ones, so the remote side can still choose
    // them.
    front.insert(front.end(), back.begin(), back.end());
    transceiver.setCodecPreferences(std::move(front));
}

void QZRtcSession::holdAudio(bool hold) {
    // Each session counts at most once; a repeated hold or release changes nothing.
    if (hold == holdsAudio_) return;
    holdsAudio_ = hold;
    // The count never drops below zero, even after resetSharedState cleared it while sessions
    // still held audio.
    gAudioHolders = hold ? gAudioHolders + 1 : std::max(0, gAudioHolders - 1);
    // Without a stack only the counter changes; the audio session is updated the next time a
    // session with a stack holds or releases.
    if (!stack_) return;
    auto& audioSession = stack_->audioSession();
    ensureManualAudio(audioSession);
    audioSession.lockForConfiguration();
    audioSession.setAudioEnabled(gAudioHolders > 0);
    audioSession.unlockForConfiguration();
}

void QZRtcSession::scheduleDeadline(double seconds) {
    deadlineTimer_ = scheduleTimer(seconds, false, &QZRtcSession::deadlinePassed);
}

void QZRtcSession::deadlinePassed() {
    // Once the relay has seen a frame, the deadline does nothing, even if the timer was still
    // armed.
    if (hasShownPicture()) return;
    failWith(QZRtcFailReason::kTimeout);
}

// A played picture is waited for until its first frame, not only until the answer: an answer that
// can never connect (no usable candidate in it) would otherwise leave the screen black for as long
// as it is watched, with no failure to fall back on.
bool QZRtcSession::awaitsPicture() const { return media_ == kMediaPlayVideo && relay_; }

bool QZRtcSession::hasShownPicture() const { return relay_ && relay_->lastFrameAtSafe() > 0; }

// --- offer and local description ---

// The stack answers on its own threads; each answer is taken on the main loop, and a session
// torn down meanwhile ignores it.
void QZRtcSession::createOffer() { pc()->offer({}, weaklyOnMain(&QZRtcSession::offerCreated)); }

void QZRtcSession::offerCreated(const std::optional<rtc::SessionDescription>& offer,
                                const std::optional<std::string>& error) {
    // A callback that was already queued when the session died is dropped here.
    if (dead_) return;
    if (error || !offer || offer->sdp.empty()) return failWith(QZRtcFailReason::kOffer);
    pc()->setLocalDescription(*offer, weaklyOnMain(&QZRtcSession::localDescriptionSet));
}

void QZRtcSession::localDescriptionSet(const std::optional<std::string>& error) {
    if (dead_) return;
    if (error) return failWith(QZRtcFailReason::kOffer);
    // If gathering is already complete, the offer goes out at once. Otherwise postOffer runs after
    // kGatherWait (0.6 s) or when gathering completes, whichever comes first.
    if (pc()->iceGatheringState() == rtc::IceGatheringState::complete) return postOffer();
    gatherTimer_ = scheduleTimer(kGatherWait, false, &QZRtcSession::postOffer);
}

void QZRtcSession::iceGatheringStateChanged(rtc::PeerConnection&, rtc::IceGatheringState state) {
    if (state != rtc::IceGatheringState::complete) return;
    // This runs on a stack thread, so the real work moves to the main loop.
    onNextTurn([](QZRtcSession& session) {
        if (session.dead_) return;
        auto pc = session.pc();
        // The offer is posted only once a local description exists; a gathering event that arrives
        // before it is left to localDescriptionSet.
        if (pc && pc->localDescription()) session.postOffer();
    });
}

void QZRtcSession::postOffer() {
    // The local audio probe only opens the microphone: it has no one to offer to.
    if (offerPosted_ || isProbe_) return;
    // The flag makes sure exactly one of the timer and the gathering event sends the offer.
    offerPosted_ = true;
    base::Timer::cancel(gatherTimer_);
    auto pc = this->pc();
    auto local = pc ? pc->localDescription() : std::nullopt;
    std::string sdp = local ? local->sdp : std::string();
    if (sdp.empty()) return failWith(QZRtcFailReason::kOffer);
    // Audio-only sessions skip the H.264 reordering because they carry no video section to prefer.
    sendOfferSdp(media_ == kMediaAudio ? sdp : offerPreferringH264(sdp));
}

// --- signalling ---

void QZRtcSession::sendOfferSdp(const std::string& offer) {
    if (!exchange_) return failWith(QZRtcFailReason::kBadUrl);  // never started with an endpoint
    exchange_->sendOfferSdp(
        offer,
        weakly([](QZRtcSession& session, const std::string& answer) {
            if (!session.dead_) session.applyAnswer(answer);
        }),
        weakly([](QZRtcSession& session, WhipExchange::Failure failure) {
            // Every exchange failure except a bad URL is reported as kHttp. failWith itself
            // ignores calls after death.
            session.failWith(failure == WhipExchange::Failure::badUrl ? QZRtcFailReason::kBadUrl
                                                                      : QZRtcFailReason::kHttp);
        }));
}

void QZRtcSession::applyAnswer(const std::string& answer) {
    // The answer is captured by value, so the H.264 check still has the text when the stack calls
    // back.
    auto described = weaklyOnMain([answer](QZRtcSession& session, const std::optional<std::string>& error) {
        session.remoteDescriptionSet(error, answer);
    });
    pc()->setRemoteDescription({rtc::SdpType::answer, answer}, described);
}

void QZRtcSession::remoteDescriptionSet(const std::optional<std::string>& error, const std::string& answer) {
    if (dead_) return;
    if (error) return failWith(QZRtcFailReason::kAnswer);
    // Audio-only sessions accept any answer; video sessions fail unless the answer's first video
    // section leads with H.264.
    if (media_ != kMediaAudio && !answerLeadsWithH264(answer)) return failWith(QZRtcFailReason::kNoH264);
    becomeReady();
}

// --- ready ---

void QZRtcSession::becomeReady() {
    // Tracks are bound before onReady runs, so the callback can already read remoteVideoTrack and
    // remoteAudioTrack.
    bindRemoteTracks();
    negotiated_ = true;
    negotiateMs_ = static_cast<int64_t>((base::Clock::now() - startedAt_) * 1000);
    // In play mode with a relay, the deadline stays armed until the first frame. Everyone else is
    // finished with it once the answer is applied.
    if (!awaitsPicture()) base::Timer::cancel(deadlineTimer_);
    if (recvOnly_) {
        beginStatsWatch();
    } else {
        beginOutboundStatsWatch();
    }
    // A copy of onReady_ is called, so the callback can clear or replace it, or stop the session,
    // safely.
    if (auto ready = onReady_) ready();
}

void QZRtcSession::bindRemoteTracks() {
    // Only play mode binds received tracks; other modes leave the remote track fields as they are.
    if (media_ != kMediaPlayVideo) return;
    auto pc = this->pc();
    std::shared_ptr<rtc::VideoTrack> video;
    for (auto& transceiver : pc->transceivers()) {
        auto track = transceiver->receiverTrack();
        if (!track) continue;
        if (track->kind() == rtc::MediaKind::video) {
            // If several transceivers carry video, the last one wins.
            video = std::dynamic_pointer_cast<rtc::VideoTrack>(track);
        } else if (auto audio = std::dynamic_pointer_cast<rtc::AudioTrack>(track)) {
            // The received audio takes the most recent setAudioEnabled value, including a call
            // made before the answer arrived.
            audio->setEnabled(audioEnabled_);
            std::lock_guard lock(lock_);
            remoteAudioTrack_ = audio;
        }
    }
    {
        std::lock_guard lock(lock_);
        remoteVideoTrack_ = video;
    }
    if (!video) return;
    // The track hands each frame to its renderers in turn, and the relay announces the first one:
    // it comes after the view, so the view already holds the picture it announces. The picture-in-
    // picture sink, attached now or later, comes after the relay: its own first-picture report
    // reads the relay's.
    if (auto renderer = std::dynamic_pointer_cast<media::VideoRenderer>(videoView_)) video->addRenderer(renderer);
    if (relay_) video->addRenderer(relay_);
    if (pipSink_) video->addRenderer(pipSink_);
}

// --- statistics ---

void QZRtcSession::beginStatsWatch() {
    // Inbound polling runs only when someone asked to be told that audio arrived, and only one
    // timer is started.
    if (statsTimer_ || !onAudio_) return;
    statsTimer_ = scheduleTimer(kInboundStatsInterval, true, &QZRtcSession::pollStats);
}

void QZRtcSession::pollStats() {
    if (audioReported_) return;
    auto audioArrived = weaklyOnMain([](QZRtcSession& session) {
        if (session.dead_ || session.audioReported_) return;
        session.audioReported_ = true;
        // The first report with received packets stops the timer, so onAudio runs at most once.
        if (session.statsTimer_) session.statsTimer_->invalidate();
        session.statsTimer_.reset();
        if (auto audio = session.onAudio_) audio();
    });
    pc()->statistics([audioArrived](const rtc::StatsReport& report) {
        // Any inbound-rtp entry with a positive packetsReceived counts, whatever its kind.
        bool received = std::any_of(report.begin(), report.end(), [](const rtc::StatsEntry& entry) {
            auto packets = numberValue(entry, "packetsReceived");
            return entry.type == "inbound-rtp" && packets && *packets > 0;
        });
        if (received) audioArrived();
    });
}

void QZRtcSession::beginOutboundStatsWatch() {
    if (statsTimer_) return;
    statsTimer_ = scheduleTimer(kOutboundStatsInterval, true, &QZRtcSession::pollOutboundStats);
}

void QZRtcSession::pollOutboundStats() {
    // The stats callback comes from a stack thread; the counts are applied on the main queue.
    auto counted = weaklyOnMain([](QZRtcSession& session, std::optional<double> sent, std::optional<double> total) {
        if (session.dead_) return;
        if (sent) session.audioPacketsSent_ = static_cast<int64_t>(*sent);
        if (total) session.notePacketsSent(*total);
    });
    pc()->statistics([counted](const rtc::StatsReport& report) {
        std::optional<double> sent;
        std::optional<double> total;
        for (const auto& entry : report) {
            if (entry.type != "outbound-rtp") continue;
            auto packets = numberValue(entry, "packetsSent");
            // The total adds packetsSent over every outbound-rtp entry, audio and video together.
            if (packets) total = total.value_or(0) + *packets;
            auto kind = entry.values.find("kind");
            if (kind == entry.values.end()) kind = entry.values.find("mediaType");
            const std::string* kindText = kind == entry.values.end() ? nullptr : std::get_if<std::string>(&kind->second);
            // Entries whose kind is not "audio" are skipped for the audio count. An entry whose
            // kind is missing or not text is not skipped.
            if (kindText && *kindText != "audio") continue;
            // The audio count comes from the first matching entry that has a packetsSent value.
            if (!sent) sent = packets;
        }
        counted(sent, total);
    });
}

// A publish that stops sending (its branch or its transport stalled for good) is a failure, not a
// live session that shows nothing.
void QZRtcSession::notePacketsSent(double total) {
    const double now = base::Clock::now();
    // The first reading counts as growth. For example, totals 100 at t=0, 100 at t=5 and 100 at
    // t=10 fail at t=10, when no growth has been seen for kSilentPublishLimit (10 s).
    if (!packetsSentTotal_ || total > *packetsSentTotal_) packetsSentGrewAt_ = now;
    packetsSentTotal_ = total;
    if (now - packetsSentGrewAt_ >= kSilentPublishLimit) failWith(QZRtcFailReason::kIce);
}

// --- failure and teardown ---

void QZRtcSession::connectionStateChanged(rtc::PeerConnection&, rtc::PeerConnectionState state) {
    // Any other state is ignored here; the state checks run on the main loop.
    if (state != rtc::PeerConnectionState::failed && state != rtc::PeerConnectionState::disconnected) return;
    onNextTurn([state](QZRtcSession& session) {
        if (session.dead_ || session.isProbe_) return;
        // Failed always ends the session. Disconnected ends it only before negotiation, so a brief
        // drop after ready can recover.
        if (state == rtc::PeerConnectionState::failed || !session.negotiated_) session.failWith(QZRtcFailReason::kIce);
    });
}

void QZRtcSession::failWith(const std::string& reason) {
    if (dead_) return;
    // The callback is taken before teardown clears onFail_. It runs after teardown, so it sees a
    // dead session and can start a new one.
    auto fail = std::move(onFail_);
    teardown();
    if (fail) fail(reason);
}

void QZRtcSession::stop() { teardown(); }

void QZRtcSession::teardown() {
    // The exchange makes teardown run only once, even when stop and failWith both reach it.
    if (dead_.exchange(true)) return;
    for (auto* timer : {&deadlineTimer_, &gatherTimer_, &statsTimer_}) {
        if (*timer) (*timer)->invalidate();
        timer->reset();
    }
    onReady_ = nullptr;
    onAudio_ = nullptr;
    onFail_ = nullptr;
    if (exchange_) exchange_->end();
    // Renderers are removed before the relay and sink are detached, so the track stops handing
    // them frames first.
    if (remoteVideoTrack_) {
        if (relay_) remoteVideoTrack_->removeRenderer(relay_);
        if (auto renderer = std::dynamic_pointer_cast<media::VideoRenderer>(videoView_)) {
            remoteVideoTrack_->removeRenderer(renderer);
        }
        if (pipSink_) remoteVideoTrack_->removeRenderer(pipSink_);
    }
    if (relay_) relay_->detach();
    if (pipSink_) pipSink_->detach();
    pipSink_.reset();
    // The connection is moved out under the lock and closed outside it; pc() returns null from
    // then on.
    std::shared_ptr<rtc::PeerConnection> old;
    {
        std::lock_guard lock(lock_);
        old = std::move(pc_);
        videoSource_.reset();
        videoCapturer_.reset();
        remoteVideoTrack_.reset();
        remoteAudioTrack_.reset();
        localAudioTrack_.reset();
    }
    relay_.reset();
    videoView_.reset();
    if (old) {
        // The delegate is cleared before close, so the closing connection cannot call back into
        // this session.
        old->setDelegate({});
        old->close();
    }
    // This is the session's only release of its audio hold. Later calls do nothing because
    // holdsAudio_ is false.
    holdAudio(false);
}

// --- audio probe ---

bool QZRtcSession::startLocalAudioProbe() {
    // The probe never sets exchange_ or a deadline; it exists only to open the microphone through
    // a send-only audio track.
    proto_ = "probe";
    isProbe_ = true;
    recvOnly_ = false;
    media_ = kMediaAudio;
    startedAt_ = base::Clock::now();
    if (!makePeerConnection()) return false;
    auto factory = stack_->factory();
    auto track = factory->audioTrack(factory->audioSource(audioProcessingConstraints()), kAudioTrackId);
    {
        std::lock_guard lock(lock_);
        localAudioTrack_ = track;
    }
    // The track is added with no stream-level processing, using the same constraints as camera
    // publishing.
    pc()->addTransceiver(track, {rtc::TransceiverDirection::sendOnly, {kStreamId}});
    holdAudio(true);
    pc()->offer({}, weaklyOnMain([](QZRtcSession& session, const std::optional<rtc::SessionDescription>& offer,
                                    const std::optional<std::string>& error) {
        if (session.dead_ || error || !offer || offer->sdp.empty()) return;
        // Setting the local description starts audio capture. An error is ignored, because the
        // probe has no failure callback path.
        if (auto pc = session.pc()) pc->setLocalDescription(*offer, [](const std::optional<std::string>&) {});
    }));
    return true;
}

// --- media controls (any thread) ---

void QZRtcSession::pushPixelBuffer(const std::shared_ptr<media::PixelBuffer>& buffer, int64_t timeStampNs) {
    // This runs on the capture queue. The source and capturer are copied under the lock, and the
    // frame is delivered outside it.
    if (!buffer) return;
    std::shared_ptr<rtc::VideoSource> source;
    std::shared_ptr<rtc::VideoCapturer> capturer;
    {
        std::lock_guard lock(lock_);
        // The last pushed size is recorded only for frames that will be sent, and
        // sendQualityReport reports it.
        if (dead_ || media_ != kMediaPublishVideo) return;
        source = videoSource_;
        capturer = videoCapturer_;
        lastPushW_ = static_cast<uint64_t>(buffer->width());
        lastPushH_ = static_cast<uint64_t>(buffer->height());
    }
    if (!source || !capturer) return;
    // Frames are passed on with rotation 0 and the caller's timestamp.
    source->didCaptureVideoFrame(*capturer, std::make_shared<media::VideoFrame>(buffer, 0, timeStampNs));
}

void QZRtcSession::setAudioEnabled(bool enabled) {
    // The flag is stored first, so bindRemoteTracks uses it for audio tracks that have not been
    // bound yet. Audio-only mode changes no track here.
    audioEnabled_ = enabled;
    std::lock_guard lock(lock_);
    if (media_ == kMediaPublishVideo && localAudioTrack_) localAudioTrack_->setEnabled(enabled);
    if (media_ == kMediaPlayVideo && remoteAudioTrack_) remoteAudioTrack_->setEnabled(enabled);
}

void QZRtcSession::setVideoMaxBitrate(int32_t bitsPerSecond, double scaleResolutionDownBy) {
    auto pc = this->pc();
    if (media_ != kMediaPublishVideo || dead_ || !pc) return;
    for (auto& sender : pc->senders()) {
        auto track = sender->track();
        if (!track || track->kind() != rtc::MediaKind::video) continue;
        auto parameters = sender->parameters();
        // Only the first encoding of the first video sender is changed; a sender with no encodings
        // is left alone but still reported.
        if (!parameters.encodings.empty()) {
            auto& encoding = parameters.encodings.front();
            encoding.maxBitrateBps = bitsPerSecond > 0 ? std::optional<int>(bitsPerSecond) : std::nullopt;
            encoding.scaleResolutionDownBy =
                scaleResolutionDownBy > 1.0 ? std::optional<double>(scaleResolutionDownBy) : std::nullopt;
            sender->setParameters(parameters);
        }
        // The parameters are read back, so the report shows what the stack kept rather than what
        // was asked for.
        auto applied = sender->parameters();
        sendQualityReport(scaleResolutionDownBy,
                          applied.encodings.empty() ? rtc::RtpEncodingParameters{} : applied.encodings.front());
        return;
    }
}

void QZRtcSession::sendQualityReport(double wantScale, const rtc::RtpEncodingParameters& applied) {
    uint64_t width, height;
    {
        std::lock_guard lock(lock_);
        width = lastPushW_;
        height = lastPushH_;
    }
    // For example, a scale of 2, 500000 bps and a 1280x720 capture give
    // {"want_scale":2.00,"applied_scale":2,"applied_bps":500000,"capture_w":1280,"capture_h":720}.
    std::string payload = "{\"want_scale\":" + formatFixed2(wantScale) + ",\"applied_scale\":" +
                          (applied.scaleResolutionDownBy ? formatNumber(*applied.scaleResolutionDownBy) : "null") +
                          ",\"applied_bps\":" +
                          (applied.maxBitrateBps ? std::to_string(*applied.maxBitrateBps) : "null") +
                          ",\"capture_w\":" + std::to_string(width) + ",\"capture_h\":" + std::to_string(height) +
                          "}";
    QZDiagnostics::report("cam_whip_quality", payload);
}

void QZRtcSession::qzAttachPipDisplayLayer(const std::shared_ptr<ui::SampleBufferDisplayLayer>& layer,
                                           Block onFrameEnqueued) {
    // Other modes ignore both attach and detach, because only play mode has a received track.
    if (media_ != kMediaPlayVideo) return;
    if (layer) {
        // A second attach reuses the same sink and only replaces its layer and block.
        if (!pipSink_) pipSink_ = QZRtcPipSink::create();
        pipSink_->setLayer(layer);
        pipSink_->setOnFrameEnqueued(std::move(onFrameEnqueued));
        // If the answer has not arrived yet, bindRemoteTracks adds the sink after the relay once
        // the track exists.
        if (remoteVideoTrack_) remoteVideoTrack_->addRenderer(pipSink_);
        return;
    }
    if (!pipSink_) return;
    if (remoteVideoTrack_) remoteVideoTrack_->removeRenderer(pipSink_);
    pipSink_->detach();
    pipSink_.reset();
}

int64_t QZRtcSession::lastFrameAgeMs() const {
    double lastAt = relay_ ? relay_->lastFrameAtSafe() : 0;
    // Zero means the relay has seen no frame, or there is no relay.
    if (lastAt == 0) return INT64_MAX;
    // Both times are in seconds: a last frame at 12.5 with now at 12.75 gives 250 ms. A negative
    // difference is clamped to 0.
    double now = static_cast<double>(base::Clock::mediaMillis()) / 1000.0;
    return std::max<int64_t>(0, static_cast<int64_t>((now - lastAt) * 1000));
}

std::shared_ptr<ui::Image> QZRtcSession::snapshotImage() const {
    auto frame = relay_ ? relay_->takeLastFrame() : nullptr;
    // Only frames backed by a native pixel buffer can become an image; other frames give null.
    if (!frame || !frame->nativeBuffer()) return nullptr;
    const auto& buffer = *frame->nativeBuffer();
    return ui::Image::fromPixels(buffer.width(), buffer.height(), media::copyBgraPixels(buffer));
}
