// Publishing cost: pushes synthetic pictures at 30 fps with sound through the whole live session
// (x264, AAC, streaming buffer, RTMP socket) into nginx on loopback for a fixed time, at 540p,
// 720p and 1080p, and at the same time publishes the same pictures with the ffmpeg command line
// and the same x264 settings into the same server, so that the CPU each needs per second of video
// is measured in one window. Each publisher runs in a process of its own, so its CPU time and peak
// memory are its own; the first seconds (warm-up) are not counted on either side. With --capture
// the session takes its pictures and sound from its own capture (the synthetic camera at the
// size's preset and the synthetic microphone) instead of pushed ones, and ffmpeg gets the
// synthetic camera's picture: the whole capture-to-publish chain.
//
//   zorvik_bench_publish [--seconds N] [--warmup N] [--runs N] [--sizes 540p,720p,1080p] [--capture]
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

#include "bench/BenchArguments.h"
#include "bench/ProcessCpu.h"
#include "bench/RunRatios.h"

#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SyntheticVideoSource.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/NginxRtmpServer.h"
#include "tests/support/SyntheticMedia.h"

extern char** environ;

namespace {

// Frames per second for the session, the synthetic pictures and ffmpeg's -r; the measured picture
// count and the video seconds are derived from it.
constexpr int kFrameRate = 30;
// Key interval in frames, given to both publishers (ffmpeg's -g): at 30 fps, 60 frames put a key
// frame every 2 s.
constexpr int kKeyInterval = 60;
// Bits per second of AAC for both sides; ffmpeg gets it as 128000 / 1000 = "128k".
constexpr int kAudioBitRate = 128000;

// One picture size under test: its name is matched against --sizes and against the child's size
// argument, bitRate is in bits per second, and capturePreset goes unchanged to setSessionPreset.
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

// User plus system CPU of a rusage, in seconds; the microsecond parts are summed before dividing,
// so 1 s 600000 us plus 2 s 500000 us gives 3 + 1.1 = 4.1 s.
double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Fixed-point text with `decimals` digits after the point, e.g. format(2.5, 0) is "2" under
// round-half-even and format(10, 3) is "10.000"; text longer than 31 characters is cut.
std::string format(double value, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Used both for the session's pushed pictures and for the raw file ffmpeg loops, so both
// publishers get the same size and rate.
SyntheticMedia::Params pictureParams(const Size& size) {
    SyntheticMedia::Params params;
    params.width = size.width;
    params.height = size.height;
    params.frameRate = kFrameRate;
    return params;
}

// ---- The live session, in its own process --------------------------------------------------

nlohmann::json publishWithSession(const Size& size, const std::string& url, double seconds, double warmUp,
                                  bool ownCapture) {
    // Points the session's data root at a folder under the temporary directory.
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

    // With its own capture the session uses its default capture; otherwise it takes only the audio
    // and video pushed into it by `media` below.
    auto session = YMLiveSession::create(audio, video, ownCapture ? YMLiveCaptureDefault : YMLiveInputAudio | YMLiveInputVideo);
    session->setShowDebugInfo(false);
    // The callbacks hold `session` by reference; `media` is built on both paths but only started
    // when pictures are pushed.
    SyntheticMedia media(
        pictureParams(size),
        [&](const std::shared_ptr<media::PixelBuffer>& picture, uint64_t captureMillis) { session->pushVideo(picture, captureMillis); },
        [&](std::span<const uint8_t> pcm, uint64_t captureMillis) { session->pushAudio(pcm, captureMillis); });
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->url = url;
    info->streamId = "bench";
    session->startLive(info);
    // Up to 10 s for the RTMP connection; on failure the child writes this error and exits 1,
    // which the parent reports as a failed run.
    if (!loop.runUntil([&] { return session->state() == YMLiveStateConnected; }, 10)) {
        return {{"error", "not connected"}};
    }

    // The camera takes pictures in real time: the wall time is the video's time.
    if (ownCapture) {
        session->setRunning(true);
    } else {
        media.start();
    }
    // Warm-up runs before `before` is sampled, so its CPU is outside the measured window.
    loop.runFor(warmUp);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    double wallStart = base::Clock::now();
    const uint64_t deliveredBefore = media.picturesDelivered();
    const double drawingBefore = media.drawingCpuSeconds();
    const double sinkBefore = media.sinkCpuSeconds();
    // Pictures that make up the measured time, e.g. 10 s × 30 = 300; counting starts from
    // deliveredBefore so warm-up pictures are excluded.
    auto pictures = static_cast<uint64_t>(seconds * kFrameRate);
    uint64_t delivered = 0;
    if (ownCapture) {
        loop.runFor(seconds);
        session->setRunning(false);
    } else {
        // Stops once 300 more pictures have arrived or after seconds + 30 s, whichever is first;
        // `delivered` then holds what actually arrived, which can be fewer.
        loop.runUntil([&] { return media.picturesDelivered() - deliveredBefore >= pictures; }, seconds + 30);
        media.stop();
        delivered = media.picturesDelivered() - deliveredBefore;
    }
    double wall = base::Clock::now() - wallStart;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Taken before stopLive so the counters describe the live stream; a null result reports 0
    // frames sent and dropped.
    auto debug = session->debugInfo();
    session->stopLive();
    loop.runUntil([&] { return session->state() == YMLiveStateStopped; }, 5);

    // The whole process's CPU over the window, including the drawing of the synthetic pictures.
    double cpu = cpuSeconds(after) - cpuSeconds(before);
    // Pushed pictures define the video's length (300 delivered / 30 = 10 s); with its own capture
    // the camera runs in real time, so wall time is used.
    double videoSeconds = ownCapture ? wall : static_cast<double>(delivered) / kFrameRate;
    // Removes the CPU spent drawing pictures in the window, leaving the publishing chain's own
    // CPU.
    double pipelineCpu = cpu - (media.drawingCpuSeconds() - drawingBefore);
    return {
        {"pictures", delivered},
        {"framesSent", debug ? debug->totalFrame : 0},
        {"framesDropped", debug ? debug->dropFrame : 0},
        {"videoSeconds", videoSeconds},
        {"wallSeconds", wall},
        {"cpuPerVideoSecond", cpu / videoSeconds},
        {"pipelineCpuPerVideoSecond", pipelineCpu / videoSeconds},
        {"encodeShare", ownCapture ? 0.0 : (media.sinkCpuSeconds() - sinkBefore) / pipelineCpu},
        {"peakMegabytes", static_cast<double>(after.ru_maxrss) / 1024.0},
    };
}

// ---- Child processes ----------------------------------------------------------------------

struct ChildResult {
    // True only when the child exited normally with status 0.
    bool ok = false;
    rusage usage{};
};

// Spawns `arguments` with the current environment, looking argv[0] up on PATH (so "ffmpeg"
// resolves); returns -1 when the spawn fails. The argv pointers borrow from `arguments`.
pid_t spawnChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Waiting here blocks the main loop, which has nothing to do meanwhile: nginx is a process of its own.
ChildResult waitChild(pid_t pid) {
    ChildResult result;
    int status = 0;
    // wait4 fills the child's own resource use (CPU and peak memory); a pid of -1 leaves ok false
    // and the usage zeroed.
    if (pid > 0 && wait4(pid, &status, 0, &result.usage) == pid) result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// The synthetic camera's picture at the size, raw BGRA: what the session's own capture takes, the
// same in every frame.
bool writeCameraPicture(const std::string& path, const Size& size) {
    // The picture goes into the same raw file format as the pushed pictures, so ffmpeg in
    // --capture mode encodes the camera's picture.
    media::SyntheticVideoSource camera(media::SyntheticVideoSource::Look::back);
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, size.width, size.height);
    camera.drawPicture(*picture, {0, 0, false});
    std::ofstream out(path, std::ios::binary);
    // Rows are copied one by one, width × 4 bytes each, because bytesPerRow may include padding
    // that must not reach ffmpeg's raw BGRA input.
    for (int row = 0; row < size.height; ++row) {
        out.write(reinterpret_cast<const char*>(picture->baseAddress() + size_t(row) * picture->bytesPerRow()),
                  std::streamsize(size.width) * 4);
    }
    return bool(out);
}

std::vector<std::string> ffmpegCommand(const Size& size, const std::string& rawPictures, const std::string& url,
                                       double seconds) {
    // ffmpeg's rate in kbit/s and its cap at 1.5 times, e.g. 1400000 gives "1400k" and 1400000 × 3
    // / 2 / 1000 = "2100k", used for both -maxrate and -bufsize.
    std::string rate = std::to_string(size.bitRate / 1000) + "k";
    std::string cap = std::to_string(size.bitRate * 3 / 2 / 1000) + "k";
    // The caller's `seconds` already includes the warm-up, rounded to whole seconds by format(…,
    // 0) for -t.
    return {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
            // The same pictures as the session's, looped, in real time; a 440 Hz tone.
            "-re", "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            std::to_string(size.width) + "x" + std::to_string(size.height), "-r", std::to_string(kFrameRate), "-i",
            rawPictures, "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
            format(seconds, 0), "-map", "0:v", "-map", "1:a",
            // The session's x264 settings: veryfast, zerolatency, High 4.0 with CABAC, one thread, no
            // B-frames, no scene-cut key frames, the key interval in frames, the average rate capped
            // at 1.5 times over one second.
            "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high", "-level", "4.0",
            "-coder", "cabac", "-threads", "1", "-bf", "0", "-sc_threshold", "0", "-g", std::to_string(kKeyInterval), "-b:v", rate, "-maxrate", cap, "-bufsize", cap,
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", std::to_string(kAudioBitRate / 1000) + "k", "-ar", "44100",
            "-ac", "2", "-f", "flv", url};
}

// Space-joined for display only; nothing is quoted.
std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

// With its own capture the session's pictures are counted where they arrive: in nginx's recording.
void describePublished(const std::vector<std::string>& recordings, nlohmann::json& result) {
    // No recording leaves the child's own "pictures" value in place.
    if (recordings.empty()) return;
    auto packets = MediaProbe::packets(recordings.front());
    // Counts video packets in the first recording, replacing the 0 that own-capture runs report
    // for pushed pictures.
    result["pictures"] = std::count_if(packets.begin(), packets.end(), [](auto& p) { return p.kind == "video"; });
    auto video = MediaProbe::firstOfKind(MediaProbe::streams(recordings.front()), "video");
    if (!video.is_null()) {
        result["pictureSize"] = std::to_string(video.value("width", 0)) + "x" + std::to_string(video.value("height", 0));
    }
}

// Defaults: 10 measured seconds after 2 of warm-up, one run of every size, pushed pictures.
struct Options {
    double seconds = 10;
    double warmUp = 2;
    int runs = 1;
    std::vector<Size> sizes = kSizes;
    bool ownCapture = false;
};

int benchmark(const Options& options) {
    // nginx runs as its own process for the whole benchmark; failing to start it ends with exit
    // code 1.
    auto nginx = NginxRtmpServer::start();
    if (!nginx) return 1;
    // Children are spawned from this same executable, found through /proc/self/exe; readlink
    // writes no terminator, hence the explicit length.
    std::string self = "/proc/self/exe";
    char path[4096];
    ssize_t length = readlink(self.c_str(), path, sizeof path - 1);
    if (length <= 0) return 1;
    self.assign(path, static_cast<size_t>(length));
    const double seconds = options.seconds;

    std::cout << "Publishing " << format(seconds, 0) << " s (after " << format(options.warmUp, 0)
              << " s of warm-up) of 30 fps video with 44.1 kHz stereo sound per run into nginx on 127.0.0.1:"
              << nginx->rtmpPort() << ", the session and ffmpeg at the same time (" << sysconf(_SC_NPROCESSORS_ONLN)
              << " cores)\n\n";
    std::string lastCommand;
    RunRatios ratios;
    for (int run = 0; run < options.runs; ++run) {
        for (const auto& size : options.sizes) {
            // Run-specific stream and file names, e.g. "720p_0", so each side and run publishes to
            // its own stream.
            const std::string name = size.name + "_" + std::to_string(run);
            std::string raw = nginx->folder() + "/pictures-" + size.name + ".bgra";
            if (options.ownCapture) {
                writeCameraPicture(raw, size);
            } else {
                SyntheticMedia::writeRawPictures(raw, pictureParams(size));
            }
            std::string resultFile = nginx->folder() + "/session-" + name + ".json";
            // ffmpeg publishes through the warm-up too, matching the session's total time.
            auto command = ffmpegCommand(size, raw, nginx->rtmpUrl("ffmpeg_" + name), seconds + options.warmUp);
            lastCommand = joined(command);
            // Exactly six arguments after the program name, in the order main checks them: mode,
            // size, URL, seconds, warm-up, result file.
            const pid_t sessionPid =
                spawnChild({self, options.ownCapture ? "--capture-session" : "--session", size.name,
                            nginx->rtmpUrl("session_" + name), format(seconds, 3), format(options.warmUp, 3), resultFile});
            const pid_t ffmpegPid = spawnChild(command);
            // After the warm-up, ffmpeg's CPU so far is sampled so it can be subtracted from its
            // total; a failed spawn counts as 0.
            usleep(useconds_t(options.warmUp * 1e6));
            const double ffmpegWarmUpCpu = ffmpegPid > 0 ? processCpuSeconds(ffmpegPid) : 0;
            // Both waits block; ffmpeg's usage comes only from its own exit, and the session is
            // collected afterwards.
            ChildResult ffmpeg = waitChild(ffmpegPid);
            ChildResult session = waitChild(sessionPid);
            std::remove(raw.c_str());
            nlohmann::json ours = nlohmann::json::object();
            if (session.ok) {
                std::ifstream in(resultFile);
                // Parsed without exceptions: an unreadable file becomes a discarded value, caught
                // by is_discarded below.
                ours = nlohmann::json::parse(in, nullptr, false);
            }
            // ffmpeg's CPU per measured second, e.g. (14 − 2.5) / 10 = 1.15; it divides by the
            // requested seconds, not by frames delivered.
            double ffmpegCpu = (cpuSeconds(ffmpeg.usage) - ffmpegWarmUpCpu) / seconds;

            std::ostringstream row;
            // A failed session adds an empty ratio for this size, so the run still counts in the
            // ratios.
            if (!session.ok || ours.is_discarded() || ours.contains("error")) {
                row << size.name << ": the session run failed";
                ratios.add("session/ffmpeg-" + size.name, std::nullopt);
            } else {
                // Read before describePublished can change the result; the ratio compares the
                // session's pipeline CPU without picture drawing against ffmpeg's.
                double pipeline = ours["pipelineCpuPerVideoSecond"];
                if (options.ownCapture) describePublished(nginx->recordings("session_" + name), ours);
                row << size.name << "  session: " << ours.value("pictureSize", "") << " " << ours["framesSent"]
                    << " frames sent (" << ours["pictures"] << " pictures, " << ours["framesDropped"] << " dropped) in "
                    << format(ours["wallSeconds"], 1) << " s; CPU " << format(ours["cpuPerVideoSecond"], 3)
                    << " s per s of video (" << format(pipeline, 3) << " without drawing the pictures), encode share "
                    << format(100.0 * ours["encodeShare"].get<double>(), 0) << " %, peak "
                    << format(ours["peakMegabytes"], 0) << " MB\n"
                    << "       ffmpeg:  CPU " << format(ffmpegCpu, 3) << " s per s of video, peak "
                    << format(static_cast<double>(ffmpeg.usage.ru_maxrss) / 1024.0, 0) << " MB"
                    << (ffmpeg.ok ? "" : " (ffmpeg failed)");
                ratios.add("session/ffmpeg-" + size.name, quotient(pipeline, ffmpegCpu));
            }
            std::cout << row.str() << "\n" << std::flush;
        }
    }
    // Only the last size's command is kept, to show how ffmpeg was run.
    std::cout << "\nffmpeg command (last size):\n  " << lastCommand << "\n";
    ratios.print();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Creates the main run loop before either mode uses it.
    base::RunLoop::main();
    std::vector<std::string> args(argv + 1, argv + argc);
    // One side of a run, started by the benchmark itself.
    if (args.size() == 6 && (args[0] == "--session" || args[0] == "--capture-session")) {
        for (const auto& size : kSizes) {
            if (size.name != args[1]) continue;
            nlohmann::json result = publishWithSession(size, args[2], std::stod(args[3]), std::stod(args[4]),
                                                       args[0] == "--capture-session");
            // Written even on error, so the parent can see the "error" key.
            std::ofstream(args[5]) << result.dump();
            return result.contains("error") ? 1 : 0;
        }
        // An unknown size name makes the child exit with 2.
        return 2;
    }
    Options options;
    std::string sizes = "540p,720p,1080p";
    BenchArguments arguments("Publishing CPU per second of video: the live session against the ffmpeg command line with "
                             "the same x264 settings and pictures, both at once.");
    arguments.option("--seconds", options.seconds, "measured seconds per run")
        .option("--warmup", options.warmUp, "seconds published before a run is measured")
        .option("--runs", options.runs, "paired runs of every size")
        .option("--sizes", sizes, "sizes, from 540p, 720p and 1080p")
        .flag("--capture", options.ownCapture, "the session takes its own capture's pictures and sound");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    // Rebuilt in the order given; a repeated name is run twice, and an empty entry such as in
    // "540p,,720p" is reported as an unknown size.
    options.sizes.clear();
    std::stringstream list(sizes);
    for (std::string name; std::getline(list, name, ',');) {
        auto size = std::find_if(kSizes.begin(), kSizes.end(), [&](const Size& known) { return known.name == name; });
        if (size == kSizes.end()) {
            std::fprintf(stderr, "%s: unknown size %s (see --help)\n", argv[0], name.c_str());
            return 2;
        }
        options.sizes.push_back(*size);
    }
    return benchmark(options);
}
