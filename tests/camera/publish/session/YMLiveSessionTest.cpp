/*
 * Unit tests of YMLiveSession over the fakes, with a manual clock and run loop that the tests
 * advance themselves. The fixture builds in a fixed order: make() creates the session with
 * factories over `parts`, goLive() starts publishing and brings the first socket to Connected, and
 * makeEncoders() feeds a first picture and sound block, which is what creates the encoders. The
 * tests then drive encoders and sockets by hand and compare what the socket was given, reduced to
 * kind and rebased timestamp, with what the delegate and the notification center received after
 * the loop ran. The bit-rate cases are parameterised, and the watchdog fixture steps the clock in
 * 5 s ticks.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SessionFakes.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "tests/support/ManualClockTest.h"

namespace {

using Sent = std::vector<std::pair<char, uint64_t>>;

// Records every delegate callback in arrival order, so tests can compare whole sequences.
class SessionEvents : public YMLiveSessionDelegate {
public:
    void liveStateDidChange(YMLiveSession*, uint64_t state) override { states.push_back(state); }
    void debugInfo(YMLiveSession*, const std::shared_ptr<YMLiveDebug>& info) override { debugInfos.push_back(info); }
    void errorCode(YMLiveSession*, uint64_t code) override { errors.push_back(code); }
    std::vector<uint64_t> states;
    std::vector<std::shared_ptr<YMLiveDebug>> debugInfos;
    std::vector<uint64_t> errors;
};

// The default bit rate of 600000 sits between the default minimum of 500000 and maximum of 720000;
// the bit-rate cases change only the two limits.
std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration(uint64_t maxBitRate = 720000, uint64_t minBitRate = 500000) {
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(30);
    video->setVideoBitRate(600000);
    video->setVideoMaxBitRate(maxBitRate);
    video->setVideoMinBitRate(minBitRate);
    video->setVideoSize({360, 640});
    return video;
}

std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration() {
    auto audio = std::make_shared<YMLiveAudioConfiguration>();
    audio->setNumberOfChannels(2);
    audio->setAudioSampleRate(44100);
    audio->setAudioBitrate(128000);
    return audio;
}

// No port is set; the URL ends with the stream code.
std::shared_ptr<YMLiveStreamInfo> streamInfo(const std::string& code = "ABCD1234") {
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->streamId = code;
    info->url = "rtmp://stream.zorvik.localhost/live/" + code;
    return info;
}

// One pushed sound block: 4096 zero bytes.
const std::vector<uint8_t> kPcm(4096, 0);

class LiveSessionTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        for (const char* name : {LiveSessionNotification::kFirstVideoFrame, LiveSessionNotification::kFirstAudioFrame,
                                 LiveSessionNotification::kEncoderWatchdog}) {
            // Every notification of the three names is checked for the main thread and for the
            // session as its sender, then kept in order with its userInfo.
            base::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, nullptr, [this](const base::Notification& n) {
                    EXPECT_TRUE(base::RunLoop::isMainThread());
                    EXPECT_EQ(n.object, session.get());
                    notifications.emplace_back(n.name, n.userInfo);
                });
        }
    }

    // The observer goes before the session, so nothing the session posts while being torn down
    // reaches a half-destroyed fixture.
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        session.reset();
        ManualClockTest::TearDown();
    }

    void make(int64_t captureType, std::shared_ptr<YMLiveVideoConfiguration> video = videoConfiguration()) {
        audio = audioConfiguration();
        session = YMLiveSession::create(audio, video, captureType, parts.factories());
        session->setDelegate(events);
    }

    // The latest part of a kind; a missing one fails the test without crashing it.
    template <class Part>
    static Part& latest(std::vector<std::shared_ptr<Part>>& made, const char* kind) {
        // A missing part is recorded as a failure, and a default one is added so the returned
        // reference stays valid and the test goes on.
        if (made.empty()) {
            ADD_FAILURE() << "the session made no " << kind;
            made.push_back(std::make_shared<Part>());
        }
        return *made.back();
    }

    FakeSocket& socket() { return latest(parts.sockets, "socket"); }

    // Starts publishing and lets the socket report that it is connected.
    void goLive(std::shared_ptr<YMLiveStreamInfo> info = streamInfo()) {
        session->startLive(std::move(info));
        // Connecting (1) then Connected (2); the loop then runs so the delegate has both states
        // before the test continues.
        socket().report(YMLiveStateConnecting);
        socket().report(YMLiveStateConnected);
        loop().runUntilIdle();
    }

    // While live: the encoders are made by the first picture and sound they are given.
    void makeEncoders() {
        // With a camera capture the picture must arrive through the capture's delegate; otherwise
        // it is pushed in directly.
        if (session->captureType() & YMLiveCaptureVideo) {
            latest(parts.videoCaptures, "camera capture").deliver();
        } else {
            session->pushVideo(media::PixelBuffer::create(media::PixelFormat::BGRA, 16, 16), base::Clock::mediaMillis());
        }
        session->pushAudio(kPcm, base::Clock::mediaMillis());
    }

    FakeVideoEncoder& videoEncoder() { return latest(parts.videoEncoders, "video encoder"); }
    FakeAudioEncoder& audioEncoder() { return latest(parts.audioEncoders, "audio encoder"); }

    size_t countOf(const std::string& name) const {
        size_t n = 0;
        for (auto& [posted, info] : notifications) n += posted == name;
        return n;
    }

    std::vector<std::string> watchdogEvents() const {
        std::vector<std::string> events;
        for (auto& [posted, info] : notifications) {
            // Only watchdog notifications count, in posting order, by the "event" entry of their
            // userInfo.
            if (posted == LiveSessionNotification::kEncoderWatchdog) events.push_back(info["event"]);
        }
        return events;
    }

    SessionParts parts;
    std::shared_ptr<YMLiveAudioConfiguration> audio;
    std::shared_ptr<SessionEvents> events = std::make_shared<SessionEvents>();
    std::shared_ptr<YMLiveSession> session;
    std::vector<std::pair<std::string, nlohmann::json>> notifications;
};

TEST_F(LiveSessionTest, ACaptureOrInputNeedsItsConfiguration) {
    struct Case {
        int64_t type;
        bool audio;
        bool video;
        const char* error;  // null: builds
    } cases[] = {
        {YMLiveCaptureAudio, true, false, nullptr},
        {YMLiveInputAudio | YMLiveInputVideo, true, true, nullptr},
        {YMLiveCaptureVideo, true, false, "YMLiveSession init error: videoConfiguration is nil "},
        {YMLiveInputVideo, true, false, "YMLiveSession init error: videoConfiguration is nil "},
        {YMLiveCaptureAudio, false, true, "YMLiveSession init error: audioConfiguration is nil "},
        {YMLiveInputAudio, false, true, "YMLiveSession init error: audioConfiguration is nil "},
    };
    // Each case either builds or must throw invalid_argument with the exact message, trailing
    // space included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto build = [&] {
            return YMLiveSession::create(c.audio ? audioConfiguration() : nullptr,
                                         c.video ? videoConfiguration() : nullptr, c.type, parts.factories());
        };
        if (!c.error) {
            EXPECT_NE(build(), nullptr);
            continue;
        }
        try {
            build();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // Creation alone makes no socket and no encoder.
    EXPECT_TRUE(parts.sockets.empty() && parts.videoEncoders.empty());  // nothing is made yet
}

TEST_F(LiveSessionTest, TheStreamOpensWithAKeyPictureAfterTheFirstSoundAndIsRebased) {
    make(YMLiveInputAudio | YMLiveInputVideo);
    goLive();
    uint64_t pushedAt = base::Clock::mediaMillis();
    makeEncoders();
    EXPECT_EQ(videoEncoder().timestamps, (std::vector<uint64_t>{pushedAt}));
    EXPECT_EQ(audioEncoder().timestamps, (std::vector<uint64_t>{pushedAt}));

    // The gate opens only at a key picture that follows sound: the key at 1000 comes first and the
    // non-key at 1033 cannot open it.
    videoEncoder().emit(1000, true);   // a key picture before any sound does not open the gate
    audioEncoder().emit(1010);         // sound, but no key picture after it yet
    videoEncoder().emit(1033, false);
    videoEncoder().emit(1066, true);   // opens the stream: the base
    audioEncoder().emit(1050);         // captured before the base: not part of the stream
    audioEncoder().emit(1060);
    audioEncoder().emit(1090);
    videoEncoder().emit(1099, false);
    // Base 1066: the key becomes 0, sound at 1090 becomes 24 and the picture at 1099 becomes 33;
    // sound at 1050 and 1060 is older than the base and is dropped.
    EXPECT_EQ(socket().sent(), (Sent{{'v', 0}, {'a', 24}, {'p', 33}}));

    loop().runUntilIdle();
    EXPECT_EQ(countOf(LiveSessionNotification::kFirstAudioFrame), 1u);
}

// A loaded machine hands the camera's pictures over late and in bursts: each is stamped with
// the time it was taken, not the time it arrived.
TEST_F(LiveSessionTest, PicturesAreStampedWithTheirCaptureTimeHoweverLateTheyArrive) {
    make(YMLiveCaptureVideo | YMLiveInputAudio);
    session->setRunning(true);
    goLive();
    const uint64_t takenAt = base::Clock::mediaMillis();
    // The clock moves 1 s on, so arrival times differ from the capture times the pictures carry.
    loop().runFor(1.0);
    for (uint64_t picture = 0; picture < 3; ++picture) {
        latest(parts.videoCaptures, "camera capture").deliver(takenAt + picture * 33);
    }
    // A stamp not later than the previous picture's is dropped before encoding.
    latest(parts.videoCaptures, "camera capture").deliver(takenAt + 66);  // would repeat a time: left out
    EXPECT_EQ(videoEncoder().timestamps, (std::vector<uint64_t>{takenAt, takenAt + 33, takenAt + 66}));
}

// So are the pictures and sound an owner pushes: a late hand-over never moves a stamp back.
TEST_F(LiveSessionTest, PushedPicturesAndSoundKeepTheOwnersCaptureTimes) {
    make(YMLiveInputAudio | YMLiveInputVideo);
    goLive();
    const uint64_t takenAt = base::Clock::mediaMillis();
    loop().runFor(1.0);
    session->pushAudio(kPcm, takenAt);
    session->pushVideo(media::PixelBuffer::create(media::PixelFormat::BGRA, 16, 16), takenAt + 10);
    session->pushAudio(kPcm, takenAt + 23);
    EXPECT_EQ(audioEncoder().timestamps, (std::vector<uint64_t>{takenAt, takenAt + 23}));
    EXPECT_EQ(videoEncoder().timestamps, (std::vector<uint64_t>{takenAt + 10}));
}

TEST_F(LiveSessionTest, AReconnectKeepsTheBaseAndANewStartTakesANewOne) {
    make(YMLiveInputAudio | YMLiveInputVideo);
    goLive();
    makeEncoders();
    audioEncoder().emit(1000);
    // Sound at 1000 comes before the key at 1010, so it is dropped; sound at 2000 after the
    // reconnect is sent as 2000 - 1010 = 990.
    videoEncoder().emit(1010, true);
    socket().report(YMLiveStateReconnecting);
    socket().report(YMLiveStateConnected);
    audioEncoder().emit(2000);  // the gate stays open, the base stays
    EXPECT_EQ(socket().sent(), (Sent{{'v', 0}, {'a', 990}}));

    session->stopLive();
    goLive(streamInfo());
    audioEncoder().emit(3000);  // a new connection opens the gate anew
    videoEncoder().emit(3010, true);
    EXPECT_EQ(parts.sockets.size(), 2u);
    EXPECT_EQ(socket().sent(), (Sent{{'v', 0}}));
    // 1, 2, then 5 and 2 from the reconnect, then 1, 2 for the new start; no 3 appears because the
    // fake socket was never told to report Stopped.
    EXPECT_EQ(events->states, (std::vector<uint64_t>{1, 2, 5, 2, 1, 2}));
}

TEST_F(LiveSessionTest, ALateReportOfADroppedSocketIsIgnoredOnlyWhileANewerSocketIsCurrent) {
    make(YMLiveInputAudio | YMLiveInputVideo);
    goLive();
    FakeSocket& first = socket();
    session->stopLive();
    EXPECT_EQ(first.stops, 1);
    // With no socket current, the dropped socket's Stopped still takes the session to state 3.
    first.report(YMLiveStateStopped);  // no socket now: the stop still counts
    loop().runUntilIdle();
    EXPECT_EQ(session->state(), YMLiveStateStopped);

    goLive();
    // Now a newer socket is current, so this report is ignored and the state stays Connected.
    first.report(YMLiveStateStopped);  // late, after the new socket's 2
    loop().runUntilIdle();
    EXPECT_EQ(session->state(), YMLiveStateConnected);
    EXPECT_EQ(events->states, (std::vector<uint64_t>{1, 2, 3, 1, 2}));

    makeEncoders();  // still publishing
    audioEncoder().emit(100);
    videoEncoder().emit(110, true);
    EXPECT_EQ(socket().sent(), (Sent{{'v', 0}}));
    // Frames go only to the current socket.
    EXPECT_TRUE(first.frames.empty());
}

TEST_F(LiveSessionTest, ErrorsAndStatisticsReachTheDelegateOnTheMainQueue) {
    make(YMLiveInputAudio | YMLiveInputVideo);
    session->setShowDebugInfo(true);
    goLive();
    socket().reportError(205);
    auto info = std::make_shared<YMLiveDebug>();
    socket().reportDebug(info);
    // The error reaches the delegate only once the loop runs, while debugInfo() already returns
    // the new statistics.
    EXPECT_TRUE(events->errors.empty());
    EXPECT_EQ(session->debugInfo(), info);
    loop().runUntilIdle();
    EXPECT_EQ(events->errors, (std::vector<uint64_t>{205}));
    EXPECT_EQ(events->debugInfos, (std::vector<std::shared_ptr<YMLiveDebug>>{info}));

    // With debug info off, statistics no longer reach the delegate.
    session->setShowDebugInfo(false);
    socket().reportDebug(std::make_shared<YMLiveDebug>());
    loop().runUntilIdle();
    EXPECT_EQ(events->debugInfos.size(), 1u);
}

TEST_F(LiveSessionTest, ATalkBackSessionSendsEverySoundAndAnnouncesItOncePerStart) {
    // Built without make(): no video configuration and no delegate, so only the notifications are
    // checked.
    session = YMLiveSession::create(audioConfiguration(), nullptr, YMLiveInputAudio, parts.factories());
    goLive();
    session->pushAudio(kPcm, base::Clock::mediaMillis());
    audioEncoder().emit(500);
    audioEncoder().emit(523);
    // With no pictures there is no key-picture gate: every sound frame is sent, rebased to the
    // first one, so 500 and 523 become 0 and 23.
    EXPECT_EQ(socket().sent(), (Sent{{'a', 0}, {'a', 23}}));
    session->setAdaptiveBitrate(true);
    // Adaptive bit rate with a buffer report makes no video encoder.
    socket().reportBuffer(1);  // no video: nothing to adapt
    EXPECT_TRUE(parts.videoEncoders.empty());
    loop().runUntilIdle();
    EXPECT_EQ(countOf(LiveSessionNotification::kFirstAudioFrame), 1u);

    session->stopLive();
    goLive();
    audioEncoder().emit(900);
    loop().runUntilIdle();
    // The first-sound notification comes again after the new start.
    EXPECT_EQ(countOf(LiveSessionNotification::kFirstAudioFrame), 2u);
}

TEST_F(LiveSessionTest, StartWithoutStreamInfoDoesNothingAndStopWithoutSocketDoesNoHarm) {
    make(YMLiveInputAudio | YMLiveInputVideo);
    // A null stream info makes no socket, and stopLive() with no socket is harmless.
    session->startLive(nullptr);
    EXPECT_TRUE(parts.sockets.empty());
    session->stopLive();
    auto info = streamInfo();
    session->startLive(info);
    ASSERT_EQ(parts.sockets.size(), 1u);
    EXPECT_EQ(socket().starts, 1);
    // The socket's metadata reads the session's configurations from the stream info.
    EXPECT_EQ(session->streamInfo(), info);
    EXPECT_EQ(info->audioConfiguration, audio);
    EXPECT_NE(info->videoConfiguration, nullptr);
}

TEST_F(LiveSessionTest, TheFirstPictureIsAnnouncedOncePerSession) {
    make(YMLiveCaptureVideo | YMLiveInputAudio);
    session->setRunning(true);
    ASSERT_EQ(parts.videoCaptures.size(), 1u);
    EXPECT_TRUE(parts.videoCaptures[0]->isRunning);
    // The first picture is announced even before publishing, and no encoder is made for it.
    parts.videoCaptures[0]->deliver();  // not publishing yet: announced all the same
    parts.videoCaptures[0]->deliver();
    loop().runUntilIdle();
    EXPECT_EQ(countOf(LiveSessionNotification::kFirstVideoFrame), 1u);
    EXPECT_TRUE(parts.videoEncoders.empty());

    goLive();
    session->stopLive();
    goLive();
    parts.videoCaptures[0]->deliver();
    loop().runUntilIdle();
    // Still one after stopping and starting again: the announcement is made once per session, not
    // per start.
    EXPECT_EQ(countOf(LiveSessionNotification::kFirstVideoFrame), 1u);
}

struct BitRateCase {
    const char* name;
    bool adaptive;
    uint64_t maxBitRate;  // refused (stays 0) unless above the configuration's 600000
    uint64_t minBitRate;
    int64_t rate;
    uint64_t bufferState;
    int64_t expected;
};

void PrintTo(const BitRateCase& c, std::ostream* os) { *os << c.name; }

class LiveSessionBitRateTest : public LiveSessionTest, public testing::WithParamInterface<BitRateCase> {};

TEST_P(LiveSessionBitRateTest, BufferPressureStepsTheVideoBitRate) {
    const BitRateCase& c = GetParam();
    // Set before make() so the encoder starts at the case's rate.
    parts.initialBitRate = c.rate;
    make(YMLiveInputAudio | YMLiveInputVideo, videoConfiguration(c.maxBitRate, c.minBitRate));
    session->setAdaptiveBitrate(c.adaptive);
    goLive();
    // The pushed picture makes the video encoder, so the buffer report has a rate to change.
    session->pushVideo(media::PixelBuffer::create(media::PixelFormat::BGRA, 16, 16), base::Clock::mediaMillis());
    socket().reportBuffer(c.bufferState);
    EXPECT_EQ(videoEncoder().bitRate, c.expected);
}

// State 2 (empty) raises by 50000 while the rate is below the maximum: 600000 to 650000, and
// 700000 to 750000 past 720000. State 1 lowers by 100000 while the rate is above the minimum:
// 550000 to 450000. Steps to 0 (from 100000) or below it (from 60000 to -40000) are skipped. With
// max 600000 refused, there is no raise.
INSTANTIATE_TEST_SUITE_P(
    Steps, LiveSessionBitRateTest,
    testing::Values(BitRateCase{"OffByDefault", false, 720000, 500000, 600000, 1, 600000},
                    BitRateCase{"EmptyRaisesBelowTheMaximum", true, 720000, 500000, 600000, 2, 650000},
                    BitRateCase{"RaiseIsNotClamped", true, 720000, 500000, 700000, 2, 750000},
                    BitRateCase{"NoMaximumNoRaise", true, 600000, 500000, 600000, 2, 600000},
                    BitRateCase{"GrowingLowersAboveTheMinimum", true, 720000, 500000, 550000, 1, 450000},
                    BitRateCase{"NoLoweringAtTheMinimum", true, 720000, 500000, 500000, 1, 500000},
                    BitRateCase{"AStepToZeroIsSkipped", true, 720000, 0, 100000, 1, 100000},
                    BitRateCase{"AStepBelowZeroIsSkipped", true, 720000, 0, 60000, 1, 60000}),
    [](const testing::TestParamInfo<BitRateCase>& info) { return std::string(info.param.name); });

// The watchdog on a camera session: pictures from a capture, sound pushed.
class LiveSessionWatchdogTest : public LiveSessionTest {
protected:
    // Builds a live camera session with both encoders made before the first tick.
    void SetUp() override {
        LiveSessionTest::SetUp();
        make(YMLiveCaptureVideo | YMLiveInputAudio);
        session->setRunning(true);
        goLive();
        makeEncoders();
        // One healthy period, so that the counters the first tick compares against are settled.
        tick(true, true, true);
    }

    FakeVideoCapture& capture() { return latest(parts.videoCaptures, "camera capture"); }

    // One watchdog period with sound encoded, pictures captured and pictures encoded as asked.
    void tick(bool sound, bool pictures, bool encodedPictures) {
        // Emits at most one frame of each kind, stamped now, then advances 5 s, one watchdog
        // period.
        if (sound) audioEncoder().emit(base::Clock::mediaMillis());
        if (pictures) capture().deliver();
        if (encodedPictures && !parts.videoEncoders.empty()) videoEncoder().emit(base::Clock::mediaMillis(), true);
        loop().advance(5.0);
    }

    // The ticks (1-based) after which a stall event was posted, over `ticks` stalled periods.
    std::vector<int> stallTicks(int ticks, bool captureAlive) {
        // Sound is always encoded and pictures never are; `captureAlive` decides whether the
        // camera still delivers.
        std::vector<int> fixes;
        for (int i = 1; i <= ticks; ++i) {
            size_t before = watchdogEvents().size();
            tick(true, captureAlive, false);
            if (watchdogEvents().size() > before) fixes.push_back(i);
        }
        return fixes;
    }

    nlohmann::json lastPayload() const {
        for (auto it = notifications.rbegin(); it != notifications.rend(); ++it) {
            if (it->first == LiveSessionNotification::kEncoderWatchdog) {
                // The payload is a JSON text inside userInfo, so it is parsed into an object.
                return nlohmann::json::parse(it->second["payload"].get<std::string>());
            }
        }
        return nullptr;
    }
};

TEST_F(LiveSessionWatchdogTest, ADeadCameraIsRestartedAtTheSecondStalledTickAndNotAgainWithin20Seconds) {
    // Restart at tick 2 (10 s stalled); the next is held off 20 s, so it comes at tick 6. Then cap
    // 2 counts the setup's two deliveries, venc 1 the setup's key picture and aenc 7 the setup
    // tick's sound plus six more.
    EXPECT_EQ(stallTicks(6, false), (std::vector<int>{2, 6}));
    EXPECT_EQ(watchdogEvents(), (std::vector<std::string>{"capture_stall", "capture_stall"}));
    nlohmann::json payload = lastPayload();
    EXPECT_EQ(payload["capture_alive"], false);
    EXPECT_EQ(payload["stalled_sec"], 20);  // four stalled ticks by the time the pause was over
    EXPECT_EQ(payload["attempt"], 2);       // the fix's own count, not the capture's entry
    EXPECT_EQ(payload["position"], "back");
    EXPECT_EQ(payload["cap"], 2);           // the counters replace the capture's entries
    EXPECT_EQ(payload["venc"], 1);
    EXPECT_EQ(payload["aenc"], 7);
}

TEST_F(LiveSessionWatchdogTest, ALiveCameraWithAStalledEncoderIsFixedAtTheFifthTickAndNotAgainWithin60Seconds) {
    // First fix at tick 5 (25 s stalled); twelve more 5 s ticks make the 60 s hold-off, so the
    // next comes at tick 17.
    EXPECT_EQ(stallTicks(17, true), (std::vector<int>{5, 17}));
    EXPECT_EQ(watchdogEvents(), (std::vector<std::string>{"encoder_stall", "encoder_stall"}));
    EXPECT_EQ(lastPayload()["capture_alive"], true);
}

TEST_F(LiveSessionWatchdogTest, AFixStopsTheCameraDropsTheEncoderAndRestartsTheCamera) {
    ASSERT_EQ(stallTicks(2, false), (std::vector<int>{2}));
    EXPECT_EQ(lastPayload()["stalled_sec"], 10);
    EXPECT_EQ(lastPayload()["attempt"], 1);
    // The fix stopped the camera; 0.3 s later the encoder is gone and the camera runs again.
    auto oldEncoder = parts.videoEncoders.back();
    // The fix set the camera to not running; the encoder is still attached until the 0.3 s delay
    // has passed.
    EXPECT_EQ(capture().runningChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(oldEncoder->delegate.expired());
    loop().advance(0.3);
    EXPECT_EQ(capture().runningChanges, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(oldEncoder->delegate.expired());

    capture().deliver();  // the next picture makes a fresh encoder
    EXPECT_EQ(parts.videoEncoders.size(), 2u);
    tick(true, true, true);
    // A healthy tick after the fix posts capture_recovered, which carries the same attempt number.
    EXPECT_EQ(watchdogEvents(), (std::vector<std::string>{"capture_stall", "capture_recovered"}));
    EXPECT_EQ(lastPayload()["attempt"], 1);
}

TEST_F(LiveSessionWatchdogTest, TheStallCountStartsOverInTheBackgroundOrWithoutSound) {
    auto& app = ui::Application::shared();
    // Three stalled ticks, then the background resets the count; three more, then a tick without
    // sound resets it again, so five further stalled ticks are needed.
    for (int i = 0; i < 3; ++i) tick(true, true, false);
    app.enterBackground();
    tick(true, true, false);
    app.enterForeground();
    app.becomeActive();
    for (int i = 0; i < 3; ++i) tick(true, true, false);
    tick(false, true, false);  // no sound
    EXPECT_EQ(stallTicks(5, true), (std::vector<int>{5}));  // five stalled ticks in a row again
}

TEST_F(LiveSessionWatchdogTest, StopsWithThePublishing) {
    session->stopLive();
    // After stopLive, ten stalled ticks with a dead camera post nothing.
    EXPECT_TRUE(stallTicks(10, false).empty());
}

}  // namespace
