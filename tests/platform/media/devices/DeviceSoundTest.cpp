// The machine's sound through a PulseAudio server of the test's own: the microphone hears what is
// played into its source (a tone in the audio unit's slices, a loud burst on the metering recorder
// that sound detection reads, every moment of a recorded take), players play to the sink at their
// volume, and the server going away interrupts the audio session until it is back, when the
// microphone hears again. The session's routes map to the sinks: the receiver to its own sink when
// one is configured, else to the loudspeaker's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Values.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioUnit.h"
#include "platform/media/Microphone.h"
#include "platform/media/SoundFileRecorder.h"
#include "platform/media/SoundDevices.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PulseAudioServer.h"

namespace {

using media::AudioSession;

constexpr double kSoundWait = 20;
constexpr int kRate = 16000;

class DeviceSoundTest : public RealClockTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start()) << server_.log();
        std::atomic<bool> answered{false};
        AudioSession::shared().requestRecordPermission([&](bool) { answered = true; });
        ASSERT_TRUE(loop().runUntil([&] { return answered.load(); }, kSoundWait));
        base::NotificationCenter::defaultCenter().addObserver(
            this, AudioSession::kInterruptionNotification, &AudioSession::shared(), nullptr,
            [this](const base::Notification& notification) {
                std::lock_guard lock(mutex_);
                interruptions_.push_back(notification.userInfo);
            });
    }

    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        stopUnit();
        base::Config::shared().remove(base::ConfigKey::kSoundOutput);
        base::Config::shared().remove(base::ConfigKey::kSoundReceiver);
        RealClockTest::TearDown();
    }

    std::string file(const std::string& name) const { return base::Paths::temporary() + "/" + name; }

    // The microphone's unit at 16 kHz mono, keeping every sample it renders.
    void startUnit() {
        unit_ = media::AudioUnit::createMicrophoneUnit();
        ASSERT_NE(unit_, nullptr);
        unit_->setInputEnabled(true);
        unit_->setInputFormat({double(kRate), 1});
        unit_->setInputCallback([this](media::AudioUnit& unit, uint32_t frames) {
            media::AudioBuffer buffer{1, 0, nullptr};
            const int32_t status = unit.render(frames, buffer);
            if (status != 0) return status;
            const auto* samples = static_cast<const int16_t*>(buffer.data);
            std::lock_guard lock(mutex_);
            heard_.insert(heard_.end(), samples, samples + frames);
            return status;
        });
        ASSERT_EQ(unit_->initialize(), 0);
        ASSERT_EQ(unit_->start(), 0);
    }

    void stopUnit() {
        if (unit_) unit_->uninitialize();
        unit_.reset();
    }

    // Whether the unit has heard the tone since it was last asked.
    bool unitHeard(double frequency) {
        std::lock_guard lock(mutex_);
        const bool heard = hearsTone(heard_, kRate, frequency);
        if (heard) heard_.clear();
        return heard;
    }

    bool lastInterruptionIs(media::AudioInterruptionType type) {
        std::lock_guard lock(mutex_);
        if (interruptions_.empty()) return false;
        const auto* kind = base::values::find(interruptions_.back(), AudioSession::kInterruptionTypeKey);
        return kind && base::values::integerValue(*kind) == int64_t(type);
    }

    // Which of the two sinks' monitors carry the tone, recorded side by side until each has two
    // seconds and the one expected to carry it does (or the wait ends).
    std::pair<bool, bool> roomAndSpeakerHear(double frequency, bool roomExpected) {
        const auto roomFile = file("room.raw"), speakerFile = file("speaker.raw");
        std::filesystem::remove(roomFile);
        std::filesystem::remove(speakerFile);
        auto room = server_.startRecording(PulseAudioServer::kRoomSource, roomFile, kRate);
        auto speaker = server_.startRecording(PulseAudioServer::kSpeakerMonitor, speakerFile, kRate);
        const auto hears = [&](const std::string& raw) { return hearsTone(readRawSamples(raw), kRate, frequency); };
        loop().runUntil(
            [&] {
                return readRawSamples(roomFile).size() >= 2 * kRate && readRawSamples(speakerFile).size() >= 2 * kRate &&
                       hears(roomExpected ? roomFile : speakerFile);
            },
            kSoundWait);
        room.reset();
        speaker.reset();
        return {hears(roomFile), hears(speakerFile)};
    }

    PulseAudioServer server_;
    std::shared_ptr<media::AudioUnit> unit_;
    std::mutex mutex_;
    std::vector<int16_t> heard_;
    std::vector<nlohmann::json> interruptions_;
};

