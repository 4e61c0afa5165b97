// Sound files as blocks of samples, the microphone recorder that writes them and the file player
// with a position: each checked by decoding what was written.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/media/AudioOutput.h"
#include "platform/media/FilePlayer.h"
#include "platform/media/SoundFileRecorder.h"
#include "tests/recordings/recorder/RecorderFixture.h"

namespace {

// A sawtooth that repeats every 200 frames: frame 0 gives -10000 and frame 199 gives 9900. Exact,
// known values let the lossless checks compare sample by sample.
int16_t ramp(int64_t frame) { return int16_t((frame % 200) * 100 - 10000); }
// A 440 Hz sine at 44100 Hz with peak 10000; neighbouring samples differ by up to about 10000 × 2π
// × 440 / 44100 ≈ 627.
int16_t tone(int64_t frame) { return int16_t(std::lround(10000 * std::sin(2 * M_PI * 440 * double(frame) / 44100))); }

class AudioFileTest : public RecorderTest {};

TEST_F(AudioFileTest, EachFormatKeepsItsLengthAndTheLosslessOnesKeepEverySample) {
    struct Case {
        const char* name;
        media::AudioFileFormat format;
        const char* codec;
        bool lossless;
    };
    // AAC is lossy, so only its format facts and length are checked.
    const Case cases[] = {{"ramp.m4a", media::AudioFileFormat::m4aAac, "aac", false},
                          {"ramp.caf", media::AudioFileFormat::cafAppleLossless, "alac", true},
                          {"ramp.wav", media::AudioFileFormat::wavPcm, "pcm", true}};
    for (const auto& c : cases) {
        // 1.5 s at 44100 Hz is 66150 frames.
        const std::string path = writeSound(c.name, 1.5, c.format, ramp, 44100);
        const auto info = media::AudioFile::info(path);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->sampleRate, 44100) << c.name;
        EXPECT_EQ(info->channels, 1) << c.name;
        EXPECT_NEAR(info->durationSeconds, 1.5, 0.03) << c.name;
        const auto pcm = media::AudioFile::read(path);
        ASSERT_TRUE(pcm) << c.name;
        EXPECT_NEAR(pcm->durationSeconds(), 1.5, 0.03) << c.name;
        if (c.lossless) {
            ASSERT_EQ(pcm->frameCount(), int64_t(1.5 * 44100)) << c.name;
            // Every 997th frame is checked.
            for (int64_t frame = 0; frame < pcm->frameCount(); frame += 997) {
                // The files are mono, so a frame index is also the sample index.
                ASSERT_EQ(pcm->samples[size_t(frame)], ramp(frame)) << c.name << " frame " << frame;
            }
        }
    }
}

// A range read gives the same samples as the whole file's read at those frames: exactly for the
// lossless formats, closely for AAC (one sample off would be 600 apart on this tone), also deep
// into the file where the reader jumps ahead.
TEST_F(AudioFileTest, ARangeReadGivesTheSamplesOfThatRangeOnly) {
    const std::pair<const char*, media::AudioFileFormat> formats[] = {
        {"range.wav", media::AudioFileFormat::wavPcm},
        {"range.caf", media::AudioFileFormat::cafAppleLossless},
        {"range.m4a", media::AudioFileFormat::m4aAac}};
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        const std::string path = writeSound(name, 3, format, tone, 44100);
        const auto whole = media::AudioFile::read(path);
        ASSERT_TRUE(whole);
        const bool lossless = format != media::AudioFileFormat::m4aAac;
        // A range at the start, one in the middle and one past the end: 3 s is 132300 frames, so
        // {120000, 200000} shrinks to 12300 frames.
        for (const auto& [start, end] : std::vector<std::pair<int64_t, int64_t>>{{0, 1000}, {50000, 60000},
                                                                               {120000, 200000}}) {
            SCOPED_TRACE(start);
            const auto range = media::AudioFile::readRange(path, start, end);
            ASSERT_TRUE(range);
            EXPECT_EQ(range->sampleRate, 44100);
            const int64_t expected = std::min(end, whole->frameCount()) - start;
            ASSERT_EQ(range->frameCount(), expected);
            for (int64_t frame = 0; frame < expected; frame += 101) {
                const int wanted = whole->samples[size_t(start + frame)];
                const int got = range->samples[size_t(frame)];
                if (lossless) {
                    ASSERT_EQ(got, wanted) << frame;
                } else {
                    // 200 lies well below the step of about 627 between neighbours, so a range
                    // shifted by one frame fails.
                    ASSERT_NEAR(got, wanted, 200) << frame;
                }
            }
        }
    }
}

