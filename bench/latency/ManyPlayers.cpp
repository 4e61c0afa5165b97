/*
 * Compares two kinds of live-stream player on the same pinned cores: our media::RtmpPlayer
 * instances inside this process and separate ffmpeg processes that decode and discard.
 * runManyPlayers starts nginx, encodes a clip with ffmpeg through Child, and keeps it publishing,
 * then pins itself. For each requested count it runs measureOurs and then measureFfmpeg one after
 * the other, so each side has the cores alone. Both fill a Measured through summarize, and
 * atFullRate and print judge and report it. Child owns every spawned process and reaps it, and
 * FfmpegLowDelayPlayer adds a reader thread that turns ffmpeg's progress output into timed picture
 * counts.
 */
#include "bench/latency/ManyPlayers.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessCpu.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "platform/base/Clock.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/RtmpPlayer.h"
#include "tests/support/NginxRtmpServer.h"

// Passed to posix_spawnp, so every child gets this process's environment.
extern char** environ;

namespace {

constexpr int kFrameRate = 30;
// A player holds full rate when its slowest second-average keeps this share of the stream's rate.
constexpr double kFullRateShare = 0.95;
// The stream name that the publisher pushes to and that both kinds of player pull from nginx.
constexpr const char* kStream = "PLAYERS";

// Splits on commas and skips empty items, so "8,,12," gives {8, 12}. std::stoi throws on an item
// that does not start with a number.
std::vector<int> numbersOf(const std::string& list) {
    std::vector<int> numbers;
    std::stringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (!item.empty()) numbers.push_back(std::stoi(item));
    }
    return numbers;
}

