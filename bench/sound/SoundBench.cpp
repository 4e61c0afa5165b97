// The camera's room at the monitor's loudspeaker, and the monitor's voice at the camera's
// loudspeaker, against ffmpeg and ffplay on the same road. A PulseAudio server of the bench's own
// has four null sinks: "room" (what the camera's microphone hears, room.monitor), "speaker" (the
// monitor's loudspeaker), "voice" (what the monitor's microphone hears) and "camspeaker" (the
// camera's loudspeaker). Tone bursts are played into a sink; the sink it is heard from and the
// loudspeaker's sink are recorded, and each burst is timed from where it was played to where it
// was heard. Each run: `zorvik camera` and `zorvik monitor CODE` over RTMP (the room to the
// monitor's speaker; then the monitor's talk button held, its voice to the camera's speaker); the
// same over WebRTC (the stand-in's operator puts the camera on it: WHIP to the stand-in's peer,
// WHEP to the monitor); then, alone, ffmpeg publishing room.monitor (-f pulse, AAC, FLV) into the
// same nginx and ffplay (-fflags nobuffer -flags low_delay) playing it to "speaker", started once
// the stream is published and warmed up as the phones are (the speaker kept awake, see ffmpegPair),
// timed once its delay has settled. Ratios are ours over ffmpeg's, the WebRTC road's prefixed "whep-".
//
//   zorvik_bench_sound [--runs N] [--bursts N] [--spacing S] [--warmup S] [--zorvik PATH]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/BenchArguments.h"
#include "bench/PhoneEnvironment.h"
#include "bench/PhoneServers.h"
#include "bench/RunRatios.h"
#include "bench/sound/HeardBursts.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/PulseAudioServer.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStartWait = 60;
constexpr const char* kVoiceSink = "voice";
constexpr const char* kCameraSpeakerSink = "camspeaker";
constexpr int kWavRate = 48000;
constexpr double kBurstSeconds = 0.2;
// The ffmpeg pair's delay has settled when the medians of two sets of bursts in a row are this close.
constexpr double kSettledWithin = 0.05;
constexpr int kMostPairSets = 4;

struct Settings {
    int runs = 3;
    int bursts = 8;
    double spacing = 2;
    double warmup = 8;
    std::string zorvik = ZORVIK_EXECUTABLE;
};

std::optional<double> percentile(std::vector<double> values, double share) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Half a second of quiet, then the bursts: 1 kHz at half scale.
void writeBursts(const fs::path& path, const Settings& settings) {
    const auto frames = size_t((0.5 + settings.bursts * settings.spacing) * kWavRate);
    std::vector<int16_t> samples(frames, 0);
    for (int burst = 0; burst < settings.bursts; ++burst) {
        const auto start = size_t((0.5 + burst * settings.spacing) * kWavRate);
        for (size_t i = 0; i < size_t(kBurstSeconds * kWavRate); ++i) {
            samples[start + i] = int16_t(16000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / kWavRate));
        }
    }
    std::ofstream file(path, std::ios::binary);
    const auto little = [&file](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.put(char((value >> (8 * i)) & 0xFF));
    };
    const auto dataBytes = uint32_t(samples.size() * 2);
    file.write("RIFF", 4);
    little(36 + dataBytes, 4);
    file.write("WAVEfmt ", 8);
    little(16, 4), little(1, 2), little(1, 2), little(kWavRate, 4), little(kWavRate * 2, 4), little(2, 2), little(16, 2);
    file.write("data", 4);
    little(dataBytes, 4);
    file.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

// Bursts played into `sink`, timed from its monitor to `heardFrom`: the delays in seconds.
std::vector<double> timeBursts(const PulseAudioServer& sound, const std::string& sink, const std::string& heardFrom,
                               const fs::path& wav, const Settings& settings) {
    auto& loop = base::RunLoop::main();
    HeardBursts played(sink + ".monitor");
    HeardBursts heard(heardFrom);
    auto player = sound.play(wav.string(), sink);
    loop.runUntil([&] { return !player->running(); }, settings.bursts * settings.spacing + 20);
    loop.runFor(settings.spacing);
    played.stop();
    heard.stop();
    const double quiet = settings.spacing / 2;
    return burstDelays(played.onsets(quiet), heard.onsets(quiet), settings.spacing - kBurstSeconds);
}

