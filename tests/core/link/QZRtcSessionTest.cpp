#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "core/link/QZRtc.h"
#include "core/link/QZRtcFrameRelay.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Log.h"
#include "platform/media/AudioSession.h"
#include "platform/media/PixelBuffer.h"
#include "platform/net/FakeTransport.h"
#include "platform/net/Transport.h"
#include "platform/rtc/FakeStack.h"
#include "platform/ui/Image.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/View.h"
#include "tests/support/ManualClockTest.h"

using net::FakeTransport;
using rtc::FakeStack;

namespace {

constexpr const char* kWhep = "http://stream.zorvik.localhost:8889/ABCD1234/whep";
constexpr const char* kWhip = "http://stream.zorvik.localhost:8889/ABCD1234/whip";

class QZRtcSessionTest : public ManualClockTest {
protected:
    void SetUp() override {
        QZRtc::installStack(stack);
        net::Transport::setDefault(http);
    }
    void TearDown() override {
        QZRtc::installStack(nullptr);
        ManualClockTest::TearDown();
    }

    void answer(const std::string& path, bool video, std::string location = "", int times = -1) {
        FakeTransport::ScriptedReply reply;
        reply.statusCode = 201;
        reply.body = FakeStack::answerFor(FakeStack::defaultOfferSdp(video));
        if (!location.empty()) reply.headers["Location"] = location;
        http->respond(path, reply, times);
    }
    void reply(const std::string& path, int status, std::string body, int times = -1) {
        FakeTransport::ScriptedReply reply;
        reply.statusCode = status;
        reply.body = std::move(body);
        http->respond(path, reply, times);
    }

    QZRtc::Block onReady() {
        return [this] { events.push_back("ready"); };
    }
    QZRtc::Block onAudio() {
        return [this] { events.push_back("audio"); };
    }
    QZRtc::FailBlock onFail() {
        return [this](const std::string& reason) { events.push_back("fail:" + reason); };
    }
    std::shared_ptr<QZRtcSession> whepVideo(std::shared_ptr<ui::View> view = nullptr) {
        return QZRtc::qzWhepPlayVideoFromURL(kWhep, 12, view, onReady(), [this] { events.push_back("first_frame"); },
                                             [this](ui::Size size) {
                                                 events.push_back("size:" + std::to_string(int(size.width)) + "x" +
                                                                  std::to_string(int(size.height)));
                                             },
                                             onFail());
    }
    std::vector<FakeTransport::RecordedRequest> posts() const {
        std::vector<FakeTransport::RecordedRequest> posts;
        for (auto& request : http->requests()) {
            if (request.method == "POST" && request.url.find("metrics_report") == std::string::npos) posts.push_back(request);
        }
        return posts;
    }
    std::vector<FakeTransport::RecordedRequest> deletes() const {
        std::vector<FakeTransport::RecordedRequest> deletes;
        for (auto& request : http->requests()) {
            if (request.method == "DELETE") deletes.push_back(request);
        }
        return deletes;
    }

    std::shared_ptr<FakeStack> stack = FakeStack::create();
    std::shared_ptr<FakeTransport> http = FakeTransport::create();
    std::vector<std::string> events;
};

std::shared_ptr<const media::VideoFrame> nativeFrame(int width, int height, int64_t timeNs = 0) {
    return std::make_shared<media::VideoFrame>(media::PixelBuffer::create(media::PixelFormat::BGRA, width, height), 0,
                                             timeNs);
}

}  // namespace

