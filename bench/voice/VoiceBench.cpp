// Voice messages through a PulseAudio microphone, as a person sends them: how much of each message
// reaches the camera's loudspeaker. A PulseAudio server of the bench's own has two null sinks: a
// 620 Hz tone at 0.3 plays into "room", which the monitor's microphone hears (room.monitor), and
// the camera plays to "speaker". Each run starts `zorvik camera` and `zorvik monitor CODE` afresh;
// for each length in turn the monitor runs `voice N` (the record item pressed, "Send" pressed N s
// later, as a person would), "speaker.monitor" is recorded at 16 kHz from then until the camera says
// the message "played to the end", and the message's share is its 10 ms windows above 0.05 RMS over
// its length. The first message of a run is the first after the monitor started. Beside it: the file
// the service received, its length and the silence it starts with.
//
//   zorvik_bench_voice [--runs N] [--lengths 10,10,29] [--zorvik PATH]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchArguments.h"
#include "bench/PhoneEnvironment.h"
#include "bench/PhoneServers.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioFile.h"
#include "standin/PushApi.h"
#include "standin/PushNetwork.h"
#include "tests/e2e/devices/ToneWindows.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PhoneConsole.h"
#include "tests/support/PulseAudioServer.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStartWait = 60;
constexpr double kVoiceTone = 620;
constexpr double kVoiceAmplitude = 0.3;
constexpr int kRecordingRate = 16000;
// Room to spare for each message's upload and playing beyond its own length.
constexpr double kMessageSlack = 60;

struct Settings {
    int runs = 1;
    std::string lengths = "10,10,29";
    std::string zorvik = ZORVIK_EXECUTABLE;
};

