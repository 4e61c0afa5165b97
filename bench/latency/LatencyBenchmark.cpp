// Glass-to-glass latency over RTMP on loopback: two publishers (the camera's real path: the
// synthetic back camera at 720p30 stamping each picture with its capture time, through
// YMLiveSession's capture, x264, AAC, streaming buffer and RTMP socket; and the ffmpeg command line
// publishing the same stamped pictures with the same x264 and AAC settings) go live on nginx at the
// same time, and each stream is played at once by two players (media::RtmpPlayer as the monitor
// plays it, buffer and maximum buffer 500 ms; and the ffmpeg command line with its low-delay flags,
// writing raw BGRA pictures to a pipe): four players, all measured in one window. For every
// picture a player shows, latency = the time it is shown - its capture stamp (one monotonic clock;
// our player's pictures are timed as its surface gets them, ffmpeg's as they come out of its pipe).
// Each run starts everything afresh and lets it warm up before the window. Prints the median and
// 95th percentile of each player on each stream, the share of our stream's latency that the
// streaming buffer's reorder window takes (it holds each frame until five more have arrived), and
// over the runs the ratios: our player against ffmpeg's on each publisher's stream, and our
// publisher and player against ffmpeg's.
//
//   ninja -C build zorvik_bench_latency && taskset -c 4-7 build/bench/latency/zorvik_bench_latency [--runs 3]
//
// With --players it measures many players of one stream instead (see ManyPlayers.h):
//   taskset -c 2-5 build/bench/latency/zorvik_bench_latency --players 8,12,16,24 --player-cores 6,7
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/StampedPictures.h"
#include "bench/latency/ManyPlayers.h"
#include "camera/publish/YMFrame.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "camera/publish/YMStreamSocket.h"
#include "camera/publish/YMStreamingBuffer.h"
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
constexpr int64_t kBitRate = 1400000;
constexpr uint64_t kCapturePreset720p = 2;
constexpr const char* kStream = "LATENCY1";
constexpr const char* kFfmpegStream = "LATENCY2";

void measure(const media::PixelBuffer& picture, double shownAt, Latencies& latencies) {
    latencies.measure(media::SyntheticVideoSource::readCaptureTimeStamp(picture), shownAt);
}

// Times every new picture of our player's surface as it is put there.
void watchSurface(const media::VideoSurface& surface, const std::atomic<bool>& done, Latencies& latencies,
                  double startedAt, std::atomic<double>& firstPictureAfter) {
    uint64_t seen = surface.frameCount();
    while (!done) {
        const uint64_t count = surface.waitForFrameAfter(seen, 0.1);
        if (count == seen) continue;
        const double now = base::Clock::now();
        if (seen == 0) firstPictureAfter = now - startedAt;
        seen = count;
        if (auto picture = surface.lastFrame()) measure(*picture, now, latencies);
    }
}

// A program with one end of a pipe as its standard input or output, its errors to a log file.
class PipedProcess {
public:
    enum class Pipe { toItsInput, fromItsOutput };