TEST_F(QZRtcSessionTest, WhepVideoPostsTheRewrittenOfferAndBecomesReady) {
    answer("/ABCD1234/whep", true, "/ABCD1234/whep/sessions/7");
    auto view = QZRtc::makeVideoView();
    auto session = whepVideo(view);
    ASSERT_TRUE(session);
    loop().runUntilIdle();

    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    EXPECT_TRUE(session->negotiated());
    EXPECT_EQ(session->proto(), "whep");
    EXPECT_EQ(session->negotiateMs(), 0);

    auto pc = stack->lastPeerConnection();
    EXPECT_TRUE(pc->configuration().unifiedPlan && pc->configuration().iceServers.empty() &&
                pc->configuration().gatherOnce && pc->configuration().maxBundle && pc->configuration().rtcpMuxRequired);
    auto transceivers = pc->fakeTransceivers();
    ASSERT_EQ(transceivers.size(), 2u);
    EXPECT_EQ(transceivers[0]->mediaType(), rtc::MediaKind::audio);
    EXPECT_EQ(transceivers[1]->mediaType(), rtc::MediaKind::video);
    for (auto& transceiver : transceivers) {
        EXPECT_EQ(transceiver->direction(), rtc::TransceiverDirection::recvOnly);
        EXPECT_EQ(transceiver->init().streamIds, std::vector<std::string>{"qz_stream0"});
    }
    // H.264 and the retransmission and FEC entries first, other video codecs after, in capability order.
    auto prefs = transceivers[1]->codecPreferences();
    ASSERT_EQ(prefs.size(), 4u);
    EXPECT_EQ(prefs[0].sdpFmtpLine, "apt=96");
    EXPECT_EQ(prefs[1].mimeType, "video/H264");
    EXPECT_EQ(prefs[2].sdpFmtpLine, "apt=102");
    EXPECT_EQ(prefs[3].mimeType, "video/VP8");

    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, kWhep);
    EXPECT_EQ(sent[0].headers.at("Content-Type"), "application/sdp");
    EXPECT_EQ(sent[0].headers.at("Accept"), "application/sdp");
    EXPECT_NE(sent[0].body.find("m=video 9 UDP/TLS/RTP/SAVPF 102 103 104 105 96 97\r\n"), std::string::npos);
    // The peer connection keeps the offer as the stack wrote it.
    EXPECT_EQ(pc->localDescription()->sdp, FakeStack::defaultOfferSdp(true));
    EXPECT_EQ(pc->remoteDescription()->type, rtc::SdpType::answer);

    // Received video goes to the view and the relay, received audio takes the wanted switch.
    auto renderers = pc->remoteVideoTrack()->renderers();
    ASSERT_EQ(renderers.size(), 2u);
    EXPECT_EQ(renderers[0], std::dynamic_pointer_cast<media::VideoRenderer>(view));
    EXPECT_EQ(renderers[1], session->relay());
    EXPECT_TRUE(pc->remoteAudioTrack()->isEnabled());

    EXPECT_EQ(session->resource(), "http://stream.zorvik.localhost:8889/ABCD1234/whep/sessions/7");
    session->stop();
    session->stop();
    loop().runUntilIdle();
    auto ended = deletes();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].url, "http://stream.zorvik.localhost:8889/ABCD1234/whep/sessions/7");
    EXPECT_TRUE(pc->isClosed());
    EXPECT_FALSE(pc->hasDelegate());
    EXPECT_TRUE(pc->remoteVideoTrack()->renderers().empty());
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
}

TEST_F(QZRtcSessionTest, PublishingBuildsTheLocalTracksOfItsMode) {
    answer("/ABCD1234/whip", true);
    auto video = QZRtc::qzWhipPublishVideoToURL(kWhip, 8, onReady(), onFail());
    auto videoPc = stack->lastPeerConnection();
    auto talk = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    auto talkPc = stack->lastPeerConnection();
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "ready"}));

    auto videoSide = videoPc->fakeTransceivers();
    ASSERT_EQ(videoSide.size(), 2u);
    EXPECT_EQ(videoSide[0]->sentTrack()->trackId(), "qz_audio0");
    EXPECT_EQ(videoSide[1]->sentTrack()->trackId(), "qz_video0");
    EXPECT_EQ(videoSide[1]->direction(), rtc::TransceiverDirection::sendOnly);
    EXPECT_EQ(videoSide[1]->codecPreferences().front().sdpFmtpLine, "apt=96");
    auto talkSide = talkPc->fakeTransceivers();
    ASSERT_EQ(talkSide.size(), 1u);
    EXPECT_EQ(talkSide[0]->sentTrack()->trackId(), "qz_audio0");

    // The camera's microphone turns the voice processing off; push-to-talk leaves the stack's defaults.
    auto sources = stack->audioSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]->constraints.optional.size(), 5u);
    EXPECT_EQ(sources[0]->constraints.optional.at("googEchoCancellation"), "false");
    EXPECT_TRUE(sources[1]->constraints.optional.empty());
}

TEST_F(QZRtcSessionTest, AudioOnlyPostsTheOfferUnchanged) {
    stack->script().offerSdp = FakeStack::defaultOfferSdp(true);
    answer("/ABCD1234/whip", false);
    auto session = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    loop().runUntilIdle();
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].body, FakeStack::defaultOfferSdp(true));
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
}

TEST_F(QZRtcSessionTest, AFailedPostIsRetriedOnceThenFailsWithHttp) {
    // A 200 carrying an answer is no WHIP answer.
    reply("/ABCD1234/whip", 200, FakeStack::answerFor(FakeStack::defaultOfferSdp(false)));
    auto session = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    loop().runUntilIdle();
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts()[0].body, posts()[1].body);
    EXPECT_EQ(events, std::vector<std::string>{"fail:http"});
    EXPECT_TRUE(stack->lastPeerConnection()->isClosed());
}

