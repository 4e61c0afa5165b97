// The audio capture on the manual clock: level ticks fire only in advance(). Slices still come
// from the microphone unit's real-time thread, so waits for them are real and bounded, and
// "no more slices" is checked over the slices of a reference unit rather than a span of time.
#include <gtest/gtest.h>

#include <optional>

#include "AudioCaptureFixture.h"
#include "camera/detect/CaptureKeys.h"
#include "camera/detect/DetectionNotifications.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/net/FakeTransport.h"
#include "platform/net/Transport.h"
#include "tests/support/ManualClockTest.h"

namespace {

using net::FakeTransport;

// Every alert URL the capture builds starts from this base, which SetUp installs; the fake
// transport answers, so nothing leaves the machine.
constexpr const char* kApiBase = "http://zorvik.localhost:9/api";
// Matches the level tick's 0.2 s period, so each tick() moves the manual clock through exactly one
// level check and sizes its microphone burst to cover it.
constexpr double kTick = 0.2;

// Adds a fake transport that records alert requests, and an observer that records each
// start-auto-recording notice the capture posts.
class AudioCaptureTest : public AudioCaptureFixture<ManualClockTest> {
protected:
    void SetUp() override {
        AudioCaptureFixture::SetUp();
        base::Config::shared().set(base::ConfigKey::kApiBase, kApiBase);
        // Alert requests made by the capture reach fake_ instead of the network, where alerts()
        // counts them.
        net::Transport::setDefault(fake_);
        // Notes each start-auto-recording notice with the alert count at that moment; alertsBefore
        // is what lets a test tell whether the notice came before or after the alert request.
        base::NotificationCenter::defaultCenter().addObserver(
            this, DetectionNotification::kStartAutoRecording, nullptr, nullptr,
            [this](const base::Notification& notice) {
                recordingRequests_.push_back({notice.object, fake_->requestsTo("send_push.php").size()});
            });
    }

    void TearDown() override {
        // The observer's callback reads this fixture's members, so it is removed before the base
        // tears down and releases the capture.
        base::NotificationCenter::defaultCenter().removeObserver(this);
        AudioCaptureFixture::TearDown();
    }

    // One level tick hearing a loud burst at this level, or the quiet microphone.
    void tick(std::optional<double> loudDecibels = std::nullopt) {
        // A burst lasting one tick at the amplitude for the given level; with no level the
        // microphone stays quiet for this tick.
        if (loudDecibels) media::Microphone::shared().burst(kTick, media::amplitudeForDecibels(*loudDecibels));
        // On the manual clock the level timer fires only here, once per call.
        loop().advance(kTick);
    }

    // Counts every request the fake transport saw, including failed ones.
    size_t alerts() const { return fake_->requestsTo("send_push.php").size(); }

    // Writes the three keys the level tick reads; the table below shows their effect: detection
    // off only logs, a recording under way suppresses both alert and notice, and recordOnSound
    // adds the start-auto-recording notice.
    void setDetection(bool soundDetection, bool recordingUnderWay, bool recordOnSound) {
        defaults().setBool(soundDetection, CaptureKey::kAudioMotionEnabled);
        defaults().setBool(recordingUnderWay, DefaultsKey::kAlreadyVideoRecordStarted);
        defaults().setBool(recordOnSound, CaptureKey::kAutoAudioDetectorRecord);
    }

    // The notice's object (the capture itself in the tests) and how many alert requests had been
    // made when it arrived.
    struct RecordingRequest {
        const void* object;
        size_t alertsBefore;
    };

