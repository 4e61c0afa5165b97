// Glass-to-glass latency over RTMP on loopback. The camera's real path (the synthetic back camera
// at 720p30, stamping each picture with its capture time, through YMLiveSession's capture, x264,
// AAC and RTMP socket) publishes to nginx; media::RtmpPlayer plays the stream as the monitor does
// (buffer and maximum buffer 500 ms), and in the same run the ffmpeg command line plays it with
// its low-delay flags, writing raw BGRA pictures to a pipe. For every picture either player
// shows, latency = the time it is shown - its capture stamp (one monotonic clock, one process
// for the camera and our player; ffmpeg's pictures are timed as they come out of the pipe).
// Prints the median and 95th percentile of both and the player's time from start to first
// picture.
//
//   ninja -C build zorvik_bench_latency && build/bench/latency/zorvik_bench_latency [--seconds 20]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "bench/StampedPictures.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/media/SyntheticVideoSource.h"
#include "tests/support/NginxRtmpServer.h"

extern char** environ;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
constexpr int kKeyInterval = 60;
constexpr uint64_t kCapturePreset720p = 2;
constexpr const char* kStream = "LATENCY1";

void measure(const media::PixelBuffer& picture, double shownAt, Latencies& latencies) {
    latencies.measure(media::SyntheticVideoSource::readCaptureTimeStamp(picture), shownAt);
}

// Watches our player's surface: every new picture is timed as it appears.
void watchSurface(const media::VideoSurface& surface, const std::atomic<bool>& done, Latencies& latencies,
                  double startedAt, double& firstPictureAfter) {
    uint64_t seen = surface.frameCount();
    while (!done) {
        const uint64_t count = surface.frameCount();
        if (count != seen) {
            const double now = base::Clock::now();
            if (seen == 0) firstPictureAfter = now - startedAt;
            seen = count;
            if (auto picture = surface.lastFrame()) measure(*picture, now, latencies);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// The ffmpeg command line as a low-delay player, its pictures read from its standard output.
class FfmpegPlayer {
public:
    explicit FfmpegPlayer(const std::string& url) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        const std::string log = base::Paths::temporary() + "/ffmpeg-player.log";
        std::vector<std::string> arguments = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                              "-fflags", "nobuffer", "-flags", "low_delay", "-i", url,
                                              "-f", "rawvideo", "-pix_fmt", "bgra", "-"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        output_ = pipeFds[0];
    }
    ~FfmpegPlayer() {
        stop();
        if (output_ >= 0) close(output_);
    }
    FfmpegPlayer(const FfmpegPlayer&) = delete;
    FfmpegPlayer& operator=(const FfmpegPlayer&) = delete;

    // Its pipe then ends, which ends readPictures.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool isRunning() const { return pid_ > 0; }

    // Reads whole pictures until the pipe closes (the process is killed at the end).
    void readPictures(Latencies& latencies, double startedAt, double& firstPictureAfter) {
        auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kHeight);
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
        bool first = true;
        while (readFully(frame.data(), frame.size())) {
            const double now = base::Clock::now();
            if (first) firstPictureAfter = now - startedAt;
            first = false;
            for (int y = 0; y < kHeight; ++y) {
                std::memcpy(picture->baseAddress() + size_t(y) * picture->bytesPerRow(),
                            frame.data() + size_t(y) * kWidth * 4, size_t(kWidth) * 4);
            }
            measure(*picture, now, latencies);
        }
    }

private:
    bool readFully(uint8_t* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = read(output_, data + done, size - done);
            if (got <= 0) return false;
            done += size_t(got);
        }
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

std::shared_ptr<YMLiveSession> startCamera(const std::string& url) {
    stampEveryCamerasPictures();
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(kFrameRate);
    video->setVideoMaxKeyframeInterval(kKeyInterval);
    video->setVideoBitRate(1400000);
    video->setVideoSize({double(kWidth), double(kHeight)});
    video->setSessionPreset(kCapturePreset720p);
    video->setOutputImageOrientation(3);  // the camera's landscape output
    auto session = YMLiveSession::create(YMLiveAudioConfiguration::defaultConfiguration(), video, YMLiveCaptureDefault);
    session->setShowDebugInfo(false);
    session->setRunning(true);
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->url = url;
    info->streamId = kStream;
    session->startLive(info);
    return session;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--seconds") == 0) seconds = std::atof(argv[index + 1]);
    }
    signal(SIGPIPE, SIG_IGN);
    auto& loop = base::RunLoop::main();
    base::Config::shared().set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");

    auto nginx = NginxRtmpServer::start();
    if (!nginx) return 1;
    const std::string url = nginx->rtmpUrl(kStream);
    auto session = startCamera(url);
    if (!loop.runUntil([&] { return session->state() == YMLiveStateConnected; }, 15)) {
        std::fprintf(stderr, "the camera did not go live\n%s\n", nginx->errorLog().c_str());
        return 1;
    }
    loop.runFor(1.0);  // nginx knows the stream before the players ask for it

    Latencies ours;
    Latencies theirs;
    double oursFirst = -1;
    double theirsFirst = -1;
    std::atomic<bool> done{false};

    auto player = media::RtmpPlayer::create();
    player->setBufferTimeMs(500);
    player->setMaxBufferTimeMs(500);
    player->setAutoReconnectWaitMs(4000);
    player->setConnectWaitMs(0);
    player->setInputAddress(url);
    const double startedAt = base::Clock::now();
    player->start();
    std::thread watcher([&] { watchSurface(*player->surface(), done, ours, startedAt, oursFirst); });

    FfmpegPlayer ffmpeg(url);
    if (!ffmpeg.isRunning()) std::fprintf(stderr, "ffmpeg could not be started\n");
    std::thread reader([&] { ffmpeg.readPictures(theirs, startedAt, theirsFirst); });

    loop.runFor(seconds);
    done = true;
    watcher.join();
    player->stop();
    ffmpeg.stop();
    reader.join();
    session->stopLive();
    loop.runUntil([&] { return session->state() == YMLiveStateStopped; }, 5);
    session->setRunning(false);

    std::printf("glass-to-glass over RTMP on loopback, 720p30, %.0f s\n", seconds);
    std::printf("  media::RtmpPlayer          %s\n", ours.summary().c_str());
    std::printf("  ffmpeg nobuffer/low_delay  %s\n", theirs.summary().c_str());
    std::printf("  media::RtmpPlayer start to first picture: %.0f ms\n", oursFirst * 1e3);
    std::printf("  ffmpeg start to first picture:            %.0f ms\n", theirsFirst * 1e3);
    return 0;
}