TEST_F(QZRtcSessionTest, TheRetryCanSucceed) {
    answer("/ABCD1234/whep", false);
    reply("/ABCD1234/whep", 201, "", 1);  // the latest script answers first
    auto session = QZRtc::qzWhepPlayFromURL(kWhep, 12, onReady(), onAudio(), onFail());
    loop().runUntilIdle();
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    // No Location: nothing to DELETE.
    session->stop();
    loop().runUntilIdle();
    EXPECT_TRUE(deletes().empty());
}

// A reply refused as an answer that names a session all the same: that session is deleted at once,
// not left on the server until it times out.
TEST_F(QZRtcSessionTest, ARefusedReplyThatNamesASessionHasItDeleted) {
    const struct Case {
        const char* name;
        int status;
        bool withAnswer;
    } cases[] = {
        {"200 with an answer", 200, true},
        {"201 without an answer", 201, false},
        {"a refusal", 403, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http->clear();
        events.clear();
        FakeTransport::ScriptedReply refused;
        refused.statusCode = c.status;
        refused.body = c.withAnswer ? FakeStack::answerFor(FakeStack::defaultOfferSdp(false)) : "";
        refused.headers["Location"] = "/ABCD1234/whip/s1";
        http->respond("/ABCD1234/whip", refused);
        auto session = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
        loop().runUntilIdle();
        EXPECT_EQ(events, std::vector<std::string>{"fail:http"});
        ASSERT_EQ(deletes().size(), 2u) << "one for each refused reply";
        EXPECT_EQ(deletes()[0].url, "http://stream.zorvik.localhost:8889/ABCD1234/whip/s1");
        session->stop();
        loop().runUntilIdle();
        EXPECT_EQ(deletes().size(), 2u) << "nothing more to delete";
    }
}

// The DELETE goes only to the endpoint's own origin (scheme, host and port), never to a host the
// server names, such as a router's address.
TEST_F(QZRtcSessionTest, OnlyALocationOnTheEndpointsOriginIsDeleted) {
    constexpr const char* kSecureWhep = "https://stream.zorvik.localhost/ABCD1234/whep";
    struct Case {
        const char* endpoint;
        const char* location;
        const char* resource;  // empty: refused, no DELETE
    };
    const std::vector<Case> cases = {
        {kWhep, "sessions/1", "http://stream.zorvik.localhost:8889/ABCD1234/sessions/1"},
        {kWhep, "/ABCD1234/whep/s/2", "http://stream.zorvik.localhost:8889/ABCD1234/whep/s/2"},
        {kWhep, "http://stream.zorvik.localhost:8889/s/3", "http://stream.zorvik.localhost:8889/s/3"},
        {kWhep, "HTTP://Stream.Zorvik.LOCALHOST:8889/s/4", "HTTP://Stream.Zorvik.LOCALHOST:8889/s/4"},
        {kSecureWhep, "//stream.zorvik.localhost/s/5", "https://stream.zorvik.localhost/s/5"},
        {kSecureWhep, "https://stream.zorvik.localhost:443/s/6", "https://stream.zorvik.localhost:443/s/6"},
        // Another host
        {kWhep, "http://192.168.1.1:8889/cgi-bin/reboot", ""},
        {kWhep, "HTTPS://Other.zorvik.localhost/s/7", ""},
        {kSecureWhep, "//192.168.1.1/s/8", ""},
        {kWhep, "http://stream.zorvik.localhost:8889@192.168.1.1/s/9", ""},
        // Another port
        {kWhep, "http://stream.zorvik.localhost:8890/s/10", ""},
        {kWhep, "http://stream.zorvik.localhost/s/11", ""},
        // Another scheme
        {kWhep, "https://stream.zorvik.localhost:8889/s/12", ""},
        {kSecureWhep, "http://stream.zorvik.localhost/s/13", ""},
        {kSecureWhep, "HTTP://stream.zorvik.localhost:443/s/14", ""},
        {kWhep, "file:///etc/passwd", ""},
        {kWhep, "ftp://stream.zorvik.localhost:8889/s/15", ""},
        {kWhep, "javascript:alert(1)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        http->clear();
        answer("/ABCD1234/whep", false, c.location);
        base::Log::startCapture();
        auto session = QZRtc::qzWhepPlayFromURL(c.endpoint, 12, onReady(), onAudio(), onFail());
        loop().runUntilIdle();
        ASSERT_TRUE(session->negotiated());
        EXPECT_EQ(session->resource(), c.resource);
        session->stop();
        loop().runUntilIdle();
        const auto lines = base::Log::stopCapture();
        const bool refused = std::string(c.resource).empty();
        auto ended = deletes();
        ASSERT_EQ(ended.size(), refused ? 0u : 1u);
        if (!refused) {
            EXPECT_EQ(ended[0].url, c.resource);
        }
        const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("WebRTC session resource refused");
        });
        EXPECT_EQ(refusals, refused ? 1 : 0) << testing::PrintToString(lines);
    }
}