// A child program, its standard output into a pipe of ours when asked, its errors to a log;
// killed and waited for when released.
class Child {
public:
    // Standard input is always /dev/null. Standard error is appended to a log named after the
    // program, such as many-players-ffmpeg.log, so every ffmpeg child shares one log.
    Child(std::vector<std::string> arguments, bool pipeOutput) {
        int pipeFds[2] = {-1, -1};
        // If the pipe cannot be made, nothing is spawned and pid_ stays -1.
        if (pipeOutput && pipe(pipeFds) != 0) return;
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string log = base::Paths::temporary() + "/many-players-" + arguments.front() + ".log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (pipeOutput) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            // The child must not hold the read end, or a reader in the child would keep it open
            // needlessly.
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // A failed spawn leaves pid_ at -1, which stop, pid() and succeeded all treat as no
        // process.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeOutput) {
            // The parent closes its copy of the write end, so the read end reaches end-of-file as
            // soon as the child dies.
            close(pipeFds[1]);
            output_ = pipeFds[0];
        }
    }
    ~Child() {
        stop();
        if (output_ >= 0) close(output_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Its output then ends, which ends a reader.
    void stop() {
        // Calling stop more than once, or after succeeded, does nothing.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Reaps the killed child so no zombie is left and the pipe's write side is known to be
        // closed.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    int output() const { return output_; }
    // Exited with status 0 (a one-shot job), waiting for it.
    bool succeeded() {
        int status = 0;
        // Blocks until the child exits and clears pid_, so the destructor will not kill an already
        // reaped process.
        const bool done = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// Processor time of the whole process across all its threads, so it includes the player threads
// and the run loop.
double ownProcessorSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Pins the calling thread. Threads and processes started from it afterwards inherit the set.
bool pinTo(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores) CPU_SET(core, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The clip the publisher loops: 720p30 with the camera's x264 settings, and its AAC sound.
std::string makeClip() {
    // The clip's sound takes its sample rate, bitrate and channel count from the camera's default
    // audio configuration. A bitrate of 64000 would give "64k".
    const auto audio = YMLiveAudioConfiguration::defaultConfiguration();
    const std::string path = base::Paths::temporary() + "/many-players-clip.flv";
    // Thirty seconds of test pattern. The keyframe interval of 2 × 30 = 60 pictures is one every
    // two seconds, and B-frames are off.
    Child ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=1280x720:rate=" + std::to_string(kFrameRate), "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=" + std::to_string(audio->audioSampleRate()), "-t", "30", "-c:v",
                  "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high", "-bf", "0",
                  "-sc_threshold", "0", "-g", std::to_string(2 * kFrameRate), "-b:v", "1400k", "-maxrate", "2100k",
                  "-bufsize", "2100k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                  std::to_string(audio->audioBitrate() / 1000) + "k", "-ar", std::to_string(audio->audioSampleRate()),
                  "-ac", std::to_string(audio->numberOfChannels()), path},
                 false);
    // Waits for ffmpeg to finish. An empty path tells the caller that encoding failed.
    return ffmpeg.succeeded() ? path : "";
}

struct Measured {
    double slowest = 0;  // pictures a second
    double median = 0;
    double processorPerPlayer = 0;  // share of one core
    // false means the measurement never started because not every player showed a picture.
    bool started = false;
};

// Needs at least one rate. With an even number of rates the median is the upper middle one: 8
// rates give index 4. Four processor seconds over 10 s for 8 players give 0.05, which is 5 % of a
// core per player.
Measured summarize(std::vector<double> rates, double processorSeconds, double seconds) {
    Measured measured;
    measured.started = true;
    std::sort(rates.begin(), rates.end());
    measured.slowest = rates.front();
    measured.median = rates[rates.size() / 2];
    measured.processorPerPlayer = processorSeconds / seconds / double(rates.size());
    return measured;
}

Measured measureOurs(const std::string& url, int count, const ManyPlayersOptions& options) {
    auto& loop = base::RunLoop::main();
    std::vector<std::shared_ptr<media::RtmpPlayer>> players;
    for (int index = 0; index < count; ++index) {
        auto player = media::RtmpPlayer::create();
        // Both buffer limits are 500 ms, and a dropped player waits 4 s before reconnecting.
        player->setBufferTimeMs(500);
        player->setMaxBufferTimeMs(500);
        player->setAutoReconnectWaitMs(4000);
        player->setInputAddress(url);
        player->start();
        players.push_back(std::move(player));
    }
    auto allShow = [&] {
        return std::all_of(players.begin(), players.end(), [](auto& player) { return player->surface()->frameCount() > 0; });
    };
    Measured measured;
    // Gives all players 20 s to show their first picture. Otherwise the result stays not started.
    if (loop.runUntil(allShow, 20)) {
        loop.runFor(options.warmUp);
        std::vector<uint64_t> before;
        // Counts are taken after warm-up, so start-up pictures are not counted in the rates.
        for (auto& player : players) before.push_back(player->surface()->frameCount());
        const double processorBefore = ownProcessorSeconds();
        const double from = base::Clock::now();
        loop.runFor(options.seconds);
        // Divides by the elapsed time actually measured rather than options.seconds, since runFor
        // may overrun.
        const double seconds = base::Clock::now() - from;
        const double processor = ownProcessorSeconds() - processorBefore;
        std::vector<double> rates;
        for (size_t index = 0; index < players.size(); ++index) {
            rates.push_back(double(players[index]->surface()->frameCount() - before[index]) / seconds);
        }
        measured = summarize(rates, processor, seconds);
    }
    // The players are stopped whether or not the measurement ran.
    for (auto& player : players) player->stop();
    return measured;
}

// One plain ffmpeg low-delay player: pictures converted to BGRA and sound to 48 kHz stereo as
// ours are, then dropped by the null muxer; its pictures counted from its progress reports.
class FfmpegLowDelayPlayer {
public:
    // `-progress pipe:1` writes key=value blocks to standard output every 0.5 s. Video and sound
    // go to separate null outputs.
    explicit FfmpegLowDelayPlayer(const std::string& url)
        : child_({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-nostats", "-progress", "pipe:1",
                  "-stats_period", "0.5", "-fflags", "nobuffer", "-flags", "low_delay", "-probesize", "32768",
                  "-analyzeduration", "0", "-i", url, "-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "bgra",
                  "-f", "null", "-", "-map", "0:a", "-ar", "48000", "-ac", "2", "-f", "null", "-"},
                 true) {
        // Without an output pipe no reader is started, and showsPictures stays false.
        if (child_.output() >= 0) reader_ = std::thread([this] { readProgress(); });
    }
    ~FfmpegLowDelayPlayer() {
        // Killing the child first ends the pipe, which ends readProgress. Joining before that
        // would block for as long as ffmpeg runs.
        child_.stop();
        if (reader_.joinable()) reader_.join();
    }
    FfmpegLowDelayPlayer(const FfmpegLowDelayPlayer&) = delete;
    FfmpegLowDelayPlayer& operator=(const FfmpegLowDelayPlayer&) = delete;

    bool showsPictures() const {
        std::lock_guard lock(mutex_);
        return !reports_.empty() && reports_.back().pictures > 0;
    }
    // Pictures a second between its first and last report from `from` to `to`; 0 with fewer than two.
    double rateBetween(double from, double to) const {
        std::lock_guard lock(mutex_);
        const Report* first = nullptr;
        const Report* last = nullptr;
        for (const auto& report : reports_) {
            if (report.time < from || report.time > to) continue;
            if (!first) first = &report;
            last = &report;
        }
        // Also gives 0 when the two kept reports share a timestamp, which avoids dividing by zero.
        if (!first || last->time <= first->time) return 0;
        return double(last->pictures - first->pictures) / (last->time - first->time);
    }
    // Valid only while the child runs, because stop clears its pid.
    double processorSeconds() const { return processCpuSeconds(child_.pid()); }

private:
    struct Report {
        double time;
        uint64_t pictures;
    };

    // A report is its lines up to "progress=...", told when that line arrives.
    void readProgress() {
        // Holds a partial line between reads, since a 4096-byte read can end mid-line.
        std::string pending;
        char chunk[4096];
        ssize_t got;
        // The latest frame= value. It is stamped into a report only when the block's progress=
        // line arrives.
        uint64_t pictures = 0;
        // Ends on end-of-file once the child is killed, or on a read error.
        while ((got = read(child_.output(), chunk, sizeof chunk)) > 0) {
            pending.append(chunk, size_t(got));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.starts_with("frame=")) pictures = std::stoull(line.substr(6));
                if (line.starts_with("progress=")) {
                    std::lock_guard lock(mutex_);
                    reports_.push_back({base::Clock::now(), pictures});
                }
            }
        }
    }

    Child child_;
    // Guards reports_, which the reader thread appends to while the run loop's thread reads it.
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    std::thread reader_;
};

Measured measureFfmpeg(const std::string& url, int count, const ManyPlayersOptions& options) {
    auto& loop = base::RunLoop::main();
    std::vector<std::unique_ptr<FfmpegLowDelayPlayer>> players;
    for (int index = 0; index < count; ++index) players.push_back(std::make_unique<FfmpegLowDelayPlayer>(url));
    auto allShow = [&] {
        return std::all_of(players.begin(), players.end(), [](auto& player) { return player->showsPictures(); });
    };
    Measured measured;
    if (loop.runUntil(allShow, 20)) {
        loop.runFor(options.warmUp);
        // The sum of all ffmpeg processes' processor time. It excludes this process, which only
        // waits.
        double processorBefore = 0;
        for (auto& player : players) processorBefore += player->processorSeconds();
        const double from = base::Clock::now();
        loop.runFor(options.seconds);
        const double to = base::Clock::now();
        double processor = -processorBefore;
        std::vector<double> rates;
        for (auto& player : players) {
            rates.push_back(player->rateBetween(from, to));
            processor += player->processorSeconds();
        }
        // Players are destroyed on return, which kills and reaps each ffmpeg process.
        measured = summarize(rates, processor, to - from);
    }
    return measured;
}

// Full rate is 0.95 × 30 = 28.5 pictures a second for the slowest player.
bool atFullRate(const Measured& measured) { return measured.started && measured.slowest >= kFullRateShare * kFrameRate; }

void print(const char* side, const Measured& measured) {
    if (!measured.started) {
        std::printf("  %-7s not every player showed a picture within 20 s\n", side);
        return;
    }
    std::printf("  %-7s slowest %5.1f, median %5.1f pictures/s, %4.1f %% of a core per player%s\n", side,
                measured.slowest, measured.median, 100 * measured.processorPerPlayer,
                atFullRate(measured) ? "" : "   (below full rate)");
}

}  // namespace