// "10,10,29" as whole seconds; empty when any is not a positive number.
std::vector<int> lengthsOf(const std::string& text) {
    std::vector<int> lengths;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        char* end = nullptr;
        const long length = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || length < 1) return {};
        lengths.push_back(int(length));
    }
    return lengths;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class Bench {
public:
    Bench(PulseAudioServer& sound, PhoneServers& servers, Settings settings, fs::path folder)
        : sound_(sound), servers_(servers), settings_(std::move(settings)), folder_(std::move(folder)) {}

    // False when the phones did not come up.
    bool run(int number, const std::vector<int>& lengths) {
        auto& loop = base::RunLoop::main();
        const auto runFolder = folder_ / ("run" + std::to_string(number));
        fs::create_directories(runFolder);
        double tone = 0;
        for (int length : lengths) tone += length + kMessageSlack;
        writeToneWav((runFolder / "room.wav").string(), kVoiceTone, kStartWait + tone, kVoiceAmplitude, 48000);
        auto room = sound_.play((runFolder / "room.wav").string(), PulseAudioServer::kRoomSink);

        auto camera = launch(runFolder, {"camera"}, "camera",
                             {{"ZORVIK_CAMERA", "synthetic"},
                              {"ZORVIK_SOUND_INPUT", "synthetic"},
                              {"ZORVIK_SOUND_OUTPUT", PulseAudioServer::kSpeakerSink}});
        const std::string code = launchedCode(*camera, kStartWait);
        if (code.empty() || !loop.runUntil([&] { return tagged("streamID", code); }, kStartWait)) {
            return std::cerr << "the camera did not come up\n" << camera->output(), false;
        }
        const auto commands = runFolder / "monitor-commands.txt";
        std::ofstream(commands).flush();
        seedMonitorDefaults(runFolder);
        auto monitor = launch(runFolder, {"monitor", code, "--commands", commands.string()}, "monitor",
                              {{"ZORVIK_SOUND_INPUT", PulseAudioServer::kRoomSource}, {"ZORVIK_SOUND_OUTPUT", "synthetic"}});
        // Its monitor screen is up once it has tagged its push token for the camera.
        if (!loop.runUntil([&] { return tagged("translationID", code); }, kStartWait)) {
            return std::cerr << "the monitor did not come up\n" << monitor->output(), false;
        }

        for (size_t index = 0; index < lengths.size(); ++index) {
            const int length = lengths[index];
            const auto heardFile = runFolder / ("speaker-" + std::to_string(index + 1) + ".raw");
            const size_t playedBefore = occurrences(camera->output(), "played to the end");
            auto speaker = sound_.startRecording(PulseAudioServer::kSpeakerMonitor, heardFile.string(), kRecordingRate);
            std::ofstream(commands, std::ios::app) << "voice " << length << "\n";
            const bool played = loop.runUntil(
                [&] { return occurrences(camera->output(), "played to the end") > playedBefore; }, length + kMessageSlack);
            speaker.reset();
            std::printf("run %d, message %zu: %d s%s\n", number, index + 1, length, index == 0 ? ", the first after start" : "");
            if (!played) {
                std::printf("  the camera did not play it\n");
                continue;
            }
            sayWhatWasSent();
            const auto heard = toneWindows(readRawSamples(heardFile.string()), kRecordingRate);
            std::printf("  at the camera's speaker: %.2f s of tone, share %.2f\n", heard.heardSeconds,
                        heard.heardSeconds / length);
            std::fflush(stdout);
        }
        monitor->stop();
        camera->stop();
        return true;
    }

private:
    std::unique_ptr<ChildProcess> launch(const fs::path& runFolder, std::vector<std::string> arguments, const std::string& phone,
                                         const std::map<std::string, std::string>& extra) {
        auto environment = phoneEnvironment(*servers_.service, servers_.broker);
        environment.insert(extra.begin(), extra.end());
        environment["ZORVIK_PUSH_NETWORK"] = servers_.service->pushBase();
        return launchPhone(settings_.zorvik, runFolder, phone, std::move(arguments), environment);
    }

    // A monitor past its first-start screens.
    static void seedMonitorDefaults(const fs::path& runFolder) {
        const auto preferences = runFolder / "monitor" / "Library" / "Preferences";
        fs::create_directories(preferences);
        std::ofstream(preferences / "zorvik.defaults.json")
            << nlohmann::json{{"firstStart", "NO"}, {"isNoNeedToShowSkipButtonInLogin", true}, {"qzMonPushPrimerShownOnce", true}}
                   .dump();
    }

    bool tagged(const std::string& key, const std::string& code) {
        return !servers_.service->pushNetwork().network().devicesTagged(key, code).empty();
    }

    // The newest voice message the service holds.
    void sayWhatWasSent() const {
        std::optional<fs::path> newest;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(servers_.service->uploadsDirectory(), error)) {
            if (entry.path().extension() != ".m4a") continue;
            if (!newest || fs::last_write_time(entry.path()) > fs::last_write_time(*newest)) newest = entry.path();
        }
        const auto sent = newest ? media::AudioFile::read(newest->string()) : std::nullopt;
        if (!sent) {
            std::printf("  sent: no file at the service\n");
            return;
        }
        const auto tone = toneWindows(sent->samples, int(sent->sampleRate));
        std::printf("  sent: %.2f s, %.2f s of tone, silent for %.2f s from its start\n", sent->durationSeconds(),
                    tone.heardSeconds, tone.leadingSilence);
    }

    PulseAudioServer& sound_;
    PhoneServers& servers_;
    const Settings settings_;
    const fs::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    BenchArguments arguments("Voice messages through a PulseAudio microphone: the share of each heard at the camera's "
                             "loudspeaker, the first after the monitor starts included.");
    arguments.option("--runs", settings.runs, "runs, each with phones started afresh")
        .option("--lengths", settings.lengths,
                "the messages of a run, in seconds, in order; under the recorder's 30 s limit, which stops a take before Send")
        .option("--zorvik", settings.zorvik, "the zorvik executable measured");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    const auto lengths = lengthsOf(settings.lengths);
    if (lengths.empty()) return std::cerr << "bad --lengths " << settings.lengths << "\n", 2;
    signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();

    PulseAudioServer sound;
    if (!sound.start()) return std::cerr << "PulseAudio did not start\n" << sound.log(), 1;
    PhoneServers servers;
    if (!servers.start()) return 1;
    const auto folder = fs::path(base::Paths::temporary()) / "voice-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::printf("a %.0f Hz tone at %.1f in the room; the phones' logs: %s\n", kVoiceTone, kVoiceAmplitude, folder.c_str());

    Bench bench(sound, servers, settings, folder);
    int failed = 0;
    for (int run = 1; run <= settings.runs; ++run) failed += bench.run(run, lengths) ? 0 : 1;
    servers.service->stop();
    return failed == 0 ? 0 : 1;
}