TEST_F(QZRtcSessionTest, EachFailingStepEndsTheSessionWithItsReason) {
    struct Case {
        const char* reason;
        std::function<void(FakeStack::Script&)> script;
        bool videoAnswerVp8First = false;
    };
    const std::vector<Case> cases = {
        {"offer", [](auto& s) { s.offerError = "boom"; }},
        {"offer", [](auto& s) { s.offerWithoutSdp = true; }},
        {"offer", [](auto& s) { s.localDescriptionError = "refused"; }},
        {"answer", [](auto& s) { s.remoteDescriptionError = "refused"; }},
        {"no_h264", [](auto&) {}, true},
    };
    for (const auto& c : cases) {
        stack->script() = {};
        c.script(stack->script());
        http->clear();
        FakeTransport::ScriptedReply reply{201, FakeStack::answerFor(FakeStack::defaultOfferSdp(true), !c.videoAnswerVp8First)};
        reply.headers["Location"] = "/ABCD1234/whep/s1";
        http->respond("/ABCD1234/whep", reply);
        events.clear();
        auto session = whepVideo();
        loop().runUntilIdle();
        EXPECT_EQ(events, std::vector<std::string>{std::string("fail:") + c.reason}) << c.reason;
        EXPECT_TRUE(session->isDead());
        EXPECT_TRUE(stack->lastPeerConnection()->isClosed());
        loop().advance(20);
        EXPECT_EQ(events.size(), 1u) << "a dead session stays silent";
    }
}

TEST_F(QZRtcSessionTest, FailuresBeforeOrDuringTheStartCallRunWithinIt) {
    stack->script().failPeerConnection = true;
    EXPECT_EQ(QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail()), nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"fail:no_pc"});

    stack->script().failPeerConnection = false;
    events.clear();
    EXPECT_EQ(QZRtc::qzWhepPlayFromURL("", 12, onReady(), onAudio(), onFail()), nullptr);
    EXPECT_EQ(QZRtc::qzWhepPlayVideoFromURL(kWhep, 12, std::make_shared<ui::View>(), onReady(), nullptr, nullptr, onFail()),
              nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"fail:bad_url", "fail:no_view"}));
    EXPECT_TRUE(stack->peerConnections().empty());

    // An address that makes no URL fails when the offer is about to go out.
    events.clear();
    auto session = QZRtc::qzWhipPublishToURL("http://bad host/whip", 3, onReady(), onFail());
    EXPECT_TRUE(session);
    loop().runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"fail:bad_url"});
    EXPECT_TRUE(posts().empty());
}

TEST_F(QZRtcSessionTest, WithoutTheStackEveryFormFailsWithNoSdk) {
    stack->script().hasPeerConnections = false;
    EXPECT_FALSE(QZRtc::available());
    EXPECT_FALSE(QZRtc::videoAvailable());
    EXPECT_EQ(QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail()), nullptr);
    EXPECT_EQ(QZRtc::qzWhepPlayFromURL(kWhep, 12, onReady(), onAudio(), onFail()), nullptr);
    EXPECT_EQ(QZRtc::qzWhipPublishVideoToURL(kWhip, 8, onReady(), onFail()), nullptr);
    EXPECT_EQ(whepVideo(), nullptr);
    EXPECT_EQ(events, std::vector<std::string>(4, "fail:no_sdk"));
    EXPECT_EQ(QZRtc::makeVideoView(), nullptr);
    EXPECT_EQ(QZRtc::startAudioProbe(), nullptr);
    QZRtc::stopAudioProbe(nullptr);

    // Sound without video: the WHEP video form alone says no.
    stack->script().hasPeerConnections = true;
    stack->script().hasVideo = false;
    events.clear();
    EXPECT_TRUE(QZRtc::available());
    EXPECT_EQ(whepVideo(), nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"fail:no_sdk"});
}

