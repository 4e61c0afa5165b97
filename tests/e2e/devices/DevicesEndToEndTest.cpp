// `zorvik camera` and `zorvik monitor CODE` on the machine's devices as the configuration names
// them: the camera films a GStreamer source standing in for its device and hears the "room" of a
// PulseAudio server of the test's own, and publishes both; it keeps publishing, or recovers, when
// the sound server goes away and comes back; a loud burst in the room sets off its sound alert and
// recording; the melody and the voice message the monitor sends come out of the camera's
// "speaker", and a voice message recorded the moment the recorder is up holds all the monitor's
// microphone heard; the monitor plays the camera's live sound to the server's "speaker".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/base/Paths.h"
#include "platform/media/AudioFile.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"
#include "standin/PushApi.h"
#include "standin/PushNetwork.h"
#include "standin/Store.h"
#include "tests/e2e/devices/ToneWindows.h"
#include "tests/support/PulseAudioServer.h"

namespace {

constexpr double kWait = 45;
// What the published stream is probed for: the room's tone in some whole second of this long.
constexpr double kListen = 5;
constexpr int kRate = 16000;
constexpr double kRoomTone = 700;
// The third melody's pitch.
constexpr double kMelodyThreeTone = 554;
// What the monitor's microphone hears in the room while the person speaks a voice message.
constexpr double kVoiceTone = 620;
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
        admitPhones();
    }

    void TearDown() override {
        recording_.reset();
        monitor_.reset();
        camera_.reset();
        room_.reset();
        sound_.stop();
        PhonesFixture::TearDown();
    }

    // A tone of a minute in the room, from now on.
    void playRoomTone(double frequency, double amplitude) {
        writeToneWav(folder_ / "room.wav", frequency, 60, amplitude, 48000);
        room_ = sound_.play(folder_ / "room.wav", PulseAudioServer::kRoomSink);
    }

    void startCamera(const std::string& cameraSetting, const std::string& soundInput = PulseAudioServer::kRoomSource,
                     const std::string& soundOutput = "synthetic") {
        phoneEnvironment_["ZORVIK_CAMERA"] = cameraSetting;
        phoneEnvironment_["ZORVIK_SOUND_INPUT"] = soundInput;
        phoneEnvironment_["ZORVIK_SOUND_OUTPUT"] = soundOutput;
        camera_ = startPhone({"camera"}, "camera");
        code_ = launchedCode(*camera_, kWait);
        ASSERT_FALSE(code_.empty()) << camera_->output();
    }

    bool waitForOutput(ChildProcess& phone, const std::string& text) {
        return loop().runUntil([&] { return phone.output().find(text) != std::string::npos; }, kWait);
    }

    // A user default the phone has written.
    nlohmann::json storedDefault(const std::string& phone, const std::string& key) {
        std::ifstream file(folder_ / phone / "Library" / "Preferences" / "zorvik.defaults.json");
        const auto defaults = nlohmann::json::parse(file, nullptr, false);
        return defaults.is_object() && defaults.contains(key) ? defaults[key] : nlohmann::json();
    }

    size_t soundEvents() {
        const auto events = service_->store().events(code_);
        return size_t(std::count_if(events.begin(), events.end(), [](const auto& event) { return event.pushType == "2"; }));
    }

    bool tagged(const std::string& key) { return !service_->pushNetwork().network().devicesTagged(key, code_).empty(); }

    // Whether the speaker's monitor has carried the tone since recordSpeaker().
    bool speakerHeard(double frequency) { return hearsTone(readRawSamples(folder_ / "speaker.raw"), kRate, frequency); }
    void recordSpeaker() {
        recording_ = sound_.startRecording(PulseAudioServer::kSpeakerMonitor, folder_ / "speaker.raw", kRate);
    }

    std::string outputs() {
        return "camera:\n" + camera_->output() + "\nmonitor:\n" + (monitor_ ? monitor_->output() : "");
    }

    bool publishedSoundHasTheRoomTone(double within) {
        return loop().runUntil([&] { return hearsTone(streamSound(rtmp_->rtmpUrl(code_), kListen), kRate, kRoomTone); },
                               within);
    }

    // Whether some recording of the speaker's monitor, a few seconds at a time, hears the tone.
    bool speakerHearsInTime(double frequency, double within) {
        int peak = 0;
        const bool heard = loop().runUntil(
            [&] {
                auto recording = std::async(std::launch::async, [&] {
                    return sound_.record(PulseAudioServer::kSpeakerMonitor, kListen, kRate);
                });
                loop().runUntil([&] { return recording.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                2 * kListen);
                const auto samples = recording.get();
                for (int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
                return hearsTone(samples, kRate, frequency);
            },
            within);
        if (!heard) ADD_FAILURE() << "loudest sample " << peak;
        return heard;
    }

    // A monitor whose microphone hears the room, where the voice's tone plays, driven by command().
    void startMonitorInTheRoom() {
        playRoomTone(kVoiceTone, 0.3);
        phoneEnvironment_["ZORVIK_SOUND_INPUT"] = PulseAudioServer::kRoomSource;
        phoneEnvironment_["ZORVIK_SOUND_OUTPUT"] = "synthetic";
        seedDefaults("monitor",
                     {{"firstStart", "NO"}, {"isNoNeedToShowSkipButtonInLogin", true}, {"qzMonPushPrimerShownOnce", true}});
        commands_ = folder_ / "monitor-commands.txt";
        std::ofstream(commands_).flush();
        monitor_ = startPhone({"monitor", code_, "--commands", commands_.string()}, "monitor");
        // Its monitor screen is up once it has tagged its push token for the camera.
        ASSERT_TRUE(loop().runUntil([&] { return tagged("translationID"); }, kWait)) << outputs();
    }

    void command(const std::string& line) { std::ofstream(commands_, std::ios::app) << line << "\n"; }

    // The voice message the service received, once it has one.
    std::optional<std::filesystem::path> uploadedVoiceMessage() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(service_->uploadsDirectory(), error)) {
            if (entry.path().extension() == ".m4a") return entry.path();
        }
        return std::nullopt;
    }

    // A monitor playing the camera's live sound to the speaker, its picture live.
    void startListeningMonitor() {
        phoneEnvironment_["ZORVIK_SOUND_INPUT"] = "synthetic";
        phoneEnvironment_["ZORVIK_SOUND_OUTPUT"] = PulseAudioServer::kSpeakerSink;
        // A phone that watched this camera before and left its sound on (a new camera starts muted).
        seedDefaults("monitor", {{"qzCamSeen_" + code_, true}, {"qzSoundOff_" + code_, false}});
        monitor_ = startPhone({"monitor", code_}, "monitor");
        std::optional<MonitorStatus> status;
        ASSERT_TRUE(monitorShows(*monitor_, [](const MonitorStatus& s) { return s.frames > 0 && s.live; }, kWait, status))
            << outputs();
    }

    PulseAudioServer sound_;
    std::unique_ptr<ChildProcess> room_;
    std::unique_ptr<ChildProcess> recording_;
    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
    std::string code_;
    std::filesystem::path commands_;
};