int runManyPlayers(const ManyPlayersOptions& options) {
    const std::vector<int> counts = numbersOf(options.counts);
    const std::vector<int> cores = numbersOf(options.cores);
    // Exit code 2 means unusable arguments. Later setup failures return 1.
    if (counts.empty() || cores.empty()) {
        std::fprintf(stderr, "--players and --player-cores take comma-separated numbers\n");
        return 2;
    }
    auto nginx = NginxRtmpServer::start();
    if (!nginx) return 1;
    const std::string clip = makeClip();
    if (clip.empty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    // `-re` sends the looped clip at its own speed, and `-c copy` sends it without re-encoding, so
    // the players get a real-time 30-picture stream.
    Child publisher({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c",
                     "copy", "-f", "flv", nginx->rtmpUrl(kStream)},
                    false);
    base::RunLoop::main().runFor(2.0);  // nginx has the stream before the players ask for it
    // Everything started from here (our players' threads, ffmpeg's players) runs on these cores.
    if (!pinTo(cores)) {
        std::fprintf(stderr, "cannot pin to cores %s\n", options.cores.c_str());
        return 1;
    }
    std::printf("players of one 720p%d RTMP stream on cores %s, each side alone on them, %.0f s measured after %.0f s "
                "of warm-up; full rate = the slowest player at %.1f pictures/s or more\n",
                kFrameRate, options.cores.c_str(), options.seconds, options.warmUp, kFullRateShare * kFrameRate);
    int mostOurs = 0;
    int mostTheirs = 0;
    // The processor-per-player comparison happens at this count, and it only happens if the count
    // is in the list.
    const int fixedCount = options.processorCount > 0 ? options.processorCount : counts.front();
    std::optional<double> oursAtFixed;
    std::optional<double> theirsAtFixed;
    // Counts run in the given order. For each count, ours are measured and stopped before ffmpeg's
    // start.
    for (int count : counts) {
        const Measured ours = measureOurs(nginx->rtmpUrl(kStream), count, options);
        const Measured theirs = measureFfmpeg(nginx->rtmpUrl(kStream), count, options);
        std::printf("%d players\n", count);
        print("ours", ours);
        print("ffmpeg", theirs);
        std::fflush(stdout);
        // The largest count at full rate is kept, even if a smaller count fell short.
        if (atFullRate(ours)) mostOurs = std::max(mostOurs, count);
        if (atFullRate(theirs)) mostTheirs = std::max(mostTheirs, count);
        if (count == fixedCount && ours.started && theirs.started) {
            oursAtFixed = ours.processorPerPlayer;
            theirsAtFixed = theirs.processorPerPlayer;
        }
    }
    std::printf("most players at full rate: ours %d, ffmpeg's %d\n", mostOurs, mostTheirs);
    // Printed only when ffmpeg held full rate at some count, which avoids dividing by zero.
    if (mostTheirs > 0) std::printf("ratio players-at-full-rate %.2f\n", double(mostOurs) / mostTheirs);
    // Needs both sides to have started at fixedCount, and a nonzero ffmpeg figure for the ratio.
    if (oursAtFixed && theirsAtFixed && *theirsAtFixed > 0) {
        std::printf("processor per player at %d players: ours %.1f %%, ffmpeg's %.1f %% of a core\n", fixedCount,
                    100 * *oursAtFixed, 100 * *theirsAtFixed);
        std::printf("ratio processor-per-player %.2f   (at %d players on both sides)\n", *oursAtFixed / *theirsAtFixed,
                    fixedCount);
    } else {
        std::printf("ratio processor-per-player -   (%d players is not among the counts measured on both sides)\n", fixedCount);
    }
    return 0;
}