void say(const char* what, const std::vector<double>& delays, const Settings& settings) {
    if (delays.empty()) {
        std::printf("  %-36s no burst heard\n", what);
        return;
    }
    std::printf("  %-36s median %.3f s, p95 %.3f s, min %.3f s, max %.3f s (%zu of %d bursts)\n", what,
                *percentile(delays, 0.5), *percentile(delays, 0.95), *percentile(delays, 0), *percentile(delays, 1),
                delays.size(), settings.bursts);
}

class Bench {
public:
    Bench(PulseAudioServer& sound, PhoneServers& servers, Settings settings, fs::path folder)
        : sound_(sound), servers_(servers), settings_(settings), folder_(std::move(folder)), wav_(folder_ / "bursts.wav") {
        writeBursts(wav_, settings_);
    }

    struct Phones {
        std::vector<double> room;
        std::vector<double> talkback;
    };

    enum class Road { rtmp, webrtc };

    // The camera's room to the monitor's speaker, then the monitor's voice to the camera's speaker.
    std::optional<Phones> phones(int run, Road road) {
        auto& loop = base::RunLoop::main();
        // The journal of this launch alone.
        fs::remove(cameraJournal());
        auto camera = launch({"camera"}, "camera",
                             {{"ZORVIK_CAMERA", "synthetic"},
                              {"ZORVIK_SOUND_INPUT", PulseAudioServer::kRoomSource},
                              {"ZORVIK_SOUND_OUTPUT", kCameraSpeakerSink}});
        if (!loop.runUntil([&] { return !servers_.firstCode().empty(); }, kStartWait)) {
            return std::cerr << "the camera made no code\n" << camera->output(), std::nullopt;
        }
        const std::string code = servers_.firstCode();
        if (road == Road::webrtc && !putOnWebRtc(code)) {
            return std::cerr << "the camera did not publish over WHIP\n" << camera->output(), std::nullopt;
        }
        const auto preferences = folder_ / "monitor" / "Library" / "Preferences";
        fs::create_directories(preferences);
        std::ofstream(preferences / "zorvik.defaults.json")
            << nlohmann::json{{"firstStart", "NO"},
                              {"isNoNeedToShowSkipButtonInLogin", true},
                              {"qzMonPushPrimerShownOnce", true},
                              {"qzCamSeen_" + code, true},
                              {"qzSoundOff_" + code, false}}
                   .dump();
        const auto commands = folder_ / ("monitor-commands-" + std::to_string(run) + ".txt");
        std::ofstream(commands).flush();
        auto monitor = launch({"monitor", code, "--commands", commands.string()}, "monitor",
                              {{"ZORVIK_SOUND_INPUT", std::string(kVoiceSink) + ".monitor"},
                               {"ZORVIK_SOUND_OUTPUT", PulseAudioServer::kSpeakerSink}});
        std::optional<MonitorStatus> status;
        const std::string via = road == Road::webrtc ? "webrtc" : "rtmp";
        if (!monitorShows(*monitor, [&](const MonitorStatus& s) { return s.frames > 0 && s.live && s.via == via; }, kStartWait,
                          status)) {
            return std::cerr << "the monitor shows no live picture\n" << monitor->output(), std::nullopt;
        }
        loop.runFor(settings_.warmup);
        Phones delays;
        delays.room = timeBursts(sound_, PulseAudioServer::kRoomSink, PulseAudioServer::kSpeakerMonitor, wav_, settings_);
        std::ofstream(commands, std::ios::app) << "talk " << int(settings_.bursts * settings_.spacing + 4 * settings_.warmup)
                                               << "\n";
        loop.runFor(2 * settings_.warmup);
        delays.talkback = timeBursts(sound_, kVoiceSink, std::string(kCameraSpeakerSink) + ".monitor", wav_, settings_);
        monitor->stop();
        camera->stop();
        return delays;
    }