TEST_F(DevicesEndToEndTest, TheCameraPublishesItsDevicesPictureAndSoundAndRecoversFromTheSoundServerGoing) {
    playRoomTone(kRoomTone, 0.3);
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
    playRoomTone(kRoomTone, 0.3);
    EXPECT_TRUE(publishedSoundHasTheRoomTone(20)) << camera_->output();
    EXPECT_TRUE(camera_->running());
    EXPECT_TRUE(averageColour(rtmp_->rtmpUrl(code_)).has_value());
}

TEST_F(DevicesEndToEndTest, ALoudBurstInTheRoomSetsOffTheCamerasSoundAlertAndItsRecording) {
    // The camera says what its microphone heard loud among its developer's lines.
    phoneEnvironment_["ZORVIK_VERBOSE"] = "1";
    startCamera(kStandInCamera);
    httplib::Client service("127.0.0.1", service_->port());
    for (const char* setting : {"send_auto_audio_time.php?enabled=10", "send_auto_audio.php?enabled=1",
                                "send_audiomotion.php?enabled=1"}) {
        ASSERT_TRUE(service.Get("/api/" + std::string(setting) + "&code=" + code_)) << setting;
    }
    ASSERT_TRUE(loop().runUntil(
        [&] {
            return storedDefault("camera", "audioMotionEnabled") == true &&
                   storedDefault("camera", "autoAudioDetectorRecord") == true;
        },
        kWait))
        << camera_->output();
    // Publishing: the camera's microphone is on, and its room quiet: nothing yet.
    ASSERT_TRUE(loop().runUntil([&] { return averageColour(rtmp_->rtmpUrl(code_)).has_value(); }, kWait))
        << camera_->output();
    EXPECT_EQ(soundEvents(), 0u);

    writeToneWav(folder_ / "burst.wav", 1000, 1, 0.9, 48000);
    room_ = sound_.play(folder_ / "burst.wav", PulseAudioServer::kRoomSink);
    EXPECT_TRUE(loop().runUntil([&] { return soundEvents() == 1; }, kWait)) << camera_->output();
    EXPECT_TRUE(waitForOutput(*camera_, "SOUND!!!!")) << camera_->output();
    EXPECT_TRUE(loop().runUntil([&] { return !service_->store().recordings(code_).empty(); }, kWait))
        << camera_->output();
    EXPECT_EQ(soundEvents(), 1u) << "one burst, one alert";
}

