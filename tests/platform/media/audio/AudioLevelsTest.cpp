// What the microphone plays, what the metering recorder reads from it and what an output plays,
// on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Paths.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::AudioRecorder;
using media::Microphone;

// Seconds SetUp lets the loop run while it waits for the permission answer before the assertion
// fails.
constexpr double kWait = 2;

// Appends the lowest `bytes` bytes of value, least significant first, as RIFF requires: value
// 0x0102 with bytes 2 appends 0x02 and then 0x01, and any higher bytes are dropped.
void putLittle(std::string& out, uint32_t value, int bytes) {
    for (int index = 0; index < bytes; ++index) out.push_back(char((value >> (8 * index)) & 0xFF));
}

// A RIFF/WAVE file of 16-bit PCM frames.
std::string writeWav(const std::string& name, int sampleRate, int channels, const std::vector<int16_t>& samples,
                     int bitsPerSample = 16) {
    // The sample bytes are built first because both the RIFF size and the data chunk size depend
    // on their length.
    std::string data;
    for (int16_t sample : samples) putLittle(data, uint16_t(sample), 2);
    std::string file = "RIFF";
    // The RIFF size counts everything after these eight bytes: 4 for "WAVE", 8 + 16 for the fmt
    // chunk and 8 for the data header make 36, plus the data. Six samples give 12 data bytes and a
    // size of 48.
    putLittle(file, uint32_t(36 + data.size()), 4);
    file += "WAVEfmt ";
    // The fmt chunk is 16 bytes long, and format tag 1 marks uncompressed PCM.
    putLittle(file, 16, 4);
    putLittle(file, 1, 2);
    putLittle(file, uint32_t(channels), 2);
    putLittle(file, uint32_t(sampleRate), 4);
    // The byte rate and block align are always computed for two-byte samples. Only the bits field
    // below takes bitsPerSample, which is how a file whose header claims 8-bit samples over 16-bit
    // data is made.
    putLittle(file, uint32_t(sampleRate * channels * 2), 4);
    putLittle(file, uint32_t(channels * 2), 2);
    putLittle(file, uint32_t(bitsPerSample), 2);
    file += "data";
    putLittle(file, uint32_t(data.size()), 4);
    file += data;
    const std::string path = base::Paths::temporary() + "/" + name;
    // Binary mode keeps the bytes untranslated. The temporary stream is closed, and so flushed, at
    // the end of this statement, before the path is handed back.
    std::ofstream(path, std::ios::binary) << file;
    return path;
}

class AudioLevelsTest : public ManualClockTest {
protected:
    // The permission answer arrives asynchronously, so SetUp pumps the loop until the callback has
    // set answered, and fails if that has not happened within kWait.
    void SetUp() override {
        std::atomic<bool> answered{false};
        media::AudioSession::shared().requestRecordPermission([&](bool) { answered = true; });
        ASSERT_TRUE(loop().runUntil([&] { return answered.load(); }, kWait));
    }


    // The metering recorder the camera uses: two channels of 44.1 kHz into /dev/null.
    static std::shared_ptr<AudioRecorder> meteringRecorder() {
        // An encoderQuality of 127 is the highest value create accepts; 128 is refused in
        // RecordersThatCannotBeMadeAreRefused.
        auto recorder = AudioRecorder::create(
            "/dev/null", {.sampleRate = 44100, .format = media::AudioFormatID::appleLossless, .channels = 2,
                          .encoderQuality = 127});
        // Meters read kSilencePower while metering is off, as
        // MetersNeedMeteringAKnownChannelAndThePermission shows, so it is switched on before
        // recording starts.
        recorder->setMeteringEnabled(true);
        EXPECT_TRUE(recorder->record());
        return recorder;
    }

    static std::vector<float> read(double start, double rate, size_t count) {
        std::vector<float> samples(count);
        Microphone::shared().read(start, rate, samples);
        return samples;
    }
};

