// Capture to publish at 720p30, the device road against the synthetic road: the camera's live
// session (its capture, x264, the streaming buffer and the RTMP socket) publishes into nginx on
// loopback while filming a GStreamer source standing in for a camera or the synthetic camera, both
// filming the same moving picture: the stand-in replays the synthetic camera's pictures (its
// moving square) in a webcam's YUY2 from files, at 30 a second, which the device road converts
// with libyuv as each picture is taken at the session's pace. Each road runs in a process of its
// own, one after the other in each run. For
// each road: the time from a picture's capture stamp to the moment its RTMP packet has gone out on
// the connection (the socket's send of that picture, matched by the stream timestamp its capture
// stamp became), the pictures sent per second, and the process's CPU per second of filming, also
// without the stand-in's own streaming thread (what a webcam's driver does by DMA).
//
//   zorvik_bench_devices [--seconds N] [--warmup N] [--runs N] [--source "GStreamer source"]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include <libyuv.h>
#include <nlohmann/json.hpp>

#include "bench/BenchArguments.h"
#include "bench/RunRatios.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "camera/publish/YMStreamRTMPSocket.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SyntheticVideoSource.h"
#include "tests/support/NginxRtmpServer.h"

extern char** environ;

namespace {

constexpr int kFrameRate = 30;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Two seconds of the synthetic camera's moving picture, replayed in a loop.
constexpr int kReplayedPictures = 60;
// The stand-in's streaming thread (reading the file, parsing, pacing): a webcam's driver fills its
// buffers by DMA instead.
constexpr const char* kStandInThread = "multifilesrc";

// The front synthetic camera's moving pictures, as a webcam gives them in YUY2, a file each in
// `folder`; the GStreamer source that replays them at 30 a second. A picture to a buffer, as a
// webcam's driver hands them over: one buffer of all the pictures would be a fresh mapping of
// 110 MB every loop, faulted in page by page, which no webcam costs.
std::string replayOfSyntheticPictures(const std::string& folder) {
    media::SyntheticVideoSource look(media::SyntheticVideoSource::Look::front);
    look.setMovingObject(true);
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kHeight);
    std::vector<uint8_t> yuy2(size_t(kWidth) * kHeight * 2);
    for (int frame = 0; frame < kReplayedPictures; ++frame) {
        look.drawPicture(*picture, {frame, 0, false});
        libyuv::ARGBToYUY2(picture->baseAddress(), int(picture->bytesPerRow()), yuy2.data(), kWidth * 2, kWidth, kHeight);
        char name[32];
        std::snprintf(name, sizeof name, "/replay-%02d.yuy2", frame);
        std::ofstream(folder + name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(yuy2.data()), std::streamsize(yuy2.size()));
    }
    return "multifilesrc location=" + folder + "/replay-%02d.yuy2 loop=true stop-index=" + std::to_string(kReplayedPictures - 1) +
           " ! rawvideoparse format=yuy2 width=" + std::to_string(kWidth) + " height=" + std::to_string(kHeight) +
           " framerate=" + std::to_string(kFrameRate) + "/1 ! clocksync";
}

class SendDelays {
public:
    void add(double seconds) {
        std::lock_guard lock(mutex_);
        if (counting_) delays_.push_back(seconds);
    }
    void count(bool counting) {
        std::lock_guard lock(mutex_);
        counting_ = counting;
    }
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    std::mutex mutex_;
    bool counting_ = false;
    std::vector<double> delays_;
};

// The processor time of this process's threads whose name starts with `prefix`, in seconds.
double threadsCpuSeconds(const std::string& prefix) {
    double seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (!name.starts_with(prefix)) continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // Fields 14 and 15 (user and system ticks) follow the name in parentheses.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index >= 14) ticks += std::stol(field);
        }
        seconds += double(ticks) / double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One road, in this process: the figures, or an error.