TEST_F(DevicesEndToEndTest, AMelodyAndAVoiceMessageFromTheMonitorComeOutOfTheCamerasSpeaker) {
    phoneEnvironment_["ZORVIK_PUSH_NETWORK"] = service_->pushBase();
    startCamera("synthetic", "synthetic", PulseAudioServer::kSpeakerSink);
    ASSERT_TRUE(loop().runUntil([&] { return tagged("streamID"); }, kWait)) << camera_->output();
    ASSERT_NO_FATAL_FAILURE(startMonitorInTheRoom());
    recordSpeaker();

    command("melody 3");
    EXPECT_TRUE(waitForOutput(*camera_, "Melody zorvik_3.m4a played to the end")) << outputs();
    EXPECT_TRUE(loop().runUntil([&] { return speakerHeard(kMelodyThreeTone); }, kWait)) << outputs();
    EXPECT_FALSE(speakerHeard(kVoiceTone)) << "the voice message is not sent yet";

    command("voice 4");
    EXPECT_TRUE(waitForOutput(*monitor_, "zorvik: command voice 4: done")) << outputs();
    EXPECT_TRUE(loop().runUntil([&] { return speakerHeard(kVoiceTone); }, kWait)) << outputs();
}

// The person presses Record the moment the recorder is up and speaks at once: the message holds
// what the microphone heard from the press on, its first moment included.
TEST_F(DevicesEndToEndTest, AVoiceMessageRecordedAsSoonAsTheRecorderIsUpHoldsTheVoiceFromItsFirstMoment) {
    phoneEnvironment_["ZORVIK_PUSH_NETWORK"] = service_->pushBase();
    startCamera("synthetic", "synthetic");
    ASSERT_NO_FATAL_FAILURE(startMonitorInTheRoom());

    command("voice 10");
    ASSERT_TRUE(waitForOutput(*monitor_, "zorvik: command voice 10: done")) << outputs();
    std::optional<std::filesystem::path> sent;
    ASSERT_TRUE(loop().runUntil([&] { return (sent = uploadedVoiceMessage()).has_value(); }, kWait)) << outputs();
    const auto message = media::AudioFile::read(sent->string());
    ASSERT_TRUE(message) << sent->string();
    ASSERT_EQ(message->channels, 1);
    EXPECT_TRUE(hearsTone(message->samples, int(message->sampleRate), kVoiceTone));
    // "Send" comes 10 s after Record, or a little later on a loaded machine.
    const auto tone = toneWindows(message->samples, int(message->sampleRate));
    EXPECT_GE(tone.heardSeconds, 10 - 0.05) << message->durationSeconds() << " s long";
    EXPECT_LE(tone.longestSilence, 0.05 + 1e-9) << "silent from the start for " << tone.leadingSilence << " s\n" << outputs();
}

TEST_F(DevicesEndToEndTest, TheMonitorPlaysTheCamerasLiveSoundToTheSpeaker) {
    playRoomTone(kRoomTone, 0.3);
    startCamera("synthetic");
    ASSERT_NO_FATAL_FAILURE(startListeningMonitor());
    EXPECT_TRUE(speakerHearsInTime(kRoomTone, kWait)) << outputs();
}

TEST_F(DevicesEndToEndTest, AStoppedSoundServerHoldsNeitherPhoneAndSoundFlowsAgainOnceItContinues) {
    playRoomTone(kRoomTone, 0.3);
    startCamera("synthetic", PulseAudioServer::kRoomSource, PulseAudioServer::kSpeakerSink);
    ASSERT_TRUE(publishedSoundHasTheRoomTone(kWait)) << camera_->output();
    ASSERT_NO_FATAL_FAILURE(startListeningMonitor());
    ASSERT_TRUE(speakerHearsInTime(kRoomTone, kWait)) << outputs();

    sound_.freeze();
    EXPECT_TRUE(waitForOutput(*camera_, "Microphone: lost")) << outputs();
    EXPECT_TRUE(waitForOutput(*monitor_, "Loudspeaker: lost")) << outputs();
    for (auto* phone : {camera_.get(), monitor_.get()}) {
        const auto before = std::chrono::steady_clock::now();
        phone->signal(SIGTERM);
        EXPECT_EQ(phone->waitForExit(kWait), 0) << outputs();
        // Nothing of the process waits on the server, so it ends as fast as with none.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 2) << outputs();
    }
    const auto saidOnce = [](const std::string& output, const std::string& text) {
        const auto first = output.find(text);
        return first != std::string::npos && output.find(text, first + 1) == std::string::npos;
    };
    EXPECT_TRUE(saidOnce(camera_->output(), "Microphone: lost")) << camera_->output();
    EXPECT_TRUE(saidOnce(monitor_->output(), "Loudspeaker: lost")) << monitor_->output();

    sound_.thaw();
    startCamera("synthetic", PulseAudioServer::kRoomSource, PulseAudioServer::kSpeakerSink);
    ASSERT_NO_FATAL_FAILURE(startListeningMonitor());
    EXPECT_TRUE(speakerHearsInTime(kRoomTone, kWait)) << outputs();
}

