/*
 * Drives the shared audio session through permission requests, category and option checks, route
 * changes, interruptions and output volume, and records every route, interruption and volume
 * notification the session posts into notices_. SetUp registers one observer per notification
 * name, filtered to the shared session as sender, and TearDown removes it before the manual-clock
 * teardown runs. Permission answers come on another thread, so tests pump the loop with runUntil
 * for up to kSessionWait seconds rather than expect the callback inside the call. Each route step
 * clears notices_ first and then compares the single route-change notice's reason and previous
 * route with the route captured before the change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::AudioPortType;
using media::AudioSession;
using media::AudioSessionCategory;
namespace Option = media::AudioSessionOption;

// Seconds the loop may run while it waits for a permission answer.
constexpr double kSessionWait = 2;

class AudioSessionTest : public ManualClockTest {
protected:
    void SetUp() override {
        for (const char* name : {AudioSession::kRouteChangeNotification, AudioSession::kInterruptionNotification,
                                 AudioSession::kOutputVolumeDidChangeNotification}) {
            base::NotificationCenter::defaultCenter().addObserver(
                this, name, &session(), nullptr, [this](const base::Notification& notice) {
                    notices_.push_back({notice.name, notice.userInfo});
                });
        }
    }

    void TearDown() override {
        // The observer captures this, so it is removed before the fixture goes away and the base
        // teardown runs.
        base::NotificationCenter::defaultCenter().removeObserver(this);
        ManualClockTest::TearDown();
    }

    static AudioSession& session() { return AudioSession::shared(); }

    // The type of the first output port; at() throws if the route has no outputs.
    static AudioPortType output() { return session().currentRoute().outputs.at(0).type; }

    // The fields are atomic because the callback runs on another thread. thread is written before
    // answered is set, so once the test sees answered true it can read thread.
    struct Answer {
        std::atomic<bool> answered{false};
        std::atomic<bool> granted{false};
        std::thread::id thread;
    };

    // The callback holds a reference to answer, so the caller keeps answer alive until answered is
    // set.
    static void ask(Answer& answer) {
        session().requestRecordPermission([&answer](bool granted) {
            answer.thread = std::this_thread::get_id();
            answer.granted = granted;
            answer.answered = true;
        });
    }

    struct Notice {
        std::string name;
        nlohmann::json userInfo;
    };
    std::vector<Notice> notices_;
};

TEST_F(AudioSessionTest, RecordPermissionIsAnsweredLaterOnAnotherThreadAndSticks) {
    EXPECT_EQ(session().recordPermission(), media::RecordPermission::undetermined);
    // Sets what the simulated person answers when the session asks.
    session().setRecordPermissionAnswer(false);
    Answer first;
    ask(first);
    ASSERT_TRUE(loop().runUntil([&] { return first.answered.load(); }, kSessionWait));
    EXPECT_FALSE(first.granted);
    // The answer arrives on a thread other than the test's.
    EXPECT_NE(first.thread, std::this_thread::get_id());
    EXPECT_EQ(session().recordPermission(), media::RecordPermission::denied);

    // Asked again, the stored answer comes back whatever the person would now say.
    session().setRecordPermissionAnswer(true);
    Answer second;
    ask(second);
    ASSERT_TRUE(loop().runUntil([&] { return second.answered.load(); }, kSessionWait));
    // The stored denial comes back even though the simulated person would now agree.
    EXPECT_FALSE(second.granted);
}

TEST_F(AudioSessionTest, GrantedPermissionIsNotAnsweredInsideTheCall) {
    // The answer waits for the session's thread, which this test holds up.
    std::atomic<bool> release{false};
    // The first request's callback spins on the session's thread until release is set, so no later
    // answer can be delivered before then.
    session().requestRecordPermission([&](bool) {
        while (!release) std::this_thread::yield();
    });
    Answer answer;
    ask(answer);
    // ask returns while its answer is still held up, so the grant is never delivered inside
    // requestRecordPermission.
    EXPECT_FALSE(answer.answered);
    release = true;
    ASSERT_TRUE(loop().runUntil([&] { return answer.answered.load(); }, kSessionWait));
    EXPECT_TRUE(answer.granted);
    EXPECT_EQ(session().recordPermission(), media::RecordPermission::granted);
}

TEST_F(AudioSessionTest, CategoryOptionsAreChecked) {
    media::AudioSessionError error;
    // defaultToSpeaker is refused with playback; the error is badParameter and the category stays
    // at soloAmbient.
    EXPECT_FALSE(session().setCategory(AudioSessionCategory::playback, Option::defaultToSpeaker, &error));
    EXPECT_EQ(error.code, media::AudioSessionErrorCode::badParameter);
    EXPECT_EQ(session().category(), AudioSessionCategory::soloAmbient);

    const uint32_t talkOptions =
        Option::mixWithOthers | Option::interruptSpokenAudioAndMixWithOthers | Option::defaultToSpeaker;
    // Comparing the combined mask with 25 pins down the bit values of these three options.
    EXPECT_EQ(talkOptions, 25u);
    EXPECT_TRUE(session().setCategory(AudioSessionCategory::playAndRecord, media::AudioSessionMode::videoChat,
                                      talkOptions));
    EXPECT_EQ(session().category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(session().mode(), media::AudioSessionMode::videoChat);
    EXPECT_EQ(session().categoryOptions(), 25u);

    // 96000 is refused. 16000 is accepted, but sampleRate keeps reporting kDefaultSampleRate until
    // the session is active.
    EXPECT_FALSE(session().setPreferredSampleRate(96000, &error));
    EXPECT_TRUE(session().setPreferredSampleRate(16000));
    EXPECT_EQ(session().sampleRate(), AudioSession::kDefaultSampleRate) << "inactive";
    EXPECT_TRUE(session().setActive(true));
    EXPECT_EQ(session().sampleRate(), 16000);
}

TEST_F(AudioSessionTest, RouteFollowsCategoryOverrideAndHeadset) {
    struct Step {
        const char* what;
        std::function<bool()> change;
        AudioPortType output;
        std::optional<media::AudioRouteChangeReason> notice;
    };
    using Reason = media::AudioRouteChangeReason;
    // Each change returns true on success; the last one negates the refused override so the step
    // still passes. A nullopt notice means the step must post nothing.
    const std::vector<Step> steps = {
        {"ambient plays on the speaker", [] { return true; }, AudioPortType::builtInSpeaker, std::nullopt},
        {"play-and-record: receiver",
         [] { return session().setCategory(AudioSessionCategory::playAndRecord, 0); },
         AudioPortType::builtInReceiver, Reason::categoryChange},
        {"same category again: no notice",
         [] { return session().setCategory(AudioSessionCategory::playAndRecord, 0); },
         AudioPortType::builtInReceiver, std::nullopt},
        {"default to speaker",
         [] { return session().setCategory(AudioSessionCategory::playAndRecord, Option::defaultToSpeaker); },
         AudioPortType::builtInSpeaker, Reason::categoryChange},
        {"headset plugged in", [] { session().setHeadsetConnected(true); return true; }, AudioPortType::headphones,
         Reason::newDeviceAvailable},
        {"speaker override",
         [] { return session().overrideOutputAudioPort(media::AudioPortOverride::speaker); },
         AudioPortType::builtInSpeaker, Reason::override},
        {"override ends", [] { return session().overrideOutputAudioPort(media::AudioPortOverride::none); },
         AudioPortType::headphones, Reason::override},
        {"override again", [] { return session().overrideOutputAudioPort(media::AudioPortOverride::speaker); },
         AudioPortType::builtInSpeaker, Reason::override},
        {"headset pulled", [] { session().setHeadsetConnected(false); return true; },
         AudioPortType::builtInSpeaker, Reason::oldDeviceUnavailable},
        {"the override went with the headset",
         [] { return session().setCategory(AudioSessionCategory::playAndRecord, 0); },
         AudioPortType::builtInReceiver, Reason::categoryChange},
        {"playback category", [] { return session().setCategory(AudioSessionCategory::playback, 0); },
         AudioPortType::builtInSpeaker, Reason::categoryChange},
        {"no override outside play-and-record",
         [] { return !session().overrideOutputAudioPort(media::AudioPortOverride::speaker); },
         AudioPortType::builtInSpeaker, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared for each step, so only the notices this change posts are counted.
        notices_.clear();
        // Taken before the change, to compare with the previous route the notice carries.
        const auto before = session().currentRoute();
        ASSERT_TRUE(step.change());
        EXPECT_EQ(output(), step.output);
        if (!step.notice) {
            EXPECT_TRUE(notices_.empty());
            continue;
        }
        ASSERT_EQ(notices_.size(), 1u);
        EXPECT_EQ(notices_[0].name, AudioSession::kRouteChangeNotification);
        // The reason is carried as the integer value of the enum.
        EXPECT_EQ(notices_[0].userInfo[AudioSession::kRouteChangeReasonKey], int(*step.notice));
        EXPECT_EQ(notices_[0].userInfo[AudioSession::kRouteChangePreviousRouteKey], before.json());
    }
    // Recording categories have an input; the plain playback one has none.
    EXPECT_TRUE(session().currentRoute().inputs.empty());
    // The record category gives a built-in microphone input and no outputs at all.
    session().setCategory(AudioSessionCategory::record, 0);
    EXPECT_EQ(session().currentRoute().inputs.at(0).type, AudioPortType::builtInMic);
    EXPECT_TRUE(session().currentRoute().outputs.empty());
}

TEST_F(AudioSessionTest, InterruptionsAreNoticedAndBlockActivation) {
    ASSERT_TRUE(session().setActive(true));
    session().beginInterruption();
    // A second begin while already interrupted posts no notice: the run yields four notices for
    // five calls.
    session().beginInterruption();
    EXPECT_FALSE(session().isActive());
    media::AudioSessionError error;
    // Activation is refused while interrupted, with cannotInterruptOthers.
    EXPECT_FALSE(session().setActive(true, 0, &error));
    EXPECT_EQ(error.code, media::AudioSessionErrorCode::cannotInterruptOthers);

    session().endInterruption(true);
    session().beginInterruption();
    session().endInterruption(false);
    // Activation works again after the interruption ends, even when that end asked not to resume.
    EXPECT_TRUE(session().setActive(true));

    ASSERT_EQ(notices_.size(), 4u);
    const std::vector<nlohmann::json> expected = {
        {{"type", 1}}, {{"type", 0}, {"option", 1}}, {{"type", 1}}, {{"type", 0}, {"option", 0}}};
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(notices_[index].name, AudioSession::kInterruptionNotification);
        EXPECT_EQ(notices_[index].userInfo, expected[index]);
    }
}

TEST_F(AudioSessionTest, OutputVolumeChangesAreNoticed) {
    EXPECT_EQ(session().outputVolume(), AudioSession::kDefaultOutputVolume);
    session().setOutputVolume(0.75f);
    // Setting the same volume again posts nothing, and 3.0 is clamped to 1.0, so three calls yield
    // two notices.
    session().setOutputVolume(0.75f);
    session().setOutputVolume(3.0f);
    EXPECT_EQ(session().outputVolume(), 1.0f);
    ASSERT_EQ(notices_.size(), 2u);
    EXPECT_EQ(notices_[0].userInfo[AudioSession::kOutputVolumeKey], 0.75);
    EXPECT_EQ(notices_[1].userInfo[AudioSession::kOutputVolumeKey], 1.0);
}

}  // namespace