    std::shared_ptr<FakeTransport> fake_ = FakeTransport::create();
    std::vector<RecordingRequest> recordingRequests_;
};

// Each step sets the keys, runs one tick and checks cumulative alerts and recordings plus
// soundCount, which is 1 while a loud spell lasts and drops to 0 on a quiet tick; an alert goes
// out only on a spell's first loud tick while detection is on and nothing is recording.
TEST_F(AudioCaptureTest, LevelTicksAlertOncePerLoudSpell) {
    struct Step {
        const char* what;
        std::optional<double> loud;
        bool detection, recordingUnderWay, recordOnSound;
        size_t alerts, recordings;
        int32_t soundCount;
    };
    // Boundary: -20.5 dB counts as quiet and -20.4 dB as loud. The detection-off and
    // recording-under-way steps leave soundCount at 0, so the following step is treated as a new
    // spell and alerts, making the third alert.
    const std::vector<Step> steps = {
        {"quiet", std::nullopt, true, false, false, 0, 0, 0},
        {"loud: alert", -6, true, false, false, 1, 0, 1},
        {"still loud: the same spell", -6, true, false, false, 1, 0, 1},
        {"exactly -20.5 dB is quiet", -20.5, true, false, false, 1, 0, 0},
        {"just above: a new spell", -20.4, true, false, false, 2, 0, 1},
        {"quiet", std::nullopt, true, false, false, 2, 0, 0},
        {"detection off: only logged", -6, false, false, true, 2, 0, 0},
        {"a recording under way: nothing", -6, true, true, true, 2, 0, 0},
        {"the recording ended within the spell", -6, true, false, true, 3, 1, 1},
        {"still loud", -6, true, false, true, 3, 1, 1},
    };
    auto capture = makeCapture();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        setDetection(step.detection, step.recordingUnderWay, step.recordOnSound);
        tick(step.loud);
        EXPECT_EQ(alerts(), step.alerts);
        EXPECT_EQ(recordingRequests_.size(), step.recordings);
        EXPECT_EQ(capture->soundCount(), step.soundCount);
    }
    // Seven steps are above the threshold (the four -6 dB steps with detection on and no recording
    // excluded none), so every loud tick logs, even when no alert is sent.
    EXPECT_EQ(timesLogged("SOUND!!!!"), 7u);
}

// The notice was observed while the fake transport still had zero alert requests, proving its
// order.
TEST_F(AudioCaptureTest, StartAutoRecordingIsPostedBeforeTheAlertRequest) {
    auto capture = makeCapture();
    setDetection(true, false, true);
    tick(-6);

    ASSERT_EQ(recordingRequests_.size(), 1u);
    EXPECT_EQ(recordingRequests_[0].object, capture.get());
    EXPECT_EQ(recordingRequests_[0].alertsBefore, 0u);
    const auto requests = fake_->requestsTo("send_push.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // translationID carries the phone code the fixture stored in the defaults; message is 2.
    EXPECT_EQ(requests[0].url, std::string(kApiBase) + "/send_push.php?translationID=ABCD2345&message=2");
}

// The alert fails at the transport, yet the second loud tick belongs to the same spell and sends
// nothing more.
TEST_F(AudioCaptureTest, AFailedAlertStillCountsTheSpellAsAlerted) {
    fake_->respond("send_push.php", {.error = net::HttpError::transport("Could not connect to the server.")});
    auto capture = makeCapture();
    setDetection(true, false, false);
    tick(-6);
    // Lets the failed response be delivered before the next tick.
    loop().runUntilIdle();
    tick(-6);
    EXPECT_EQ(alerts(), 1u);
    EXPECT_EQ(capture->soundCount(), 1);
}

// The mute key reaches the stream within one tick, also when no level recorder could be made.
TEST_F(AudioCaptureTest, TheStreamMuteFollowsTheKeyWithinOneTick) {
    // Runs once with a granted permission and once refused; resetting the session first lets the
    // new permission answer take effect for this capture.
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "recorder" : "no recorder");
        media::AudioSession::shared().resetForTesting();
        media::AudioSession::shared().setRecordPermissionAnswer(granted);
        auto capture = makeCapture();
        EXPECT_EQ(capture->recorder() != nullptr, granted);
        defaults().setBool(true, DefaultsKey::kIsStreamMuted);
        // Writing the key alone changes nothing; only a tick reads it.
        EXPECT_FALSE(capture->muted());
        tick();
        EXPECT_TRUE(capture->muted());
        defaults().setBool(false, DefaultsKey::kIsStreamMuted);
        tick();
        EXPECT_FALSE(capture->muted());
    }
}

// burst(1000) keeps the microphone loud for the whole test, so any unmuted slice has nonzero
// bytes.
TEST_F(AudioCaptureTest, MutedSlicesAreZeroed) {
    auto capture = makeCapture();
    media::Microphone::shared().burst(1000);
    capture->setRunning(true);
    ASSERT_TRUE(waitForSlices(1));
    // Slices in progress while the mute changes may go either way; the second one after cannot.
    size_t next = sink_->count() + 2;
    ASSERT_TRUE(waitForSlices(next + 1));
    EXPECT_FALSE(sink_->silent(next));

    defaults().setBool(true, DefaultsKey::kIsStreamMuted);
    tick();
    next = sink_->count() + 2;
    ASSERT_TRUE(waitForSlices(next + 1));
    EXPECT_TRUE(sink_->silent(next));

    // Takes effect without a tick; the key is still true, so the check must land before the next
    // tick.
    capture->setMuted(false);  // the session's own switch, until the next tick
    next = sink_->count() + 2;
    ASSERT_TRUE(waitForSlices(next + 1));
    EXPECT_FALSE(sink_->silent(next));
}