TEST_F(DeviceSoundTest, TheMicrophoneHearsAToneInTheRoomAndALoudBurstReadsLoudOnTheMeter) {
    media::Microphone::shared().listenTo(PulseAudioServer::kRoomSource);
    writeToneWav(file("tone.wav"), 660, 10, 0.1, 48000);
    writeToneWav(file("burst.wav"), 1000, 1, 0.9, 48000);
    auto tone = server_.play(file("tone.wav"), PulseAudioServer::kRoomSink);
    startUnit();
    EXPECT_TRUE(loop().runUntil([&] { return unitHeard(660); }, kSoundWait)) << server_.log();

    auto recorder = media::AudioRecorder::create("/dev/null", {});
    ASSERT_NE(recorder, nullptr);
    recorder->setMeteringEnabled(true);
    ASSERT_TRUE(recorder->record());
    const auto peak = [&] {
        recorder->updateMeters();
        return recorder->peakPowerForChannel(0);
    };
    // The tone at 0.1 peaks near -20 dBFS; the burst at 0.9 near -1.
    ASSERT_TRUE(loop().runUntil([&] { return peak() > -30 && peak() < -12; }, kSoundWait)) << peak();
    auto burst = server_.play(file("burst.wav"), PulseAudioServer::kRoomSink);
    EXPECT_TRUE(loop().runUntil([&] { return peak() > -3; }, kSoundWait)) << peak();
}

// A voice message longer than the few seconds the microphone keeps: the file holds the ten seconds
// of the room's tone, with no stretch of silence over 50 ms.
TEST_F(DeviceSoundTest, ARecordedTakeHoldsTheWholeTenSecondsTheMicrophoneHeard) {
    constexpr double kTone = 620;
    media::Microphone::shared().listenTo(PulseAudioServer::kRoomSource);
    writeToneWav(file("voice.wav"), kTone, 20, 0.3, 48000);
    auto tone = server_.play(file("voice.wav"), PulseAudioServer::kRoomSink);
    startUnit();
    ASSERT_TRUE(loop().runUntil([&] { return unitHeard(kTone); }, kSoundWait)) << server_.log();
    stopUnit();

    // The monitor's voice messages: AAC at 44.1 kHz, mono, the lowest encoder quality.
    const auto path = file("take.m4a");
    auto recorder = media::SoundFileRecorder::create(path, {.encoderQuality = 0});
    ASSERT_NE(recorder, nullptr);
    std::optional<bool> finished;
    recorder->setFinishHandler([&](bool written) { finished = written; });
    ASSERT_TRUE(recorder->recordForDuration(10));
    ASSERT_TRUE(loop().runUntil([&] { return finished.has_value(); }, kSoundWait));
    ASSERT_TRUE(*finished);

    const auto take = media::AudioFile::read(path);
    ASSERT_TRUE(take);
    ASSERT_EQ(take->channels, 1);
    EXPECT_NEAR(take->durationSeconds(), 10, 0.05);
    const auto rate = size_t(take->sampleRate);
    EXPECT_TRUE(hearsTone(take->samples, int(rate), kTone));
    // Silence by 10 ms windows: the tone at 0.3 keeps each window's level near 0.21.
    const size_t window = rate / 100;
    double silentFor = 0;
    double longestSilence = 0;
    for (size_t start = 0; start + window <= take->samples.size(); start += window) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i) energy += std::pow(take->samples[i] / 32768.0, 2);
        silentFor = std::sqrt(energy / double(window)) < 0.05 ? silentFor + 0.01 : 0;
        longestSilence = std::max(longestSilence, silentFor);
    }
    EXPECT_LE(longestSilence, 0.05 + 1e-9);
}