TEST_F(AudioLevelsTest, BurstsAreMeteredAtTheirExactLevel) {
    auto recorder = meteringRecorder();
    for (double decibels : {-6.0, -20.4, -20.5, -40.0}) {
        SCOPED_TRACE(decibels);
        // The clock advances exactly the burst's 0.2 s, so the meter window holds only the burst.
        // The close levels -20.4 and -20.5 must still read apart.
        Microphone::shared().burst(0.2, media::amplitudeForDecibels(decibels));
        loop().advance(0.2);
        recorder->updateMeters();
        for (int channel : {0, 1}) {
            EXPECT_FLOAT_EQ(recorder->peakPowerForChannel(channel), float(decibels));
            // A square wave's mean power is its peak power.
            EXPECT_NEAR(recorder->averagePowerForChannel(channel), decibels, 1e-3);
        }
        // The alarm threshold sits exactly on a meter reading.
        if (decibels == -20.5) {
            EXPECT_EQ(recorder->peakPowerForChannel(1), -20.5f);
        }
    }
}

TEST_F(AudioLevelsTest, MetersCoverOnlyTheSoundSinceTheLastUpdate) {
    auto recorder = meteringRecorder();
    Microphone::shared().burst(0.2);
    loop().advance(0.2);
    recorder->updateMeters();
    // -6.02 dB is the level of an amplitude of 0.5, since 20·log10(0.5) ≈ -6.02.
    EXPECT_NEAR(recorder->peakPowerForChannel(1), -6.02, 0.01);

    // The quiet tone: peak -26 dB, a sine's mean power 3 dB below its peak.
    loop().advance(0.2);
    recorder->updateMeters();
    // The window now holds only the quiet tone. A peak of -26.02 dB is an amplitude of 0.05, and
    // its mean power lies 3.01 dB lower, at -29.03.
    EXPECT_NEAR(recorder->peakPowerForChannel(1), -26.02, 0.01);
    EXPECT_NEAR(recorder->averagePowerForChannel(1), -29.03, 0.05);

    // Nothing new since the last update; then a pause that hears nothing of the burst within it.
    recorder->updateMeters();
    // No time has passed since the last update, so the window is empty and reads as silence.
    EXPECT_EQ(recorder->peakPowerForChannel(1), AudioRecorder::kSilencePower);
    recorder->stop();
    Microphone::shared().setSilence();
    Microphone::shared().burst(0.2);
    // The burst falls wholly inside the time the recorder is stopped, so after the restart nothing
    // of it remains to be metered.
    loop().advance(0.3);
    recorder->updateMeters();
    EXPECT_EQ(recorder->peakPowerForChannel(1), AudioRecorder::kSilencePower) << "not recording";
    ASSERT_TRUE(recorder->record());
    loop().advance(0.2);
    recorder->updateMeters();
    EXPECT_EQ(recorder->peakPowerForChannel(1), AudioRecorder::kSilencePower);
}

TEST_F(AudioLevelsTest, MetersNeedMeteringAKnownChannelAndThePermission) {
    auto recorder = meteringRecorder();
    Microphone::shared().burst(1);
    loop().advance(0.2);
    recorder->updateMeters();
    // The recorder has channels 0 and 1; both 2 and -1 fall outside that range and read as
    // silence.
    EXPECT_EQ(recorder->peakPowerForChannel(2), AudioRecorder::kSilencePower);
    EXPECT_EQ(recorder->peakPowerForChannel(-1), AudioRecorder::kSilencePower);
    recorder->setMeteringEnabled(false);
    EXPECT_EQ(recorder->peakPowerForChannel(0), AudioRecorder::kSilencePower);

    // create still succeeds without the permission; only record is refused, and the recorder stays
    // idle.
    media::AudioSession::shared().resetForTesting();  // permission undetermined again
    auto unpermitted = AudioRecorder::create("/dev/null", {});
    ASSERT_NE(unpermitted, nullptr);
    EXPECT_FALSE(unpermitted->record());
    EXPECT_FALSE(unpermitted->isRecording());
}