    // Back on RTMP, as the camera starts the next run.
    void putOnRtmp(const std::string& code) { askForTransport(code, "rtmp"); }

    // ffmpeg publishing the room, ffplay playing it to the speaker, started as the phones are: the
    // player once the stream is published (the monitor once the camera publishes), then the same
    // warm-up; its bursts are timed again until two sets agree, and the last set counts.
    // The speaker is listened to (20 ms fragments) from before ffplay starts: an idle null sink
    // renders over a second ahead, a stream joining it starts behind that, and ffplay, playing every
    // sample by its sound clock, keeps it as delay for good (0.04-1.55 s by start). A loudspeaker
    // plays in short periods; ours shed such a start themselves, holding at most 0.15 s queued.
    std::vector<double> ffmpegPair(int run) {
        auto& loop = base::RunLoop::main();
        const std::string url = servers_.rtmp->rtmpUrl("ffpair" + std::to_string(run));
        ChildProcess publisher({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "pulse", "-fragment_size", "1920", "-i",
                                PulseAudioServer::kRoomSource, "-ac", "1", "-c:a", "aac", "-b:a", "64k", "-f", "flv", url},
                               {}, folder_ / "ffmpeg.log");
        const std::string probe = "timeout 10 ffprobe -v quiet -rw_timeout 5000000 '" + url + "'";
        if (!loop.runUntil([&] { return std::system(probe.c_str()) == 0; }, kStartWait)) {
            return std::cerr << "ffmpeg did not publish\n" << publisher.output(), std::vector<double>{};
        }
        const auto listener = sound_.startRecording(PulseAudioServer::kSpeakerMonitor, "/dev/null", kWavRate);
        ChildProcess player({"ffplay", "-nodisp", "-loglevel", "error", "-fflags", "nobuffer", "-flags", "low_delay", url},
                            {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SINK", PulseAudioServer::kSpeakerSink}},
                            folder_ / "ffplay.log");
        loop.runFor(settings_.warmup);
        std::vector<double> delays;
        std::optional<double> before;
        for (int set = 1; set <= kMostPairSets; ++set) {
            delays = timeBursts(sound_, PulseAudioServer::kRoomSink, PulseAudioServer::kSpeakerMonitor, wav_, settings_);
            const auto median = percentile(delays, 0.5);
            std::printf("  ffmpeg to ffplay, set %d: median %s\n", set, median ? std::to_string(*median).c_str() : "-");
            if (!player.running()) return std::cerr << "ffplay ended\n" << player.output(), std::vector<double>{};
            if (before && median && std::abs(*median - *before) <= kSettledWithin) break;
            before = median;
        }
        player.stop();
        publisher.stop();
        return delays;
    }

private:
    fs::path cameraJournal() const { return folder_ / "camera" / "Library" / "Application Support" / "qzdiag" / "journal.log"; }

    // How many times the camera's journal has an event whose name starts with `prefix`.
    size_t journalled(const std::string& prefix) const {
        const auto events = journalEventsIn(cameraJournal().string());
        return size_t(std::count_if(events.begin(), events.end(), [&](const std::string& event) { return event.starts_with(prefix); }));
    }

    bool askForTransport(const std::string& code, const std::string& transport) {
        httplib::Client client("127.0.0.1", servers_.service->port());
        client.set_read_timeout(std::chrono::seconds(10));
        const auto answer = client.Post("/operator/camera_transport", httplib::Params{{"code", code}, {"video_transport", transport}});
        return answer && answer->status == 200;
    }

    // Once the camera publishes (over RTMP, as it starts), the operator puts it on WebRTC; true when
    // its WHIP session is ready. A WHIP start that misses its deadline keeps WHIP off until the
    // transport changes: it is switched away and back to try again.
    bool putOnWebRtc(const std::string& code) {
        auto& loop = base::RunLoop::main();
        if (!loop.runUntil([&] { return journalled("cam_state_2") > 0; }, kStartWait)) return false;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const size_t ready = journalled("cam_whip_ready");
            const size_t failures = journalled("cam_whip_fail_");
            if (!askForTransport(code, "webrtc")) return false;
            loop.runUntil([&] { return journalled("cam_whip_ready") > ready || journalled("cam_whip_fail_") > failures; }, kStartWait);
            if (journalled("cam_whip_ready") > ready) return true;
            askForTransport(code, "rtmp");
            loop.runFor(2);
        }
        return false;
    }

