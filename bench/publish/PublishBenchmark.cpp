// Publishing cost: pushes synthetic pictures at 30 fps with sound through the whole live session
// (x264, AAC, streaming buffer, RTMP socket) into nginx on loopback for a fixed time, at 540p,
// 720p and 1080p, and publishes the same pictures with the ffmpeg command line and the same x264
// settings into the same server, so that the CPU each needs per second of video is measured in
// one run. Each publisher runs in a process of its own, so its CPU time and peak memory are its
// own. With --capture the session takes its pictures and sound from its own capture (the
// synthetic camera at the size's preset and the synthetic microphone) instead of pushed ones: the
// whole capture-to-publish chain.
//
//   zorvik_bench_publish [--seconds N] [--sizes 540p,720p,1080p] [--capture]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/NginxRtmpServer.h"
#include "tests/support/SyntheticMedia.h"

extern char** environ;

namespace {

constexpr int kFrameRate = 30;
constexpr int kKeyInterval = 60;
constexpr int kAudioBitRate = 128000;

struct Size {
    std::string name;
    int width;
    int height;
    int64_t bitRate;
    uint64_t capturePreset;
};

const std::vector<Size> kSizes = {
    {"540p", 960, 540, 1000000, 1},
    {"720p", 1280, 720, 1400000, 2},
    {"1080p", 1920, 1080, 2500000, 3},
};

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string format(double value, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

SyntheticMedia::Params pictureParams(const Size& size) {
    SyntheticMedia::Params params;
    params.width = size.width;
    params.height = size.height;
    params.frameRate = kFrameRate;
    return params;
}

// ---- The live session, in its own process --------------------------------------------------

nlohmann::json publishWithSession(const Size& size, const std::string& url, double seconds, bool ownCapture) {
    base::Config::shared().set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");
    auto& loop = base::RunLoop::main();
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(kFrameRate);
    video->setVideoMaxKeyframeInterval(kKeyInterval);
    video->setVideoBitRate(static_cast<uint64_t>(size.bitRate));
    video->setVideoSize({double(size.width), double(size.height)});
    // The camera's landscape output at the size's preset.
    video->setSessionPreset(size.capturePreset);
    video->setOutputImageOrientation(3);
    auto audio = std::make_shared<YMLiveAudioConfiguration>();
    audio->setNumberOfChannels(2);
    audio->setAudioBitrate(kAudioBitRate);
    audio->setAudioSampleRate(44100);

    auto session = YMLiveSession::create(audio, video, ownCapture ? YMLiveCaptureDefault : YMLiveInputAudio | YMLiveInputVideo);
    session->setShowDebugInfo(false);
    SyntheticMedia media(
        pictureParams(size), [&](const std::shared_ptr<media::PixelBuffer>& picture) { session->pushVideo(picture); },
        [&](std::span<const uint8_t> pcm) { session->pushAudio(pcm); });
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->url = url;
    info->streamId = "bench";
    session->startLive(info);
    if (!loop.runUntil([&] { return session->state() == YMLiveStateConnected; }, 10)) {
        return {{"error", "not connected"}};
    }

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    double wallStart = base::Clock::now();
    auto pictures = static_cast<uint64_t>(seconds * kFrameRate);
    uint64_t delivered = 0;
    if (ownCapture) {
        // The camera takes pictures in real time: the wall time is the video's time.
        session->setRunning(true);
        loop.runUntil([] { return false; }, seconds);
        session->setRunning(false);
    } else {
        media.start();
        loop.runUntil([&] { return media.picturesDelivered() >= pictures; }, seconds + 30);
        media.stop();
        delivered = media.picturesDelivered();
    }
    double wall = base::Clock::now() - wallStart;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto debug = session->debugInfo();
    session->stopLive();
    loop.runUntil([&] { return session->state() == YMLiveStateStopped; }, 5);

    double cpu = cpuSeconds(after) - cpuSeconds(before);
    double videoSeconds = ownCapture ? wall : static_cast<double>(delivered) / kFrameRate;
    double pipelineCpu = cpu - media.drawingCpuSeconds();
    return {
        {"pictures", delivered},
        {"framesSent", debug ? debug->totalFrame : 0},
        {"framesDropped", debug ? debug->dropFrame : 0},
        {"videoSeconds", videoSeconds},
        {"wallSeconds", wall},
        {"cpuPerVideoSecond", cpu / videoSeconds},
        {"pipelineCpuPerVideoSecond", pipelineCpu / videoSeconds},
        {"encodeShare", ownCapture ? 0.0 : media.sinkCpuSeconds() / pipelineCpu},
        {"peakMegabytes", static_cast<double>(after.ru_maxrss) / 1024.0},
    };
}

// ---- Child processes ----------------------------------------------------------------------

struct ChildResult {
    bool ok = false;
    rusage usage{};
};

ChildResult runChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    ChildResult result;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return result;
    // Waiting here blocks the main loop, which has nothing to do meanwhile: nginx is a process
    // of its own.
    int status = 0;
    if (wait4(pid, &status, 0, &result.usage) == pid) result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::vector<std::string> ffmpegCommand(const Size& size, const std::string& rawPictures, const std::string& url,
                                       double seconds) {
    std::string rate = std::to_string(size.bitRate / 1000) + "k";
    std::string cap = std::to_string(size.bitRate * 3 / 2 / 1000) + "k";
    return {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
            // The same pictures as the session's, looped, in real time; a 440 Hz tone.
            "-re", "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            std::to_string(size.width) + "x" + std::to_string(size.height), "-r", std::to_string(kFrameRate), "-i",
            rawPictures, "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
            format(seconds, 0), "-map", "0:v", "-map", "1:a",
            // The session's x264 settings: veryfast, zerolatency, High 4.0, one thread, the key
            // interval in frames, the average rate capped at 1.5 times over one second.
            "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high", "-level", "4.0",
            "-threads", "1", "-g", std::to_string(kKeyInterval), "-b:v", rate, "-maxrate", cap, "-bufsize", cap,
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", std::to_string(kAudioBitRate / 1000) + "k", "-ar", "44100",
            "-ac", "2", "-f", "flv", url};
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

// With its own capture the session's pictures are counted where they arrive: in nginx's recording.
void describePublished(const std::vector<std::string>& recordings, nlohmann::json& result) {
    if (recordings.empty()) return;
    auto packets = MediaProbe::packets(recordings.front());
    result["pictures"] = std::count_if(packets.begin(), packets.end(), [](auto& p) { return p.kind == "video"; });
    auto video = MediaProbe::firstOfKind(MediaProbe::streams(recordings.front()), "video");
    if (!video.is_null()) {
        result["pictureSize"] = std::to_string(video.value("width", 0)) + "x" + std::to_string(video.value("height", 0));
    }
}

int benchmark(double seconds, const std::vector<Size>& sizes, bool ownCapture) {
    auto nginx = NginxRtmpServer::start();
    if (!nginx) return 1;
    std::string self = "/proc/self/exe";
    char path[4096];
    ssize_t length = readlink(self.c_str(), path, sizeof path - 1);
    if (length <= 0) return 1;
    self.assign(path, static_cast<size_t>(length));

    std::cout << "Publishing " << format(seconds, 0) << " s of 30 fps video with 44.1 kHz stereo sound per run into nginx "
              << "on 127.0.0.1:" << nginx->rtmpPort() << " (" << sysconf(_SC_NPROCESSORS_ONLN) << " cores)\n\n";
    std::vector<std::string> rows;
    std::string lastCommand;
    for (const auto& size : sizes) {
        std::string resultFile = nginx->folder() + "/session-" + size.name + ".json";
        ChildResult session = runChild({self, ownCapture ? "--capture-session" : "--session", size.name,
                                        nginx->rtmpUrl("session_" + size.name), format(seconds, 0), resultFile});
        nlohmann::json ours = nlohmann::json::object();
        if (session.ok) {
            std::ifstream in(resultFile);
            ours = nlohmann::json::parse(in, nullptr, false);
        }

        std::string raw = nginx->folder() + "/pictures-" + size.name + ".bgra";
        SyntheticMedia::writeRawPictures(raw, pictureParams(size));
        auto command = ffmpegCommand(size, raw, nginx->rtmpUrl("ffmpeg_" + size.name), seconds);
        lastCommand = joined(command);
        ChildResult ffmpeg = runChild(command);
        std::remove(raw.c_str());
        double ffmpegCpu = cpuSeconds(ffmpeg.usage) / seconds;

        std::ostringstream row;
        if (!session.ok || ours.is_discarded() || ours.contains("error")) {
            row << size.name << ": the session run failed";
        } else {
            double pipeline = ours["pipelineCpuPerVideoSecond"];
            if (ownCapture) describePublished(nginx->recordings("session_" + size.name), ours);
            row << size.name << "  session: " << ours.value("pictureSize", "") << " " << ours["framesSent"] << " frames sent (" << ours["pictures"]
                << " pictures, " << ours["framesDropped"] << " dropped) in " << format(ours["wallSeconds"], 1)
                << " s; CPU " << format(ours["cpuPerVideoSecond"], 3) << " s per s of video ("
                << format(pipeline, 3) << " without drawing the pictures), encode share "
                << format(100.0 * ours["encodeShare"].get<double>(), 0) << " %, peak "
                << format(ours["peakMegabytes"], 0) << " MB\n"
                << "       ffmpeg:  CPU " << format(ffmpegCpu, 3) << " s per s of video, peak "
                << format(static_cast<double>(ffmpeg.usage.ru_maxrss) / 1024.0, 0) << " MB"
                << (ffmpeg.ok ? "" : " (ffmpeg failed)") << "\n"
                << "       ratio session / ffmpeg: " << format(pipeline / ffmpegCpu, 2);
        }
        rows.push_back(row.str());
        std::cout << rows.back() << "\n" << std::flush;
    }
    std::cout << "\nffmpeg command (last size):\n  " << lastCommand << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    base::RunLoop::main();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && (args[0] == "--session" || args[0] == "--capture-session")) {
        for (const auto& size : kSizes) {
            if (size.name != args[1]) continue;
            nlohmann::json result = publishWithSession(size, args[2], std::stod(args[3]), args[0] == "--capture-session");
            std::ofstream(args[4]) << result.dump();
            return result.contains("error") ? 1 : 0;
        }
        return 2;
    }
    double seconds = 10;
    std::vector<Size> sizes = kSizes;
    bool ownCapture = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--capture") ownCapture = true;
        if (i + 1 >= args.size()) continue;
        if (args[i] == "--seconds") seconds = std::stod(args[i + 1]);
        if (args[i] == "--sizes") {
            sizes.clear();
            std::stringstream list(args[i + 1]);
            for (std::string name; std::getline(list, name, ',');) {
                for (const auto& size : kSizes) {
                    if (size.name == name) sizes.push_back(size);
                }
            }
        }
    }
    return benchmark(seconds, sizes, ownCapture);
}
