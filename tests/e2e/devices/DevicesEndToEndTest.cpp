// `zorvik camera` and `zorvik monitor CODE` on the machine's devices as the configuration names
// them: the camera films a GStreamer source standing in for its device and hears the "room" of a
// PulseAudio server of the test's own, and publishes both; it keeps publishing, or recovers, when
// the sound server goes away and comes back; the monitor plays the camera's live sound to the
// server's "speaker".
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <future>
#include <optional>

#include "platform/base/Paths.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"
#include "tests/support/PulseAudioServer.h"

namespace {

constexpr double kWait = 45;
// What the published stream is probed for: the room's tone in some whole second of this long.
constexpr double kListen = 5;
constexpr int kRate = 16000;
constexpr double kRoomTone = 700;
// A white ball moving over blue.
constexpr const char* kStandInCamera =
    "pipeline:videotestsrc is-live=true pattern=ball background-color=0xff0000ff ! video/x-raw,framerate=30/1";

// Decoded output of ffmpeg reading a live stream, or nothing.
std::string ffmpegRead(const std::string& url, const std::string& output) {
    const auto command = "timeout 30 ffmpeg -nostdin -loglevel error -rw_timeout 10000000 -i '" + url + "' " + output +
                         " - 2>/dev/null";
    std::string bytes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return bytes;
    char block[8192];
    for (size_t read; (read = fread(block, 1, sizeof block, pipe)) > 0;) bytes.append(block, read);
    pclose(pipe);
    return bytes;
}

std::vector<int16_t> streamSound(const std::string& url, double seconds) {
    const auto bytes = ffmpegRead(url, "-vn -t " + std::to_string(seconds) + " -ac 1 -ar " + std::to_string(kRate) +
                                           " -f s16le");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The average colour of one picture of the stream.
std::optional<std::array<double, 3>> averageColour(const std::string& url) {
    const auto bytes = ffmpegRead(url, "-frames:v 1 -vf scale=32:18 -f rawvideo -pix_fmt rgb24");
    if (bytes.size() != 32 * 18 * 3) return std::nullopt;
    std::array<double, 3> sum{};
    for (size_t i = 0; i < bytes.size(); ++i) sum[i % 3] += uint8_t(bytes[i]);
    for (auto& channel : sum) channel /= 32 * 18;
    return sum;
}

class DevicesEndToEndTest : public PhonesFixture {
protected:
    void SetUp() override {
        PhonesFixture::SetUp();
        ASSERT_TRUE(sound_.start()) << sound_.log();
        writeToneWav(folder_ / "room.wav", kRoomTone, 60, 0.3, 48000);
        room_ = sound_.play(folder_ / "room.wav", PulseAudioServer::kRoomSink);
    }

    void TearDown() override {
        monitor_.reset();
        camera_.reset();
        room_.reset();
        sound_.stop();
        PhonesFixture::TearDown();
    }

    void startCamera(const std::string& cameraSetting) {
        phoneEnvironment_ = {{"ZORVIK_CAMERA", cameraSetting},
                             {"ZORVIK_SOUND_INPUT", PulseAudioServer::kRoomSource},
                             {"ZORVIK_SOUND_OUTPUT", "synthetic"}};
        camera_ = startPhone({"camera"}, "camera");
        code_ = launchedCode(*camera_, kWait);
        ASSERT_FALSE(code_.empty()) << camera_->output();
        ASSERT_TRUE(broker_.addCameraCode(code_, kMqttSalt));
        service_->updateCameraRecord(code_, {{"rtmp_base", rtmpBase()}});
    }

    bool publishedSoundHasTheRoomTone(double within) {
        return loop().runUntil([&] { return hearsTone(streamSound(rtmp_->rtmpUrl(code_), kListen), kRate, kRoomTone); },
                               within);
    }

    PulseAudioServer sound_;
    std::unique_ptr<ChildProcess> room_;
    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
    std::string code_;
};

TEST_F(DevicesEndToEndTest, TheCameraPublishesItsDevicesPictureAndSoundAndRecoversFromTheSoundServerGoing) {
    startCamera(kStandInCamera);
    std::optional<std::array<double, 3>> colour;
    ASSERT_TRUE(loop().runUntil([&] { return (colour = averageColour(rtmp_->rtmpUrl(code_))).has_value(); }, kWait))
        << camera_->output();
    const auto [red, green, blue] = *colour;
    EXPECT_GT(blue, 2 * red) << red << "," << green << "," << blue;
    EXPECT_GT(blue, 2 * green) << red << "," << green << "," << blue;
    EXPECT_TRUE(publishedSoundHasTheRoomTone(kWait)) << camera_->output();

    sound_.stop();
    ASSERT_TRUE(loop().runUntil([&] { return camera_->output().find("Microphone: lost") != std::string::npos; }, kWait))
        << camera_->output();
    ASSERT_TRUE(sound_.start()) << sound_.log();
    room_ = sound_.play(folder_ / "room.wav", PulseAudioServer::kRoomSink);
    EXPECT_TRUE(publishedSoundHasTheRoomTone(20)) << camera_->output();
    EXPECT_TRUE(camera_->running());
    EXPECT_TRUE(averageColour(rtmp_->rtmpUrl(code_)).has_value());
}

TEST_F(DevicesEndToEndTest, TheMonitorPlaysTheCamerasLiveSoundToTheSpeaker) {
    startCamera("synthetic");
    phoneEnvironment_ = {{"ZORVIK_CAMERA", "synthetic"},
                         {"ZORVIK_SOUND_INPUT", "synthetic"},
                         {"ZORVIK_SOUND_OUTPUT", PulseAudioServer::kSpeakerSink}};
    // A phone that watched this camera before and left its sound on (a new camera starts muted).
    seedDefaults("monitor", {{"qzCamSeen_" + code_, true}, {"qzSoundOff_" + code_, false}});
    monitor_ = startPhone({"monitor", code_}, "monitor");
    std::optional<MonitorStatus> status;
    ASSERT_TRUE(monitorShows(*monitor_, [](const MonitorStatus& s) { return s.frames > 0 && s.live; }, kWait, status))
        << monitor_->output() << camera_->output();
    int peak = 0;
    EXPECT_TRUE(loop().runUntil(
        [&] {
            auto recording = std::async(std::launch::async, [&] {
                return sound_.record(PulseAudioServer::kSpeakerMonitor, kListen, kRate);
            });
            loop().runUntil([&] { return recording.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            2 * kListen);
            const auto samples = recording.get();
            for (int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
            return hearsTone(samples, kRate, kRoomTone);
        },
        kWait))
        << "loudest sample " << peak << "\n"
        << monitor_->output();
}

}  // namespace