    std::unique_ptr<ChildProcess> launch(std::vector<std::string> arguments, const std::string& phone,
                                         const std::map<std::string, std::string>& extra) {
        auto environment = phoneEnvironment(*servers_.service, servers_.broker);
        environment.insert(extra.begin(), extra.end());
        return launchPhone(settings_.zorvik, folder_, phone, std::move(arguments), environment);
    }

    PulseAudioServer& sound_;
    PhoneServers& servers_;
    const Settings settings_;
    const fs::path folder_;
    const fs::path wav_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    BenchArguments arguments("Sound delay from the camera's room to the monitor's loudspeaker and back (talk), against "
                             "ffmpeg and ffplay on the same road.");
    arguments.option("--runs", settings.runs, "paired runs")
        .option("--bursts", settings.bursts, "tone bursts timed per road and run")
        .option("--spacing", settings.spacing, "seconds between bursts")
        .option("--warmup", settings.warmup, "seconds a road plays before its bursts")
        .option("--zorvik", settings.zorvik, "the zorvik executable measured");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();

    PulseAudioServer sound;
    if (!sound.start()) return std::cerr << "PulseAudio did not start\n" << sound.log(), 1;
    for (const char* sink : {kVoiceSink, kCameraSpeakerSink}) {
        const auto command = "pactl load-module module-null-sink sink_name=" + std::string(sink) + " >/dev/null";
        if (std::system(command.c_str()) != 0) return std::cerr << "cannot add the sink " << sink << "\n", 1;
    }
    PhoneServers servers;
    if (!servers.start()) return 1;
    const auto folder = fs::path(base::Paths::temporary()) / "sound-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::printf("bursts of %.1f s every %.1f s; the phones' and servers' logs: %s\n", kBurstSeconds, settings.spacing,
                folder.c_str());

    Bench bench(sound, servers, settings, folder);
    RunRatios ratios;
    for (int run = 1; run <= settings.runs; ++run) {
        std::printf("run %d\n", run);
        const auto overRtmp = bench.phones(run, Bench::Road::rtmp);
        const auto overWebRtc = bench.phones(run, Bench::Road::webrtc);
        bench.putOnRtmp(servers.firstCode());
        const auto ffmpeg = bench.ffmpegPair(run);
        const auto road = [&](const std::optional<Bench::Phones>& phones, const std::string& name, const std::string& prefix) {
            if (phones) {
                say(("room to monitor speaker" + name).c_str(), phones->room, settings);
                say(("talk-back to camera speaker" + name).c_str(), phones->talkback, settings);
            }
            const auto ours = [&](auto member, double share) {
                return phones ? percentile((*phones).*member, share) : std::nullopt;
            };
            ratios.add(prefix + "room-to-speaker-median", quotient(ours(&Bench::Phones::room, 0.5), percentile(ffmpeg, 0.5)));
            ratios.add(prefix + "room-to-speaker-p95", quotient(ours(&Bench::Phones::room, 0.95), percentile(ffmpeg, 0.95)));
            ratios.add(prefix + "talkback-median", quotient(ours(&Bench::Phones::talkback, 0.5), percentile(ffmpeg, 0.5)));
        };
        road(overRtmp, "", "");
        road(overWebRtc, " (WHEP)", "whep-");
        say("ffmpeg to ffplay", ffmpeg, settings);
        std::fflush(stdout);
    }
    ratios.print();
    servers.service->stop();
    return 0;
}