// A call's configuration waits in the stack until a session turns audio on; putting it back after
// the call reaches the system session at once (category and options, never the mode).
TEST_F(QZRtcSessionTest, TheAudioCategoryOfACallAndItsRestore) {
    using media::AudioSessionCategory;
    using media::AudioSessionMode;
    namespace Option = media::AudioSessionOption;
    auto& system = media::AudioSession::shared();
    system.resetForTesting();
    auto& stackAudio = stack->audioSession();
    const uint32_t callOptions = Option::mixWithOthers | Option::interruptSpokenAudioAndMixWithOthers | Option::defaultToSpeaker;

    QZRtc::useAudioCategory(AudioSessionCategory::playAndRecord, AudioSessionMode::defaultMode, callOptions);
    EXPECT_EQ(stackAudio.defaultConfiguration().category, AudioSessionCategory::playAndRecord);
    EXPECT_EQ(stackAudio.defaultConfiguration().mode, AudioSessionMode::defaultMode);
    EXPECT_EQ(stackAudio.defaultConfiguration().options, callOptions);
    EXPECT_TRUE(stackAudio.useManualAudio());
    EXPECT_FALSE(stackAudio.isAudioEnabled()) << "no session holds audio yet";
    EXPECT_EQ(system.category(), AudioSessionCategory::soloAmbient) << "the system session is not touched";
    EXPECT_FALSE(system.isActive());

    QZRtc::restoreAudioToCategory(AudioSessionCategory::playback, AudioSessionMode::voiceChat, Option::duckOthers);
    EXPECT_EQ(stackAudio.defaultConfiguration().category, AudioSessionCategory::playback);
    EXPECT_EQ(stackAudio.defaultConfiguration().mode, AudioSessionMode::voiceChat);
    EXPECT_EQ(system.category(), AudioSessionCategory::playback);
    EXPECT_EQ(system.categoryOptions(), Option::duckOthers);
    EXPECT_EQ(system.mode(), AudioSessionMode::defaultMode);
    EXPECT_TRUE(system.isActive());

    // Without the stack only the system session is put back.
    system.resetForTesting();
    stack->script().hasPeerConnections = false;
    QZRtc::useAudioCategory(AudioSessionCategory::record, AudioSessionMode::measurement, 0);
    EXPECT_EQ(stackAudio.defaultConfiguration().category, AudioSessionCategory::playback);
    QZRtc::restoreAudioToCategory(AudioSessionCategory::playAndRecord, AudioSessionMode::voiceChat, Option::allowBluetooth);
    EXPECT_EQ(system.category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(system.categoryOptions(), Option::allowBluetooth);
    EXPECT_EQ(system.mode(), AudioSessionMode::defaultMode);
    EXPECT_TRUE(system.isActive());
    system.resetForTesting();
}

TEST_F(QZRtcSessionTest, ADeadlineShorterThanTheRequestEndsAHangingPost) {
    FakeTransport::ScriptedReply late{201, FakeStack::answerFor(FakeStack::defaultOfferSdp(false))};
    late.delay = 20;
    http->respond("/ABCD1234/whip", late);
    auto session = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    loop().runUntilIdle();
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].idleTimeout, 30);
    loop().advance(2.9);
    EXPECT_TRUE(events.empty());
    loop().advance(0.2);
    EXPECT_EQ(events, std::vector<std::string>{"fail:timeout"});
    loop().advance(30);
    EXPECT_EQ(posts().size(), 1u) << "the cancelled POST is not retried";
    EXPECT_EQ(events.size(), 1u);
}