nlohmann::json publish(const std::string& camera, const std::string& url, double warmup, double seconds) {
    auto& config = base::Config::shared();
    config.set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data-" + std::to_string(getpid()));
    config.set(base::ConfigKey::kCamera, camera);
    config.set(base::ConfigKey::kSoundInput, "synthetic");
    config.set(base::ConfigKey::kSoundOutput, "synthetic");
    auto& loop = base::RunLoop::main();

    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(kFrameRate);
    video->setVideoMaxKeyframeInterval(2 * kFrameRate);
    video->setVideoBitRate(1400000);
    video->setVideoSize({kWidth, kHeight});
    video->setSessionPreset(2);  // 1280x720
    video->setOutputImageOrientation(3);
    auto audio = std::make_shared<YMLiveAudioConfiguration>();
    audio->setNumberOfChannels(2);
    audio->setAudioBitrate(128000);
    audio->setAudioSampleRate(44100);

    // The socket times each picture's packet; the session says what its timestamps count from.
    auto delays = std::make_shared<SendDelays>();
    auto sessionHolder = std::make_shared<std::weak_ptr<YMLiveSession>>();
    auto factories = LiveSessionFactories::standard();
    factories.socket = [delays, sessionHolder](const std::shared_ptr<YMLiveStreamInfo>& stream, int64_t interval,
                                               int64_t count) {
        auto socket = YMStreamRTMPSocket::create(stream, interval, count);
        socket->setPictureSentObserver([delays, sessionHolder](uint64_t timestamp) {
            const double sentAt = base::Clock::now();
            auto session = sessionHolder->lock();
            const auto base = session ? session->timestampBase() : std::nullopt;
            if (base) delays->add(sentAt - double(timestamp + *base) / 1000.0);
        });
        return std::static_pointer_cast<YMStreamSocket>(socket);
    };
    // The synthetic road films the moving picture the stand-in replays.
    for (const auto& device : media::CaptureDevice::builtInWideAngleCameras()) {
        if (auto look = std::dynamic_pointer_cast<media::SyntheticVideoSource>(device->videoSource())) look->setMovingObject(true);
    }
    auto session = YMLiveSession::create(audio, video, YMLiveCaptureDefault, factories);
    *sessionHolder = session;
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->url = url;
    info->streamId = "bench";
    session->startLive(info);
    if (!loop.runUntil([&] { return session->state() == YMLiveStateConnected; }, 10)) return {{"error", "not connected"}};
    session->setRunning(true);
    loop.runFor(warmup);
    const double cpuBefore = cpuSeconds();
    const double standInBefore = threadsCpuSeconds(kStandInThread);
    delays->count(true);
    loop.runFor(seconds);
    delays->count(false);
    const double cpu = cpuSeconds() - cpuBefore;
    const double standIn = threadsCpuSeconds(kStandInThread) - standInBefore;
    session->setRunning(false);
    session->stopLive();
    loop.runUntil([&] { return session->state() == YMLiveStateStopped; }, 5);

    auto taken = delays->delays();
    if (taken.empty()) return {{"error", "no picture sent"}};
    std::sort(taken.begin(), taken.end());
    return {{"medianMs", 1000 * taken[taken.size() / 2]},
            {"p95Ms", 1000 * taken[taken.size() * 95 / 100]},
            {"picturesPerSecond", double(taken.size()) / seconds},
            {"cpuPerSecond", cpu / seconds},
            {"cpuWithoutStandInPerSecond", (cpu - standIn) / seconds}};
}

// Runs this program for one road, its log going to `logFile`, and reads its figures; none when it
// failed.
std::optional<nlohmann::json> runRoad(const std::string& self, const std::vector<std::string>& arguments,
                                      const std::string& resultFile, const std::string& logFile) {
    std::vector<std::string> all{self};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.insert(all.end(), {"--result", resultFile});
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::ifstream in(resultFile);
    auto figures = nlohmann::json::parse(in, nullptr, false);
    if (figures.is_discarded() || figures.contains("error")) return std::nullopt;
    return figures;
}

