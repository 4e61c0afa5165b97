// The live player on a network that delivers in bursts: ffmpeg publishes a 30 fps test picture
// with AAC sound into nginx in real time; our player (buffer and maximum buffer 500 ms, as the
// monitor sets them) plays it through a relay that hands over what the server sends every 1 s and
// every 2 s. For each, the pictures the player's surface got in each whole second (min, median,
// max over the seconds of all runs) and the longest time without a new picture.
//
//   zorvik_bench_bursts [--runs N] [--seconds N] [--warmup N]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/bursts/BurstingProxy.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/FfmpegRtmpPlayer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NginxRtmpServer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// When each new picture reached the surface, in seconds from the start of the count.
std::vector<double> pictureTimes(media::VideoSurface& surface, double warmup, double seconds) {
    const auto start = SteadyClock::now();
    uint64_t seen = surface.frameCount();
    std::vector<double> times;
    while (secondsSince(start) < warmup + seconds) {
        const uint64_t now = surface.waitForFrameAfter(seen, 0.05);
        const double at = secondsSince(start) - warmup;
        for (; seen < now; ++seen) {
            if (at >= 0) times.push_back(at);
        }
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    double seconds = 20;
    double warmup = 5;
    BenchArguments arguments("The live player through a network delivering in bursts every 1 s and 2 s: pictures "
                             "shown a second and the longest standstill.");
    arguments.option("--runs", runs, "runs of each burst period")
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
    for (const double period : {1.0, 2.0}) {
        std::vector<int> perSecond;
        double longestStill = 0;
        for (int run = 0; run < runs; ++run) {
            BurstingProxy proxy(nginx->rtmpPort(), period);
            auto player = std::make_shared<media::FfmpegRtmpPlayer>();
            player->setBufferTimeMs(500);
            player->setMaxBufferTimeMs(500);
            player->setInputAddress("rtmp://127.0.0.1:" + std::to_string(proxy.port()) + "/live/bursts");
            player->start();
            const auto times = pictureTimes(*player->surface(), warmup, seconds);
            player->stop();
            for (int second = 0; second < int(seconds); ++second) {
                perSecond.push_back(int(std::count_if(times.begin(), times.end(),
                                                      [&](double at) { return at >= second && at < second + 1; })));
            }
            for (size_t index = 1; index < times.size(); ++index) longestStill = std::max(longestStill, times[index] - times[index - 1]);
            if (times.empty()) longestStill = seconds;
        }
        std::sort(perSecond.begin(), perSecond.end());
        std::printf("bursts every %.0f s: pictures a second min %d, median %d, max %d; longest standstill %.2f s (%d runs)\n",
                    period, perSecond.front(), perSecond[perSecond.size() / 2], perSecond.back(), longestStill, runs);
        std::fflush(stdout);
    }
    publisher.stop();
    return 0;
}