TEST_F(DevicesEndToEndTest, ABurstInTheRoomReachesTheMonitorsSpeakerWithItsPictures) {
    // A clip whose picture turns white for 2.1 s of every 4.3 while a 1 kHz burst sounds, blue and
    // silent for the rest (a cycle the monitor's status line, once a second, meets at every phase):
    // the camera films it and plays its sound into the room its microphone hears, both on the
    // process clock.
    const auto clip = folder_ / "bursts.mkv";
    const std::string make =
        "ffmpeg -y -loglevel error -f lavfi -i \"color=c=blue:s=160x120:r=15:d=300,drawbox=c=white:t=fill:enable='lt(mod(t,4.3),2.1)'\""
        " -f lavfi -i \"sine=f=1000:r=48000:d=300,volume=volume='4*lt(mod(t,4.3),2.1)':eval=frame\" -c:v mjpeg -q:v 5 -c:a pcm_s16le '" +
        clip.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    startCamera("pipeline:filesrc location=" + clip.string() + " ! matroskademux name=d d.audio_0 ! queue ! audioconvert ! "
                "audioresample ! pulsesink device=" + PulseAudioServer::kRoomSink +
                " buffer-time=40000 latency-time=10000 d.video_0 ! queue ! jpegdec ! clocksync");
    ASSERT_NO_FATAL_FAILURE(startListeningMonitor());

    // What the monitor shows, second by second, beside what its speaker played until then (the
    // recording's length when the line came: it starts when the recorder is ready, not when asked).
    recordSpeaker();
    const auto recorded = [this] {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(folder_ / "speaker.raw", error);
        return error ? 0.0 : double(bytes / 2) / kRate;
    };
    struct Shown {
        double at;  // seconds into the recording
        bool white;
    };
    std::vector<Shown> shown;
    size_t lines = 0;
    const auto countLines = [this] {
        const auto output = monitor_->output();
        size_t count = 0;
        for (size_t at = output.find("[monitor] frames="); at != std::string::npos; at = output.find("[monitor] frames=", at + 1)) ++count;
        return count;
    };
    lines = countLines();
    loop().runUntil(
        [&] {
            const size_t now = countLines();
            if (now == lines) return false;
            lines = now;
            const auto status = lastMonitorStatus(monitor_->output());
            if (!status || !status->colour) return false;
            const auto [red, green, blue] = *status->colour;
            // The camera's picture is darker than the clip's: white comes out grey.
            const bool white = red > 40 && std::abs(red - blue) < 20;
            const bool blueOnly = blue > 40 && blue > 2 * red && blue > 2 * green;
            if (white || blueOnly) {
                shown.push_back({recorded(), white});
            }
            return shown.size() >= 30;
        },
        2 * kWait);
    recording_.reset();
    ASSERT_GE(shown.size(), 16u) << outputs();

    const auto heard = readRawSamples(folder_ / "speaker.raw");
    const auto level = [&](double from, double to) {
        const auto first = size_t(std::max(0.0, from) * kRate);
        const auto last = std::min(heard.size(), size_t(std::max(0.0, to) * kRate));
        double sum = 0;
        for (size_t i = first; i < last; ++i) sum += double(heard[i]) * heard[i];
        return last > first ? std::sqrt(sum / double(last - first)) : 0.0;
    };
    double loudest = 0;
    for (double at = 0; at + 0.1 < double(heard.size()) / kRate; at += 0.1) loudest = std::max(loudest, level(at, at + 0.1));
    EXPECT_GT(loudest, 500) << "the burst never reached the speaker\n" << outputs();

    // While the picture is white the burst sounds, while it is blue it does not: the sound plays
    // with its pictures (a status line on a change of picture can fall either way).
    int agreeing = 0;
    std::string seen;
    for (const auto& line : shown) {
        const double heardThen = level(line.at - 0.2, line.at);
        agreeing += (heardThen > loudest / 3) == line.white;
        seen += std::to_string(line.at) + (line.white ? " white " : " blue ") + std::to_string(heardThen / loudest) + "\n";
    }
    EXPECT_GE(agreeing, int(shown.size()) * 3 / 4) << agreeing << " of " << shown.size() << "\n" << seen << outputs();
}

}  // namespace