TEST_F(DeviceSoundTest, APlayerPlaysToTheSinkAtItsVolume) {
    base::Config::shared().set(base::ConfigKey::kSoundOutput, PulseAudioServer::kSpeakerSink);
    media::SoundDevices::resetForTesting();
    writeToneWav(file("melody.wav"), 880, 4, 0.8, 48000);
    auto player = media::AudioPlayer::withContentsOfFile(file("melody.wav"));
    ASSERT_NE(player, nullptr);
    player->output()->setVolume(0.25f);
    auto recording = std::async(std::launch::async, [&] {
        return server_.record(PulseAudioServer::kSpeakerMonitor, 5, kRate);
    });
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(loop().runUntil([&] { return recording.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                kSoundWait));
    const auto samples = recording.get();
    EXPECT_TRUE(hearsTone(samples, kRate, 880));
    // The tone's height, read as the level 1 % of the samples reach: the server's resampler may
    // overshoot for a moment where a loaded machine let the stream run dry, and no single sample
    // says how loud the tone plays.
    std::vector<int> levels;
    for (int16_t sample : samples) levels.push_back(std::abs(int(sample)));
    const auto height = levels.begin() + std::ptrdiff_t(levels.size() * 99 / 100);
    std::nth_element(levels.begin(), height, levels.end());
    // 0.8 at a quarter's volume, the mono file spread over two channels at -3 dB each.
    EXPECT_NEAR(*height / 32768.0, 0.8 * 0.25 * std::numbers::sqrt2 / 2, 0.02);
}

// The "room" sink stands for the receiver here, "speaker" for the loudspeaker.
TEST_F(DeviceSoundTest, TheRoutesPlayToTheirSinksAndARouteChangeMovesTheSound) {
    struct Step {
        const char* what;
        bool receiverSink;
        bool speakerOverride;
        bool roomHears, speakerHears;
    };
    const Step steps[] = {
        {"two sinks, the receiver route", true, false, true, false},
        {"two sinks, moved to the loudspeaker", true, true, false, true},
        {"two sinks, back to the receiver", true, false, true, false},
        {"one sink, the receiver route", false, false, false, true},
        {"one sink, the loudspeaker route", false, true, false, true},
    };
    base::Config::shared().set(base::ConfigKey::kSoundOutput, PulseAudioServer::kSpeakerSink);
    ASSERT_TRUE(AudioSession::shared().setCategory(media::AudioSessionCategory::playAndRecord, 0));
    writeToneWav(file("melody.wav"), 990, 60, 0.5, 48000);
    auto player = media::AudioPlayer::withContentsOfFile(file("melody.wav"));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->play());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.receiverSink) {
            base::Config::shared().set(base::ConfigKey::kSoundReceiver, PulseAudioServer::kRoomSink);
        } else {
            base::Config::shared().remove(base::ConfigKey::kSoundReceiver);
        }
        media::SoundDevices::resetForTesting();
        ASSERT_TRUE(AudioSession::shared().overrideOutputAudioPort(step.speakerOverride ? media::AudioPortOverride::speaker
                                                                                        : media::AudioPortOverride::none));
        ASSERT_TRUE(AudioSession::shared().currentRoute().hasOutput(
            step.speakerOverride ? media::AudioPortType::builtInSpeaker : media::AudioPortType::builtInReceiver));
        const auto [roomHears, speakerHears] = roomAndSpeakerHear(990, step.roomHears);
        EXPECT_EQ(roomHears, step.roomHears);
        EXPECT_EQ(speakerHears, step.speakerHears);
    }
    player->stop();
}

TEST_F(DeviceSoundTest, TheServerGoingAwayInterruptsTheSessionAndItsReturnResumesIt) {
    media::Microphone::shared().listenTo(PulseAudioServer::kRoomSource);
    writeToneWav(file("tone.wav"), 550, 30, 0.1, 48000);
    auto tone = server_.play(file("tone.wav"), PulseAudioServer::kRoomSink);
    startUnit();
    ASSERT_TRUE(loop().runUntil([&] { return unitHeard(550); }, kSoundWait)) << server_.log();

    server_.stop();
    // A server on its way out may still take a connection for a moment: what counts is that the
    // session ends up interrupted while the server is gone.
    ASSERT_TRUE(loop().runUntil([&] { return lastInterruptionIs(media::AudioInterruptionType::began); }, kSoundWait));
    ASSERT_TRUE(server_.start()) << server_.log();
    tone = server_.play(file("tone.wav"), PulseAudioServer::kRoomSink);
    ASSERT_TRUE(loop().runUntil([&] { return lastInterruptionIs(media::AudioInterruptionType::ended); }, kSoundWait));
    {
        std::lock_guard lock(mutex_);
        const auto* option = base::values::find(interruptions_.back(), AudioSession::kInterruptionOptionKey);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(base::values::integerValue(*option), int64_t(media::kAudioInterruptionShouldResume));
        heard_.clear();
    }
    EXPECT_TRUE(loop().runUntil([&] { return unitHeard(550); }, kSoundWait));
}

}  // namespace