// A played answer that never brings a picture (one without a usable candidate connects nowhere)
// fails at the deadline like one that never came, so the screen falls back; a picture in time
// keeps the session, and a publisher is done at its answer.
TEST_F(QZRtcSessionTest, TheDeadlineOfAPlayedPictureHoldsUntilItsFirstFrame) {
    struct Case {
        const char* name;
        bool play;
        double frameAt;  // seconds after the start; 0: none
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"played, no picture", true, 0, {"ready", "fail:timeout"}},
        {"played, picture at 11.9 s", true, 11.9, {"ready", "first_frame"}},
        {"published", false, 0, {"ready"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        http->clear();
        answer(c.play ? "/ABCD1234/whep" : "/ABCD1234/whip", true);
        auto session = c.play ? whepVideo() : QZRtc::qzWhipPublishVideoToURL(kWhip, 12, onReady(), onFail());
        loop().runUntilIdle();
        ASSERT_TRUE(session && session->negotiated());
        if (c.frameAt > 0) {
            loop().advance(c.frameAt);
            stack->lastPeerConnection()->remoteVideoTrack()->deliverFrame(nativeFrame(64, 48));
        }
        loop().advance(12.2 - c.frameAt);
        EXPECT_EQ(events, c.events);
        loop().advance(60);
        EXPECT_EQ(events, c.events) << "nothing more comes";
        if (session) session->stop();
        loop().runUntilIdle();
    }
}

TEST_F(QZRtcSessionTest, TheOfferWaitsForGatheringAtMostASecondAndGoesOutOnce) {
    answer("/ABCD1234/whip", false);
    stack->script().gatheringCompletesAtLocalDescription = false;

    auto timed = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    loop().runUntilIdle();
    EXPECT_TRUE(posts().empty());
    loop().advance(0.59);
    EXPECT_TRUE(posts().empty());
    loop().advance(0.02);
    EXPECT_EQ(posts().size(), 1u);
    stack->lastPeerConnection()->completeGathering();
    loop().runUntilIdle();
    EXPECT_EQ(posts().size(), 1u);

    auto gathered = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    loop().runUntilIdle();
    stack->lastPeerConnection()->completeGathering();
    loop().runUntilIdle();
    EXPECT_EQ(posts().size(), 2u);
    loop().advance(1);
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "ready"}));
}

TEST_F(QZRtcSessionTest, StopDuringThePostCancelsItAndCallsNothing) {
    FakeTransport::ScriptedReply late{201, FakeStack::answerFor(FakeStack::defaultOfferSdp(false))};
    late.delay = 1;
    late.headers["Location"] = "/ABCD1234/whip/s1";
    http->respond("/ABCD1234/whip", late);
    auto session = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    loop().runUntilIdle();
    session->stop();
    loop().advance(5);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_TRUE(deletes().empty());
}

TEST_F(QZRtcSessionTest, ConnectionFailuresEndTheSessionButADropAfterTheAnswerIsTolerated) {
    answer("/ABCD1234/whep", false);
    stack->script().gatheringCompletesAtLocalDescription = false;
    auto early = QZRtc::qzWhepPlayFromURL(kWhep, 12, onReady(), onAudio(), onFail());
    stack->lastPeerConnection()->setConnectionState(rtc::PeerConnectionState::disconnected);
    loop().runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"fail:ice"});

    stack->script().gatheringCompletesAtLocalDescription = true;
    events.clear();
    auto late = QZRtc::qzWhepPlayFromURL(kWhep, 12, onReady(), onAudio(), onFail());
    loop().runUntilIdle();
    auto pc = stack->lastPeerConnection();
    pc->setConnectionState(rtc::PeerConnectionState::disconnected);
    loop().runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    pc->setConnectionState(rtc::PeerConnectionState::failed);
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "fail:ice"}));

    auto probe = QZRtc::startAudioProbe();
    ASSERT_TRUE(probe);
    stack->lastPeerConnection()->setConnectionState(rtc::PeerConnectionState::failed);
    loop().runUntilIdle();
    EXPECT_FALSE(probe->isDead());
    QZRtc::stopAudioProbe(probe);
    EXPECT_TRUE(probe->isDead());
}

TEST_F(QZRtcSessionTest, InboundStatsReportTheFirstPacketsOnce) {
    answer("/ABCD1234/whep", false);
    auto session = QZRtc::qzWhepPlayFromURL(kWhep, 12, onReady(), onAudio(), onFail());
    loop().runUntilIdle();
    auto pc = stack->lastPeerConnection();
    pc->setStats({{"in", "inbound-rtp", {{"packetsReceived", 0.0}}}, {"x", "outbound-rtp", {{"packetsSent", 9.0}}}});
    loop().advance(0.35);
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    int polled = pc->statsRequests();
    EXPECT_EQ(polled, 3);
    pc->setStats({{"in", "inbound-rtp", {{"packetsReceived", 3.0}}}});
    loop().advance(0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "audio"}));
    loop().advance(1);
    EXPECT_EQ(pc->statsRequests(), polled + 1) << "the watch stops after the first packets";
}

TEST_F(QZRtcSessionTest, OutboundStatsKeepTheAudioPacketCount) {
    answer("/ABCD1234/whip", true);
    auto session = QZRtc::qzWhipPublishVideoToURL(kWhip, 8, onReady(), onFail());
    loop().runUntilIdle();
    EXPECT_EQ(session->audioPacketsSent(), -1);
    auto pc = stack->lastPeerConnection();
    pc->setStats({{"v", "outbound-rtp", {{"kind", std::string("video")}, {"packetsSent", 500.0}}},
                  {"a", "outbound-rtp", {{"mediaType", std::string("audio")}, {"packetsSent", 42.0}}}});
    loop().advance(0.5);
    EXPECT_EQ(session->audioPacketsSent(), 42);
    pc->setStats({{"a", "outbound-rtp", {{"kind", std::string("audio")}, {"packetsSent", 0.0}}}});
    loop().advance(0.5);
    EXPECT_EQ(session->audioPacketsSent(), 0);
}