TEST_F(AudioFileTest, WhatCannotBeReadIsRefusedAndAFailedWriteLeavesNoFile) {
    const std::string text = base::Paths::temporary() + "/not-sound.m4a";
    { std::ofstream(text) << "plain text"; }
    EXPECT_FALSE(media::AudioFile::info(text));
    std::string error;
    // The optional out-parameter receives the reason for the failure.
    EXPECT_FALSE(media::AudioFile::read(text, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(media::AudioFile::read(base::Paths::temporary() + "/missing.m4a"));

    const std::string unwritable = base::Paths::temporary() + "/no-such-folder/take.m4a";
    // 800 samples at 8000 Hz make 0.1 s of mono sound.
    media::PcmSamples pcm{.sampleRate = 8000, .channels = 1, .samples = std::vector<int16_t>(800, 1000)};
    EXPECT_FALSE(media::AudioFile::write(unwritable, media::AudioFileFormat::m4aAac, pcm));
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST_F(AudioFileTest, ARecorderWritesWhatTheMicrophonePlayedForAsLongAsTheClockRan) {
    const std::string path = base::Paths::temporary() + "/take.m4a";
    // Empty settings, so the recorder's defaults apply.
    auto recorder = media::SoundFileRecorder::create(path, {});
    ASSERT_TRUE(recorder);
    std::vector<bool> finishes;
    recorder->setFinishHandler([&](bool ok) { finishes.push_back(ok); });
    ASSERT_TRUE(recorder->record());
    // The recorder's time follows the manual clock, so 2.5 s of clock make a 2.5 s take.
    loop().advance(2.5);
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 2.5);
    recorder->stop();
    EXPECT_DOUBLE_EQ(recorder->currentTime(), 0);
    // The finish handler has not run by this point; it runs once, with true, after settle.
    settle();
    EXPECT_EQ(finishes, std::vector<bool>{true});

    const auto pcm = media::AudioFile::read(path);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(pcm->durationSeconds(), 2.5, 0.03);
    int16_t peak = 0;
    // The largest absolute sample, scaled to full scale, must be close to the fixture microphone's
    // tone amplitude.
    for (const auto sample : pcm->samples) peak = std::max<int16_t>(peak, int16_t(std::abs(sample)));
    EXPECT_NEAR(peak / 32767.0, kToneAmplitude, 0.08) << "the microphone's tone is in the file";
}

TEST_F(AudioFileTest, ALimitedTakeStopsByItselfAndNoTakeStartsWithoutThePermission) {
    const std::string path = base::Paths::temporary() + "/limited.m4a";
    auto recorder = media::SoundFileRecorder::create(path, {});
    int finishes = 0;
    recorder->setFinishHandler([&](bool ok) { finishes += ok; });
    ASSERT_TRUE(recorder->recordForDuration(3));
    // At 2.9 s the take is still running; another 0.2 s passes the 3 s limit.
    loop().advance(2.9);
    EXPECT_TRUE(recorder->isRecording());
    loop().advance(0.2);
    settle();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(finishes, 1);
    EXPECT_NEAR(media::AudioFile::read(path)->durationSeconds(), 3, 0.03);

    // The session is reset and then answers the permission request with a refusal.
    media::AudioSession::shared().resetForTesting();
    media::AudioSession::shared().setRecordPermissionAnswer(false);
    std::atomic<bool> answered = false;  // the session answers on a queue of its own
    media::AudioSession::shared().requestRecordPermission([&](bool) { answered = true; });
    // The refusal must have been recorded before the record call below can fail.
    ASSERT_TRUE(loop().runUntil([&] { return answered.load(); }, 5));
    // The existing recorder now cannot start.
    EXPECT_FALSE(recorder->record());
    // With these settings create gives no recorder either.
    EXPECT_FALSE(media::SoundFileRecorder::create(path, {.sampleRate = 1000}));
}

// The encoder's quality picks the AAC bit rate when none is given: the top of the scale writes a
// much larger take than the bottom; a quality off the scale makes no recorder.
TEST_F(AudioFileTest, TheEncoderQualityChoosesTheBitRateOfATake) {
    std::vector<uintmax_t> sizes;
    // 0 and 127 are the two ends of the accepted scale; 128 is refused below.
    for (const int quality : {0, 127}) {
        const std::string path = base::Paths::temporary() + "/quality-" + std::to_string(quality) + ".m4a";
        auto recorder = media::SoundFileRecorder::create(path, {.encoderQuality = quality});
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(recorder->record());
        loop().advance(2);
        recorder->stop();
        settle();
        sizes.push_back(std::filesystem::file_size(path));
    }
    // The top-quality take must be more than twice the size of the bottom one.
    EXPECT_GT(sizes[1], sizes[0] * 2);
    EXPECT_FALSE(media::SoundFileRecorder::create(base::Paths::temporary() + "/q.m4a", {.encoderQuality = 128}));
}

TEST_F(AudioFileTest, APlayerMovesWithTheClockPausesSeeksAndFinishesBackAtTheStart) {
    const std::string path = writeSound("play.wav", 2, media::AudioFileFormat::wavPcm, loudSquare);
    auto player = media::FilePlayer::withContentsOfFile(path);
    ASSERT_TRUE(player);
    EXPECT_DOUBLE_EQ(player->duration(), 2);
    int finished = 0;
    player->setFinishHandler([&](bool) { ++finished; });

    ASSERT_TRUE(player->play());
    loop().advance(0.5);
    // The position follows the manual clock, so the tolerance can be tiny.
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
    player->pause();
    loop().advance(1);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
    // The output played only the half second before the pause.
    EXPECT_NEAR(player->output()->secondsPlayed(), 0.5, 0.01);

    // Seeking to 1.5 s while paused and playing again plays the last 0.5 s, and 0.6 s of clock
    // runs past the end.
    player->setCurrentTime(1.5);
    ASSERT_TRUE(player->play());
    loop().advance(0.6);
    settle();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player->isPlaying());
    // At the end the player stops and its position returns to 0.
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
    EXPECT_NEAR(player->output()->secondsPlayed(), 1.0, 0.01) << "0.5 s, then the last 0.5 s";
    EXPECT_FALSE(media::FilePlayer::withContentsOfFile(base::Paths::temporary() + "/missing.wav"));
}

}  // namespace
