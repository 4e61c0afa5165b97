// The live player on a network that delivers steadily or in bursts: ffmpeg publishes a 30 fps
// test picture with AAC sound into nginx in real time; our player (buffer and maximum buffer
// 500 ms, as the monitor sets them) plays it through a relay that passes it on at once, or hands
// over what the server sends every 1 s and every 2 s. For each, the pictures the player's surface
// got in each whole second (min, median, max over the seconds of all runs), the longest time
// without a new picture, and the seconds of sound handed to the player's output per second of each
// run (min, median, max over the runs).
//
//   zorvik_bench_bursts [--runs N] [--seconds N] [--warmup N]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/bursts/BurstingProxy.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/FfmpegRtmpPlayer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NginxRtmpServer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

struct Counted {
    std::vector<double> pictureTimes;  // when each new picture reached the surface, from the count's start
    double soundPerSecond = 0;         // seconds of sound handed to the output a second
};

Counted count(media::FfmpegRtmpPlayer& player, double warmup, double seconds) {
    media::VideoSurface& surface = *player.surface();
    const media::AudioOutput& output = *player.audioOutput();
    const auto start = SteadyClock::now();
    uint64_t seen = surface.frameCount();
    Counted counted;
    double soundAtStart = -1;
    while (secondsSince(start) < warmup + seconds) {
        const uint64_t now = surface.waitForFrameAfter(seen, 0.05);
        const double at = secondsSince(start) - warmup;
        if (at >= 0 && soundAtStart < 0) soundAtStart = output.secondsPlayed();
        for (; seen < now; ++seen) {
            if (at >= 0) counted.pictureTimes.push_back(at);
        }
    }
    counted.soundPerSecond = (output.secondsPlayed() - std::max(soundAtStart, 0.0)) / seconds;
    return counted;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    double seconds = 20;
    double warmup = 5;
    BenchArguments arguments("The live player through a network delivering steadily and in bursts every 1 s and 2 s: "
                             "pictures shown a second, the longest standstill and sound handed to the output a second.");
    arguments.option("--runs", runs, "runs of each network")
        .option("--seconds", seconds, "seconds counted per run")
        .option("--warmup", warmup, "seconds played before counting");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();

    auto nginx = NginxRtmpServer::start();
    if (!nginx) return 1;
    const auto folder = std::filesystem::path(base::Paths::temporary());
    ChildProcess publisher({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                            "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                            "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-g", "30", "-c:a", "aac",
                            "-f", "flv", nginx->rtmpUrl("bursts")},
                           {}, folder / "bursts-publisher.log");
    // The stream exists once a reader finds it.
    const std::string probe = "ffprobe -v quiet -rw_timeout 5000000 " + nginx->rtmpUrl("bursts") + " >/dev/null 2>&1";
    for (int attempt = 0; attempt < 30 && std::system(probe.c_str()) != 0; ++attempt) {
    }
    for (const double period : {0.0, 1.0, 2.0}) {
        std::vector<int> perSecond;
        std::vector<double> soundPerSecond;
        double longestStill = 0;
        for (int run = 0; run < runs; ++run) {
            BurstingProxy proxy(nginx->rtmpPort(), period);
            auto player = std::make_shared<media::FfmpegRtmpPlayer>();
            player->setBufferTimeMs(500);
            player->setMaxBufferTimeMs(500);
            player->setInputAddress("rtmp://127.0.0.1:" + std::to_string(proxy.port()) + "/live/bursts");
            player->start();
            const auto counted = count(*player, warmup, seconds);
            player->stop();
            const auto& times = counted.pictureTimes;
            for (int second = 0; second < int(seconds); ++second) {
                perSecond.push_back(int(std::count_if(times.begin(), times.end(),
                                                      [&](double at) { return at >= second && at < second + 1; })));
            }
            for (size_t index = 1; index < times.size(); ++index) longestStill = std::max(longestStill, times[index] - times[index - 1]);
            if (times.empty()) longestStill = seconds;
            soundPerSecond.push_back(counted.soundPerSecond);
        }
        std::sort(perSecond.begin(), perSecond.end());
        std::sort(soundPerSecond.begin(), soundPerSecond.end());
        const std::string network = period > 0 ? "bursts every " + std::to_string(int(period)) + " s" : "steady";
        std::printf("%s: pictures a second min %d, median %d, max %d; longest standstill %.2f s; sound a second min %.3f, "
                    "median %.3f, max %.3f s (%d runs)\n",
                    network.c_str(), perSecond.front(), perSecond[perSecond.size() / 2], perSecond.back(), longestStill,
                    soundPerSecond.front(), soundPerSecond[soundPerSecond.size() / 2], soundPerSecond.back(), runs);
        std::fflush(stdout);
    }
    publisher.stop();
    return 0;
}