void say(const char* road, const std::optional<nlohmann::json>& figures) {
    if (!figures) {
        std::printf("  %-9s failed\n", road);
        return;
    }
    std::printf("  %-9s capture to RTMP send median %.1f ms, p95 %.1f ms; %.1f pictures/s; CPU %.1f %% of a core, "
                "%.1f %% without the stand-in's thread\n",
                road, (*figures)["medianMs"].get<double>(), (*figures)["p95Ms"].get<double>(),
                (*figures)["picturesPerSecond"].get<double>(), 100 * (*figures)["cpuPerSecond"].get<double>(),
                100 * (*figures)["cpuWithoutStandInPerSecond"].get<double>());
}

std::optional<double> ratio(const std::optional<nlohmann::json>& device, const std::optional<nlohmann::json>& synthetic,
                            const char* figure) {
    if (!device || !synthetic) return std::nullopt;
    return quotient((*device)[figure].get<double>(), (*synthetic)[figure].get<double>());
}

}  // namespace

int main(int argc, char** argv) {
    base::RunLoop::main();
    double seconds = 10;
    double warmup = 3;
    int runs = 3;
    std::string source;
    std::string road;
    std::string url;
    std::string result;
    BenchArguments arguments("Capture to publish at 720p30, the device road against the synthetic road: the delay "
                             "from a picture's capture stamp to its RTMP packet's send, and CPU.");
    arguments.option("--seconds", seconds, "seconds measured per road and run")
        .option("--warmup", warmup, "seconds published before measuring")
        .option("--runs", runs, "paired runs")
        .option("--source", source, "the GStreamer source standing in for the camera (default: the synthetic pictures replayed)")
        .option("--road", road, "(internal) publish one road: a camera setting")
        .option("--url", url, "(internal) where that road publishes")
        .option("--result", result, "(internal) the file its figures go to");
    if (auto exit = arguments.parse(argc, argv)) return *exit;

    if (!road.empty()) {
        const auto figures = publish(road, url, warmup, seconds);
        std::ofstream(result) << figures.dump();
        return figures.contains("error") ? 1 : 0;
    }

    auto nginx = NginxRtmpServer::start();
    if (!nginx) return 1;
    if (source.empty()) source = replayOfSyntheticPictures(nginx->folder());
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return 1;
    const std::string self(path, size_t(length));
    const auto common = std::vector<std::string>{"--seconds", std::to_string(seconds), "--warmup", std::to_string(warmup)};
    const std::string log =
        (std::filesystem::temp_directory_path() / ("zorvik_bench_devices-" + std::to_string(getpid()) + ".log")).string();
    std::printf("720p30 into nginx on loopback, each road in a process of its own; their log: %s\n", log.c_str());
    RunRatios ratios;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d\n", run);
        const auto roadArguments = [&](const std::string& camera, const std::string& name) {
            auto all = common;
            all.insert(all.end(), {"--road", camera, "--url", nginx->rtmpUrl(name + std::to_string(run))});
            return all;
        };
        const auto device = runRoad(self, roadArguments("pipeline:" + source, "device"), nginx->folder() + "/device.json", log);
        const auto synthetic = runRoad(self, roadArguments("synthetic", "synthetic"), nginx->folder() + "/synthetic.json", log);
        say("device", device);
        say("synthetic", synthetic);
        ratios.add("device/synthetic-delay-median", ratio(device, synthetic, "medianMs"));
        ratios.add("device/synthetic-delay-p95", ratio(device, synthetic, "p95Ms"));
        ratios.add("device/synthetic-cpu", ratio(device, synthetic, "cpuPerSecond"));
        if (device && synthetic) {
            ratios.add("device-without-stand-in/synthetic-cpu",
                       quotient((*device)["cpuWithoutStandInPerSecond"].get<double>(), (*synthetic)["cpuPerSecond"].get<double>()));
        }
        std::fflush(stdout);
    }
    ratios.print();
    return 0;
}