    PipedProcess(std::vector<std::string> arguments, Pipe direction, const std::string& log) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        const int theirs = direction == Pipe::toItsInput ? pipeFds[0] : pipeFds[1];
        const int ours = direction == Pipe::toItsInput ? pipeFds[1] : pipeFds[0];
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (direction == Pipe::toItsInput) {
            posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO);
        }
        posix_spawn_file_actions_addclose(&actions, ours);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(theirs);
        fd_ = ours;
    }
    ~PipedProcess() {
        stop();
        if (fd_ >= 0) close(fd_);
    }
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    // Its pipe then ends, which ends a reader or a writer.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool isRunning() const { return pid_ > 0; }

    bool readFully(uint8_t* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = read(fd_, data + done, size - done);
            if (got <= 0) return false;
            done += size_t(got);
        }
        return true;
    }
    bool writeFully(const uint8_t* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t put = write(fd_, data + done, size - done);
            if (put <= 0) return false;
            done += size_t(put);
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

std::string logFile(const char* name) { return base::Paths::temporary() + "/" + name; }

// The ffmpeg command line as a low-delay player, its pictures read from its standard output. Each
// decoded picture comes out once: at its default constant frame rate a raw output repeats the first
// picture to fill the time from the stream's start (sound) to the first key frame (nginx keeps none
// for late joiners), up to two seconds of copies that the pipe then has to drain.
class FfmpegPlayer {
public:
    explicit FfmpegPlayer(const std::string& url)
        : process_({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-fflags", "nobuffer", "-flags",
                    "low_delay", "-probesize", "32768", "-analyzeduration", "0", "-i", url, "-fps_mode",
                    "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                   PipedProcess::Pipe::fromItsOutput, logFile("ffmpeg-player.log")) {}

    bool isRunning() const { return process_.isRunning(); }
    void stop() { process_.stop(); }

    // Reads whole pictures until the pipe closes (the process is killed at the end).
    void readPictures(Latencies& latencies, double startedAt, std::atomic<double>& firstPictureAfter) {
        auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kHeight);
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
        bool first = true;
        while (process_.readFully(frame.data(), frame.size())) {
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
    PipedProcess process_;
};

// The ffmpeg command line as a publisher: the synthetic back camera's stamped pictures, drawn at
// 30 per second and written raw to its input, and a tone, encoded with the camera's settings (x264
// veryfast and zero-latency, High 4.0 with CABAC, one thread, no B-frames, no scene-cut key frames,
// the key interval, the average rate capped at 1.5 times over one second; the camera's AAC).
// The tone is made as the pictures need it: a tone paced by the wall clock would start later than
// the pictures (after the encoders open), and the muxer would hold every picture back by that much.
class FfmpegPublisher {
public:
    FfmpegPublisher(const std::string& url, const YMLiveAudioConfiguration& audio)
        : process_({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra",
                    "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-framerate",
                    std::to_string(kFrameRate), "-i", "pipe:0", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=" + std::to_string(audio.audioSampleRate()), "-c:v", "libx264",
                    "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high", "-level", "4.0", "-coder",
                    "cabac", "-threads", "1", "-bf", "0", "-sc_threshold", "0", "-g", std::to_string(kKeyInterval),
                    "-b:v", std::to_string(kBitRate / 1000) + "k", "-maxrate", std::to_string(kBitRate * 3 / 2 / 1000) + "k",
                    "-bufsize", std::to_string(kBitRate * 3 / 2 / 1000) + "k", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-b:a", std::to_string(audio.audioBitrate() / 1000) + "k", "-ar",
                    std::to_string(audio.audioSampleRate()), "-ac", std::to_string(audio.numberOfChannels()), "-f",
                    "flv", url},
                   PipedProcess::Pipe::toItsInput, logFile("ffmpeg-publisher.log")),
          camera_(media::SyntheticVideoSource::Look::back) {
        camera_.setStampsCaptureTime(true);
        if (process_.isRunning()) feeder_ = std::thread([this] { feed(); });
    }
    ~FfmpegPublisher() {
        done_ = true;
        process_.stop();
        if (feeder_.joinable()) feeder_.join();
    }
    FfmpegPublisher(const FfmpegPublisher&) = delete;
    FfmpegPublisher& operator=(const FfmpegPublisher&) = delete;

    bool isRunning() const { return process_.isRunning(); }

private:
    void feed() {
        auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kHeight);
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
        const double start = base::Clock::now();
        for (int64_t number = 0; !done_; ++number) {
            const double due = start + double(number) / kFrameRate;
            const double wait = due - base::Clock::now();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            camera_.drawPicture(*picture, {number, base::Clock::now(), false});
            for (int y = 0; y < kHeight; ++y) {
                std::memcpy(frame.data() + size_t(y) * kWidth * 4,
                            picture->baseAddress() + size_t(y) * picture->bytesPerRow(), size_t(kWidth) * 4);
            }
            if (!process_.writeFully(frame.data(), frame.size())) return;
        }
    }

    PipedProcess process_;
    media::SyntheticVideoSource camera_;
    std::atomic<bool> done_{false};
    std::thread feeder_;
};

// The camera's RTMP socket with a second streaming buffer beside it that gets the same frames at
// the same moments: how long each picture waits in the reorder window before it may be sent. The
// socket's reports reach the session as this socket's.
class WindowTimedSocket : public YMStreamSocket,
                          public YMStreamSocketDelegate,
                          public std::enable_shared_from_this<WindowTimedSocket> {
public:
    static std::shared_ptr<WindowTimedSocket> create(std::shared_ptr<YMStreamSocket> socket,
                                                     std::shared_ptr<Latencies> pictureWaits) {
        auto timed = std::make_shared<WindowTimedSocket>(std::move(socket), std::move(pictureWaits));
        timed->socket_->setDelegate(std::static_pointer_cast<YMStreamSocketDelegate>(timed));
        return timed;
    }
    WindowTimedSocket(std::shared_ptr<YMStreamSocket> socket, std::shared_ptr<Latencies> pictureWaits)
        : socket_(std::move(socket)), pictureWaits_(std::move(pictureWaits)) {}

    void start() override { socket_->start(); }
    void stop() override { socket_->stop(); }
    void setDelegate(std::weak_ptr<YMStreamSocketDelegate> delegate) override {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    void socketStatus(YMStreamSocket*, uint64_t status) override {
        if (auto delegate = currentDelegate()) delegate->socketStatus(this, status);
    }
    void socketDidError(YMStreamSocket*, uint64_t errorCode) override {
        if (auto delegate = currentDelegate()) delegate->socketDidError(this, errorCode);
    }
    void socketBufferStatus(YMStreamSocket*, uint64_t status) override {
        if (auto delegate = currentDelegate()) delegate->socketBufferStatus(this, status);
    }
    void socketDebug(YMStreamSocket*, const std::shared_ptr<YMLiveDebug>& debugInfo) override {
        if (auto delegate = currentDelegate()) delegate->socketDebug(this, debugInfo);
    }
    void sendFrame(const std::shared_ptr<YMFrame>& frame) override {
        {
            std::lock_guard lock(mutex_);
            const double now = base::Clock::now();
            arrivals_[frame] = now;
            shadow_->appendObject(frame);
            while (auto released = shadow_->popFirstObject()) {
                const auto arrival = arrivals_.find(released);
                if (arrival == arrivals_.end()) continue;
                if (std::dynamic_pointer_cast<YMVideoFrame>(released)) pictureWaits_->add(now - arrival->second);
                arrivals_.erase(arrival);
            }
        }
        socket_->sendFrame(frame);
    }

private:
    std::shared_ptr<YMStreamSocketDelegate> currentDelegate() {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }

    const std::shared_ptr<YMStreamSocket> socket_;
    const std::shared_ptr<Latencies> pictureWaits_;
    std::weak_ptr<YMStreamSocketDelegate> delegate_;
    const std::shared_ptr<YMStreamingBuffer> shadow_ = YMStreamingBuffer::create();
    std::mutex mutex_;
    std::map<std::shared_ptr<YMFrame>, double> arrivals_;
};

std::shared_ptr<YMLiveSession> startCamera(const std::string& url, const std::string& stream,
                                           const std::shared_ptr<Latencies>& pictureWaits) {
    stampEveryCamerasPictures();
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(kFrameRate);
    video->setVideoMaxKeyframeInterval(kKeyInterval);
    video->setVideoBitRate(kBitRate);
    video->setVideoSize({double(kWidth), double(kHeight)});
    video->setSessionPreset(kCapturePreset720p);
    video->setOutputImageOrientation(3);  // the camera's landscape output
    auto factories = LiveSessionFactories::standard();
    factories.socket = [standard = factories.socket, pictureWaits](const std::shared_ptr<YMLiveStreamInfo>& info,
                                                                   int64_t interval, int64_t count) {
        return std::static_pointer_cast<YMStreamSocket>(
            WindowTimedSocket::create(standard(info, interval, count), pictureWaits));
    };
    auto session = YMLiveSession::create(YMLiveAudioConfiguration::defaultConfiguration(), video, YMLiveCaptureDefault,
                                         std::move(factories));
    session->setShowDebugInfo(false);
    session->setRunning(true);
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->url = url;
    info->streamId = stream;
    session->startLive(info);
    return session;
}

// Both players on one stream, from construction until stop().
class StreamPlayers {
public:
    explicit StreamPlayers(const std::string& url) : player_(media::RtmpPlayer::create()), ffmpeg_(url) {
        player_->setBufferTimeMs(500);
        player_->setMaxBufferTimeMs(500);
        player_->setAutoReconnectWaitMs(4000);
        player_->setConnectWaitMs(0);
        player_->setInputAddress(url);
        const double startedAt = base::Clock::now();
        player_->start();
        watcher_ = std::thread([this, startedAt] { watchSurface(*player_->surface(), done_, ours, startedAt, oursFirst); });
        if (!ffmpeg_.isRunning()) std::fprintf(stderr, "the ffmpeg player could not be started\n");
        reader_ = std::thread([this, startedAt] { ffmpeg_.readPictures(ffmpeg, startedAt, ffmpegFirst); });
    }
    ~StreamPlayers() { stop(); }
    StreamPlayers(const StreamPlayers&) = delete;
    StreamPlayers& operator=(const StreamPlayers&) = delete;

    void countFrom(double time) {
        ours.countFrom(time);
        ffmpeg.countFrom(time);
    }
    bool bothShowPictures() const { return oursFirst > 0 && ffmpegFirst > 0; }
    void stop() {
        if (!watcher_.joinable()) return;
        done_ = true;
        watcher_.join();
        player_->stop();
        ffmpeg_.stop();
        reader_.join();
    }

    Latencies ours;
    Latencies ffmpeg;
    std::atomic<double> oursFirst{-1};
    std::atomic<double> ffmpegFirst{-1};

private:
    std::shared_ptr<media::RtmpPlayer> player_;
    FfmpegPlayer ffmpeg_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
    std::thread reader_;
};

// Waits until nginx lists the stream as published, so the players find it.
bool waitForStream(const NginxRtmpServer& nginx, const std::string& stream, double seconds) {
    return base::RunLoop::main().runUntil(
        [&] {
            for (const auto& recording : nginx.recordings(stream)) {
                if (std::filesystem::exists(recording) && std::filesystem::file_size(recording) > 0) return true;
            }
            return false;
        },
        seconds);
}

void printPlayers(const char* publisher, const StreamPlayers& players) {
    std::printf("  %-7s publisher, media::RtmpPlayer          %s, first picture after %.0f ms\n", publisher,
                players.ours.summary().c_str(), players.oursFirst * 1e3);
    std::printf("  %-7s publisher, ffmpeg nobuffer/low_delay  %s, first picture after %.0f ms\n", publisher,
                players.ffmpeg.summary().c_str(), players.ffmpegFirst * 1e3);
}

struct Options {
    double seconds = 20;
    double warmUp = 3;
    int runs = 3;
};

// Both publishers live at once, each played by both players, measured in one window after the
// warm-up; adds the run's ratios.
bool run(const Options& options, NginxRtmpServer& nginx, int index, RunRatios& ratios) {
    auto& loop = base::RunLoop::main();
    const std::string ourStream = std::string(kStream) + "_" + std::to_string(index);
    const std::string theirStream = std::string(kFfmpegStream) + "_" + std::to_string(index);
    auto windowWaits = std::make_shared<Latencies>();
    FfmpegPublisher publisher(nginx.rtmpUrl(theirStream), *YMLiveAudioConfiguration::defaultConfiguration());
    auto session = startCamera(nginx.rtmpUrl(ourStream), ourStream, windowWaits);
    const bool live = publisher.isRunning() && waitForStream(nginx, theirStream, 15) &&
                      loop.runUntil([&] { return session->state() == YMLiveStateConnected; }, 15);
    if (!live) {
        std::fprintf(stderr, "run %d: a publisher did not go live\n%s\n", index + 1, nginx.errorLog().c_str());
    } else {
        loop.runFor(1.0);  // nginx knows the streams before the players ask for them
        StreamPlayers theirs(nginx.rtmpUrl(theirStream));
        StreamPlayers ours(nginx.rtmpUrl(ourStream));
        windowWaits->countFrom(HUGE_VAL);
        for (auto* players : {&theirs, &ours}) players->countFrom(HUGE_VAL);
        loop.runUntil([&] { return theirs.bothShowPictures() && ours.bothShowPictures(); }, 15);
        loop.runFor(options.warmUp);
        const double from = base::Clock::now();
        windowWaits->countFrom(from);
        for (auto* players : {&theirs, &ours}) players->countFrom(from);
        loop.runFor(options.seconds);
        theirs.stop();
        ours.stop();

        std::printf("run %d\n", index + 1);
        printPlayers("ffmpeg", theirs);
        printPlayers("our", ours);
        std::printf("  reorder window of our publisher, time a picture waits in it: %s (%.0f%% of our pair's median)\n",
                    windowWaits->summary().c_str(),
                    100 * quotient(windowWaits->at(0.5), ours.ours.at(0.5)).value_or(0));
        std::fflush(stdout);
        for (double share : {0.5, 0.95}) {
            const std::string suffix = share == 0.5 ? "" : "-p95";
            ratios.add("player-on-ffmpeg-stream" + suffix, quotient(theirs.ours.at(share), theirs.ffmpeg.at(share)));
            ratios.add("player-on-our-stream" + suffix, quotient(ours.ours.at(share), ours.ffmpeg.at(share)));
            ratios.add("pair" + suffix, quotient(ours.ours.at(share), theirs.ffmpeg.at(share)));
        }
    }
    session->stopLive();
    loop.runUntil([&] { return session->state() == YMLiveStateStopped; }, 5);
    session->setRunning(false);
    return live;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    ManyPlayersOptions many;
    BenchArguments arguments("Glass-to-glass latency over RTMP: our publisher and player against ffmpeg's, 720p30, "
                             "four players measured in one window per run; or, with --players, many players of one "
                             "stream on two cores, ours against ffmpeg's.");
    arguments.option("--seconds", options.seconds, "measured seconds per run (per player count with --players)")
        .option("--warmup", options.warmUp, "seconds shown before a run is measured")
        .option("--runs", options.runs, "paired runs")
        .option("--players", many.counts, "player counts to measure, e.g. 8,12,16 (the many-players mode)")
        .option("--player-cores", many.cores, "the cores the players run on in the many-players mode")
        .option("--processor-count", many.processorCount,
                "the player count both sides' processor per player is compared at (default: the first of --players)");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    signal(SIGPIPE, SIG_IGN);
    base::Config::shared().set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");
    if (!many.counts.empty()) {
        many.seconds = options.seconds;
        many.warmUp = options.warmUp;
        return runManyPlayers(many);
    }

    auto nginx = NginxRtmpServer::start();
    if (!nginx) return 1;
    std::printf("glass-to-glass over RTMP on loopback, 720p30, %d runs of %.0f s after %.0f s of warm-up\n", options.runs,
                options.seconds, options.warmUp);
    RunRatios ratios;
    for (int index = 0; index < options.runs; ++index) {
        if (!run(options, *nginx, index, ratios)) return 1;
    }
    std::printf("ratios are ours / ffmpeg's: player-on-X-stream = the two players on one stream; "
                "pair = our publisher and player / ffmpeg's publisher and player\n");
    ratios.print();
    return 0;
}