// A publish whose packets stop leaving (its branch or transport stalled for good) fails after 10 s
// of standing still; packets that keep leaving, of any kind, keep it alive.
TEST_F(QZRtcSessionTest, APublishThatStopsSendingFailsWithIce) {
    answer("/ABCD1234/whip", true);
    auto session = QZRtc::qzWhipPublishVideoToURL(kWhip, 8, onReady(), onFail());
    loop().runUntilIdle();
    auto pc = stack->lastPeerConnection();
    const auto sent = [&](double video, double audio) {
        pc->setStats({{"v", "outbound-rtp", {{"kind", std::string("video")}, {"packetsSent", video}}},
                      {"a", "outbound-rtp", {{"kind", std::string("audio")}, {"packetsSent", audio}}}});
    };
    for (double second = 1; second <= 20; ++second) {
        sent(30 * second, 50);  // the sound stands still, the pictures go on
        loop().advance(1);
    }
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    // The last count that grew was read half a second into the last second.
    loop().advance(9);
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    loop().advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "fail:ice"}));
    EXPECT_TRUE(session->isDead());
}

TEST_F(QZRtcSessionTest, LiveSessionsKeepTheStackAudioOnUntilTheLastIsGone) {
    answer("/ABCD1234/whip", false);
    auto& audio = stack->audioSession();
    EXPECT_FALSE(audio.useManualAudio());
    auto first = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    auto second = QZRtc::qzWhipPublishToURL(kWhip, 3, onReady(), onFail());
    loop().runUntilIdle();
    EXPECT_TRUE(audio.useManualAudio());
    EXPECT_TRUE(audio.isAudioEnabled());
    first->stop();
    first->stop();
    EXPECT_TRUE(audio.isAudioEnabled());
    EXPECT_EQ(QZRtcSession::audioHoldCount(), 1);
    second->stop();
    EXPECT_FALSE(audio.isAudioEnabled());
    EXPECT_EQ(QZRtcSession::audioHoldCount(), 0);
}

TEST_F(QZRtcSessionTest, AudioSwitchReachesTheTrackOfTheMode) {
    answer("/ABCD1234/whep", true);
    auto playing = whepVideo();
    playing->setAudioEnabled(false);  // before the track exists: bound later with this value
    loop().runUntilIdle();
    auto remote = stack->lastPeerConnection()->remoteAudioTrack();
    EXPECT_FALSE(remote->isEnabled());
    playing->setAudioEnabled(true);
    EXPECT_TRUE(remote->isEnabled());

    answer("/ABCD1234/whip", true);
    auto publishing = QZRtc::qzWhipPublishVideoToURL(kWhip, 8, onReady(), onFail());
    publishing->setAudioEnabled(false);
    EXPECT_FALSE(publishing->localAudioTrack()->isEnabled());
}

TEST_F(QZRtcSessionTest, PushedFramesReachTheStackOnlyWhilePublishingVideo) {
    answer("/ABCD1234/whip", true);
    auto session = QZRtc::qzWhipPublishVideoToURL(kWhip, 8, onReady(), onFail());
    auto buffer = media::PixelBuffer::create(media::PixelFormat::NV12, 640, 360);
    session->pushPixelBuffer(buffer, 123456789);
    session->pushPixelBuffer(nullptr, 1);
    auto frames = stack->videoSources().back()->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->nativeBuffer(), buffer);
    EXPECT_EQ(frames[0]->timeStampNs(), 123456789);
    EXPECT_EQ(frames[0]->rotation(), 0);
    session->stop();
    session->pushPixelBuffer(buffer, 2);
    EXPECT_EQ(stack->videoSources().back()->frames().size(), 1u);
}