// makeCapture(false) waits only for the permission answer; three loud ticks with detection,
// recording and mute keys all on still yield no recorder, timer, mute, alert or notice.
TEST_F(AudioCaptureTest, WithoutLevelDetectionNothingIsMeteredAndTheMuteKeyIsNotRead) {
    auto capture = makeCapture(false);
    EXPECT_TRUE(logged("granted"));
    setDetection(true, false, true);
    defaults().setBool(true, DefaultsKey::kIsStreamMuted);
    for (int ticks = 0; ticks < 3; ++ticks) tick(-6);
    EXPECT_EQ(capture->recorder(), nullptr);
    EXPECT_EQ(capture->levelTimer(), nullptr);
    EXPECT_FALSE(capture->muted());
    EXPECT_EQ(alerts(), 0u);
    EXPECT_TRUE(recordingRequests_.empty());
}

// makeCapture returns as soon as "denied" is logged.
TEST_F(AudioCaptureTest, RefusedPermissionGivesNoRecorderAndNoAlertButTheUnitRuns) {
    media::AudioSession::shared().setRecordPermissionAnswer(false);
    auto capture = makeCapture();
    EXPECT_TRUE(logged("denied"));
    setDetection(true, false, true);
    for (int ticks = 0; ticks < 3; ++ticks) tick(-6);
    EXPECT_EQ(capture->recorder(), nullptr);
    EXPECT_EQ(alerts(), 0u);
    EXPECT_TRUE(recordingRequests_.empty());
    EXPECT_FALSE(logged("SOUND!!!!"));

    // The unit still starts and delivers slices despite the refusal.
    capture->setRunning(true);
    ASSERT_TRUE(waitForSlices(2));
    EXPECT_TRUE(sink_->silent(1)) << "a refused microphone delivers silence";
}

// The reference unit is built before the capture starts, while the microphone is present.
TEST_F(AudioCaptureTest, RepeatedRunningValuesDoNothing) {
    ReferenceUnit reference;
    auto capture = makeCapture();
    // Put into another category first, so the check below shows that starting switches it back.
    media::AudioSession::shared().setCategory(media::AudioSessionCategory::playback, 0);
    capture->setRunning(true);
    // A second start with the same value must not log another startRunning.
    capture->setRunning(true);
    ASSERT_TRUE(waitForSlices(1));
    EXPECT_TRUE(capture->isRunning());
    EXPECT_EQ(timesLogged("MicrophoneSource: startRunning"), 1u);
    // Starting puts the session back into the recording category.
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playAndRecord);
    EXPECT_EQ(media::AudioSession::shared().categoryOptions(), 25u);

    capture->setRunning(false);
    capture->setRunning(false);
    EXPECT_FALSE(capture->isRunning());
    EXPECT_FALSE(capture->running());
    EXPECT_EQ(timesLogged("MicrophoneSource: stopRunning"), 1u);
    const size_t slicesAtStop = sink_->count();
    // Four reference slices pass with no new capture slice, so no slice arrives after
    // setRunning(false) returns.
    ASSERT_TRUE(reference.letSlicesPass(4));
    EXPECT_EQ(sink_->count(), slicesAtStop) << "stopping waits for the unit";
}

TEST_F(AudioCaptureTest, SlicesReachTheDelegateOnTheRenderThread) {
    struct Case {
        uint64_t quality;
        uint64_t channels;
        // 1024 frames × 2 channels × 2 bytes = 4096; × 1 channel = 2048.
        size_t bytes;  // 1024 sample frames of 16-bit samples
    };
    for (const Case& c : {Case{2, 2, 4096}, Case{0, 1, 2048}}) {
        SCOPED_TRACE(c.quality);
        auto configuration = YMLiveAudioConfiguration::defaultConfigurationForQuality(c.quality);
        configuration->setNumberOfChannels(c.channels);
        // A fresh sink per case so slice indices start at zero.
        sink_ = std::make_shared<PcmSink>();
        auto capture = makeCapture(true, configuration);
        auto& session = media::AudioSession::shared();
        EXPECT_EQ(session.preferredSampleRate(), double(configuration->audioSampleRate()));
        EXPECT_EQ(session.category(), media::AudioSessionCategory::playAndRecord);
        EXPECT_EQ(session.categoryOptions(), 25u);
        EXPECT_TRUE(session.isActive());

        // The counter is global and keeps counting across cases, so only the growth since this
        // point is compared; it may exceed the delivered slices.
        const uint64_t renderedBefore = YMAudioCapture::qzPcmCallbackCount();
        capture->setRunning(true);
        ASSERT_TRUE(waitForSlices(3));
        capture->setRunning(false);
        for (size_t index = 0; index < sink_->count(); ++index) {
            EXPECT_EQ(sink_->size(index), c.bytes);
            // Slices arrive on the unit's render thread, never on the test's thread.
            EXPECT_NE(sink_->thread(index), std::this_thread::get_id());
        }
        EXPECT_GE(YMAudioCapture::qzPcmCallbackCount() - renderedBefore, sink_->count());
    }
}