TEST_F(AudioLevelsTest, RecordersThatCannotBeMadeAreRefused) {
    struct Case {
        const char* what;
        std::string path;
        media::AudioRecorderSettings settings;
    };
    const std::vector<Case> cases = {
        {"unwritable place", "/nonexistent-folder/level.caf", {}},
        {"three channels", "/dev/null", {.channels = 3}},
        {"no sample rate", "/dev/null", {.sampleRate = 0}},
        {"quality above the top", "/dev/null", {.encoderQuality = 128}},
    };
    for (const auto& c : cases) {
        std::string error;
        // Each case passes an error string, which create must fill whenever it returns null.
        EXPECT_EQ(AudioRecorder::create(c.path, c.settings, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST_F(AudioLevelsTest, WavFilesPlayLoopedFromTheMomentTheyAreChosen) {
    // Stereo frames (100, 300), (-200, -400), (1000, 3000): mixed down to 200, -300, 2000.
    const auto path = writeWav("levels-stereo.wav", 8000, 2, {100, 300, -200, -400, 1000, 3000});
    // The time is taken before the file is chosen, so frame 0 of the file plays at chosenAt.
    const double chosenAt = base::Clock::now();
    ASSERT_TRUE(Microphone::shared().setWavFile(path));
    const auto samples = read(chosenAt, 8000, 7);
    // The three frames loop, so indexes 3 to 6 repeat frames 0, 1 and 0 again.
    const std::vector<int> expected = {200, -300, 2000, 200, -300, 2000, 200};
    for (size_t index = 0; index < expected.size(); ++index) {
        // Samples come back as floats; multiplying by 32768 and rounding recovers the 16-bit
        // values.
        EXPECT_EQ(std::lround(samples[index] * 32768), expected[index]) << index;
    }
    // Read at another rate, the file keeps its own pace: sample frame 1 lasts 1/8000 s.
    EXPECT_EQ(std::lround(read(chosenAt + 1.5 / 8000, 44100, 1)[0] * 32768), -300);

    // The header claims 8-bit samples, which setWavFile refuses, as it does the plain text file
    // and the missing path.
    const auto eightBit = writeWav("levels-8bit.wav", 8000, 1, {1, 2}, 8);
    const auto text = base::Paths::temporary() + "/levels-not-a-wav.wav";
    std::ofstream(text) << "hello";
    for (const auto& bad : {eightBit, text, base::Paths::temporary() + "/levels-missing.wav"}) {
        EXPECT_FALSE(Microphone::shared().setWavFile(bad)) << bad;
    }
    // The looped stereo file chosen earlier is still playing.
    EXPECT_EQ(std::lround(read(chosenAt, 8000, 1)[0] * 32768), 200) << "a refused file changes nothing";
}

TEST_F(AudioLevelsTest, AnOutputCountsWhatItPlaysAtItsVolume) {
    // The output runs at 48 kHz with two channels. Each five-sample block is two whole frames and
    // a half, and only the whole frames are counted: four plays give 8 frames.
    media::AudioOutput output({48000, 2});
    const std::vector<int16_t> block = {16384, -16384, 8192, 0, 100};  // two whole frames and a half
    struct Case {
        float volume;
        float expectedVolume;
        double peak;
    };
    // The peak is computed after volume: 16384/32768 = 0.5 gives -6.02 dB, volume 0.5 gives 0.25
    // and -12.04 dB, volume 2 is clamped to 1, and volume 0 reads the -160 dB floor.
    for (const Case& c : {Case{1.0f, 1.0f, -6.02}, Case{0.5f, 0.5f, -12.04}, Case{2.0f, 1.0f, -6.02},
                          Case{0.0f, 0.0f, -160}}) {
        SCOPED_TRACE(c.volume);
        output.setVolume(c.volume);
        EXPECT_EQ(output.volume(), c.expectedVolume);
        output.play(block);
        EXPECT_NEAR(output.lastPeakPower(), c.peak, 0.01);
    }
    EXPECT_EQ(output.framesPlayed(), 8u);
    // 8 frames at 48000 frames per second.
    EXPECT_DOUBLE_EQ(output.secondsPlayed(), 8.0 / 48000);
}

}  // namespace