TEST_F(QZRtcSessionTest, BitrateCapsReachTheVideoSender) {
    answer("/ABCD1234/whip", true);
    auto session = QZRtc::qzWhipPublishVideoToURL(kWhip, 8, onReady(), onFail());
    loop().runUntilIdle();
    auto sender = stack->lastPeerConnection()->fakeTransceivers()[1]->fakeSender();
    session->setVideoMaxBitrate(800000, 2.0);
    session->setVideoMaxBitrate(0, 1.0);
    auto set = sender->parametersSet();
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].encodings[0].maxBitrateBps, 800000);
    EXPECT_EQ(set[0].encodings[0].scaleResolutionDownBy, 2.0);
    EXPECT_FALSE(set[1].encodings[0].maxBitrateBps);
    EXPECT_FALSE(set[1].encodings[0].scaleResolutionDownBy);
    EXPECT_TRUE(stack->lastPeerConnection()->fakeTransceivers()[0]->fakeSender()->parametersSet().empty());

    // The report shows what the stack reads back.
    session->pushPixelBuffer(media::PixelBuffer::create(media::PixelFormat::NV12, 1280, 720), 1);
    sender->setReadBack([](const rtc::RtpParameters& set) {
        auto applied = set;
        applied.encodings[0].scaleResolutionDownBy.reset();
        return applied;
    });
    session->setVideoMaxBitrate(500000, 1.5);
    loop().runUntil([&] { return !http->requestsTo("metrics_report.php").empty(); }, 5);
    std::vector<std::string> bodies;
    for (auto& request : http->requestsTo("metrics_report.php")) bodies.push_back(request.body);
    auto has = [&](const std::string& text) {
        return std::any_of(bodies.begin(), bodies.end(), [&](auto& body) { return body.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("cam_whip_quality")) << ::testing::PrintToString(bodies);
    EXPECT_TRUE(has(R"({\"want_scale\":1.50,\"applied_scale\":null,\"applied_bps\":500000,\"capture_w\":1280,\"capture_h\":720})"))
        << ::testing::PrintToString(bodies);
}

// The stack hands a frame to one renderer after the other on its own thread, and the first-frame
// report can run on the main thread before the next renderer has the frame: the view must get each
// frame before the session counts it as received, or a screen that shows its picture at the first
// frame shows an empty view.
TEST_F(QZRtcSessionTest, TheViewHoldsAFrameBeforeTheSessionCountsIt) {
    struct WatchedView : ui::View, media::VideoRenderer {
        std::function<void()> onFrame;
        void setSize(media::Size) override {}
        void renderFrame(const std::shared_ptr<const media::VideoFrame>&) override { onFrame(); }
    };
    answer("/ABCD1234/whep", true);
    auto view = std::make_shared<WatchedView>();
    auto session = whepVideo(view);
    // The width of the session's picture when the view receives each frame (0: none yet).
    std::vector<int> sessionWidthOnArrival;
    view->onFrame = [&] {
        auto picture = session->snapshotImage();
        sessionWidthOnArrival.push_back(picture ? picture->pixelWidth() : 0);
    };
    loop().runUntilIdle();
    auto track = stack->lastPeerConnection()->remoteVideoTrack();
    track->deliverFrame(nativeFrame(320, 240));
    track->deliverFrame(nativeFrame(640, 480));
    EXPECT_EQ(sessionWidthOnArrival, (std::vector<int>{0, 320}));
    ASSERT_TRUE(session->snapshotImage());
    EXPECT_EQ(session->snapshotImage()->pixelWidth(), 640);
}

TEST_F(QZRtcSessionTest, ReceivedFramesFeedTheRelayAndTheFreezeWatch) {
    answer("/ABCD1234/whep", true);
    auto session = whepVideo();
    loop().runUntilIdle();
    EXPECT_EQ(session->lastFrameAgeMs(), INT64_MAX);
    EXPECT_EQ(session->snapshotImage(), nullptr);
    auto track = stack->lastPeerConnection()->remoteVideoTrack();
    track->deliverSize({1280, 720});
    track->deliverSize({1280, 720});
    track->deliverFrame(nativeFrame(1280, 720));
    track->deliverFrame(nativeFrame(1280, 720));
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "size:1280x720", "first_frame"}));
    loop().advance(0.25);
    EXPECT_EQ(session->lastFrameAgeMs(), 250);
    auto image = session->snapshotImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 1280);
    // Decoded frames carry no native buffer: no snapshot.
    track->deliverFrame(std::make_shared<media::VideoFrame>(media::I420Buffer::create(64, 48), 0));
    EXPECT_EQ(session->snapshotImage(), nullptr);
}

// A failure is told by its reason; one without a reason is told as "unknown".
TEST(QZRtcFailReasonTest, AnEmptyReasonIsToldAsUnknown) {
    EXPECT_EQ(QZRtcFailReason::orUnknown(""), "unknown");
    EXPECT_EQ(QZRtcFailReason::orUnknown("ice"), "ice");
}