TEST_F(AudioCaptureTest, InterruptionsStopAndResumeTheUnit) {
    ReferenceUnit reference;
    auto capture = makeCapture();
    auto& session = media::AudioSession::shared();
    capture->setRunning(true);
    ASSERT_TRUE(waitForSlices(1));

    // True when four reference slices pass without a single new capture slice.
    auto staysStill = [&] {
        const size_t slices = sink_->count();
        return reference.letSlicesPass(4) && sink_->count() == slices;
    };
    // Beginning an interruption stops the unit once but keeps the requested running state.
    session.beginInterruption();
    EXPECT_TRUE(logged("handleInterruption: AudioSessionInterruptionNotification reason "));
    EXPECT_EQ(timesLogged("MicrophoneSource: stopRunning"), 1u);
    EXPECT_TRUE(staysStill());
    EXPECT_TRUE(capture->isRunning()) << "interruptions leave the requested state alone";

    // Ending without the resume option leaves the unit stopped.
    session.endInterruption(false);
    EXPECT_TRUE(logged("handleInterruption: AudioSessionInterruptionNotification reason "
                       "AVAudioSessionInterruptionTypeEnded"));
    EXPECT_TRUE(staysStill()) << "no resume without the option";

    session.beginInterruption();
    // With the resume option the unit starts again: a second startRunning is logged and slices
    // resume.
    session.endInterruption(true);
    const size_t slices = sink_->count();
    EXPECT_TRUE(waitForSlices(slices + 2));
    EXPECT_EQ(timesLogged("MicrophoneSource: startRunning"), 2u);
}

// Posts each reason straight to the notification center; reasons 5, 8 and 0 all log the unknown
// text.
TEST_F(AudioCaptureTest, RouteChangesAreLoggedWithTheirReason) {
    auto capture = makeCapture();
    const std::vector<std::pair<int, std::string>> reasons = {
        {1, "A preferred new audio output path is now available."},
        {2, "The previous audio output path is no longer available."},
        {3, "The category of the session object changed."},
        {4, "The output route was overridden by the app."},
        {5, "The reason for the change is unknown."},
        {6, "The route changed when the device woke up from sleep."},
        {7, "The route changed because no suitable route is now available for the specified category."},
        {8, "The reason for the change is unknown."},
        {0, "The reason for the change is unknown."},
    };
    for (const auto& [reason, text] : reasons) {
        // Restarting the log capture per reason makes logged() see only this post's lines.
        base::Log::startCapture();
        base::NotificationCenter::defaultCenter().post(media::AudioSession::kRouteChangeNotification,
                                                       &media::AudioSession::shared(), {{"reason", reason}});
        EXPECT_TRUE(logged("handleRouteChange reason is " + text)) << reason;
    }
    base::Log::startCapture();
    // Connecting a headset produces the reason-1 text through the session itself.
    media::AudioSession::shared().setHeadsetConnected(true);
    EXPECT_TRUE(logged("handleRouteChange reason is A preferred new audio output path is now available."));
}

TEST_F(AudioCaptureTest, AudioUnitFailuresAreAnnouncedOnTheMainQueue) {
    struct Case {
        const char* what;
        bool microphone;
        uint64_t sampleRate;
    };
    ReferenceUnit reference;
    // Two failure cases: no microphone, and a 4000 Hz sample rate.
    for (const Case& c : {Case{"no input device", false, 44100}, Case{"unsupported rate", true, 4000}}) {
        SCOPED_TRACE(c.what);
        media::Microphone::shared().setAvailable(c.microphone);
        int notices = 0;
        // The local counter's address serves as the observer token; it is removed before the
        // counter leaves scope.
        base::NotificationCenter::defaultCenter().addObserver(
            &notices, YMAudioCapture::kComponentFailedNotification, nullptr, base::Queue::main(),
            [&](const base::Notification& notice) {
                EXPECT_TRUE(base::RunLoop::isMainThread());
                EXPECT_EQ(notice.object, nullptr);
                ++notices;
            });
        auto configuration = YMLiveAudioConfiguration::defaultConfiguration();
        configuration->setAudioSampleRate(c.sampleRate);
        capture_ = YMAudioCapture::create(configuration);
        capture_->setDelegate(sink_);
        // The failure notice is queued to the main queue, so nothing arrives during create(); one
        // arrives once the loop runs.
        EXPECT_EQ(notices, 0) << "not inside creation";
        loop().runUntilIdle();
        EXPECT_EQ(notices, 1);
        base::NotificationCenter::defaultCenter().removeObserver(&notices);

        const size_t starts = timesLogged("MicrophoneSource: startRunning");
        capture_->setRunning(true);
        // Starting still logs startRunning, but across four reference slices no slice is
        // delivered.
        ASSERT_TRUE(loop().runUntil([&] { return timesLogged("MicrophoneSource: startRunning") > starts; }, kRealWait));
        ASSERT_TRUE(reference.letSlicesPass(4));
        EXPECT_EQ(sink_->count(), 0u);
        capture_.reset();
        // Release the capture and restore the microphone so the next case starts the same way.
        media::Microphone::shared().setAvailable(true);
    }
}

TEST_F(AudioCaptureTest, RestartRebuildsTheRunningUnitAndKeepsItsStatuses) {
    auto capture = makeCapture();
    capture->setRunning(true);
    ASSERT_TRUE(waitForSlices(1));

    media::Microphone::shared().setAvailable(false);
    capture->qzRestartUnit();
    // The status string packs the three statuses of the log line below in u/i/s form.
    const std::string failed = "u0/i-10875/s-10867";
    // The restart goes through the capture's task queue, so its static status is polled rather
    // than read at once.
    ASSERT_TRUE(loop().runUntil([&] { return YMAudioCapture::qzLastRestartStatus() == failed; }, kRealWait));
    EXPECT_TRUE(logged("qzRestartUnit: uninit=0 init=-10875 start=-10867"));

    media::Microphone::shared().setAvailable(true);
    capture->qzRestartUnit();
    // With the microphone back, all three statuses are 0 and the rebuilt unit delivers.
    ASSERT_TRUE(loop().runUntil([&] { return YMAudioCapture::qzLastRestartStatus() == "u0/i0/s0"; }, kRealWait));
    const size_t slices = sink_->count();
    EXPECT_TRUE(waitForSlices(slices + 2)) << "the rebuilt unit delivers";

    // Only a running capture restarts.
    capture->setRunning(false);
    media::Microphone::shared().setAvailable(false);
    capture->qzRestartUnit();
    // A start and a stop go through the capture's task queue after anything the restart queued.
    capture->setRunning(true);
    capture->setRunning(false);
    // Had the stopped capture restarted with the microphone gone, the status would have become the
    // failing string as above.
    EXPECT_EQ(YMAudioCapture::qzLastRestartStatus(), "u0/i0/s0");
}

// The session may stop the capture, or let go of it, from inside a slice it is handed.
TEST_F(AudioCaptureTest, StoppingOrReleasingFromInsideTheDelegateDoesNotHang) {
    ReferenceUnit reference;
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "stop");
        base::Log::startCapture();
        sink_ = std::make_shared<PcmSink>();
        auto capture = makeCapture();
        capture->setRunning(true);
        // Guards owner between the render thread's reset and the test's final reset.
        std::mutex mutex;
        // Moving capture_ out and dropping the local copy leaves owner as the test's only
        // reference, so resetting it inside the callback releases the capture from the render
        // thread.
        std::shared_ptr<YMAudioCapture> owner = std::move(capture_);
        capture.reset();
        std::atomic<bool> acted{false};
        sink_->onSlice = [&](AudioCapturing* source) {
            // Only the first slice acts; later callbacks return at once.
            if (acted.exchange(true)) return;
            if (!release) {
                source->setRunning(false);
                return;
            }
            std::lock_guard lock(mutex);
            owner.reset();
        };
        ASSERT_TRUE(waitForSlices(1));
        if (release) {
            // The capture's deallocation log line proves the release completed without blocking.
            EXPECT_TRUE(loop().runUntil([] { return logged("YMAudioCapture deallocated"); }, kRealWait));
        } else {
            EXPECT_TRUE(loop().runUntil([&] { return !owner->isRunning(); }, kRealWait));
        }
        const size_t slices = sink_->count();
        ASSERT_TRUE(reference.letSlicesPass(4));
        // One slice may already be in flight when the stop or release happens.
        EXPECT_LE(sink_->count(), slices + 1) << "at most the slice already under way";
        std::lock_guard lock(mutex);
        // In the release case owner is already empty; in the stop case this frees the capture
        // before the next pass.
        owner.reset();
    }
}

}  // namespace
