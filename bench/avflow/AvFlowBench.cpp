// How steady the live picture stays through a rough five minutes, printed, not judged: `zorvik
// camera` and `zorvik monitor` against real servers on loopback (stand-in service with its WebRTC
// peer, mosquitto over TLS, nginx-rtmp), with three bursts of CPU load (three busy loops a core,
// 15 s each), one trip of the camera from RTMP to WebRTC and back, and one restart of nginx.
//  - longest picture gap: the longest time the monitor's shown picture count stood still, read
//    from its status line four times a second once the first picture was shown;
//  - av offset: the largest of the camera's RTMP stream's sound-minus-picture offsets (each sound
//    packet's time minus the newest picture's time, in arrival order, median over 5 s, read by
//    ffprobe) measured during the run.
//   avflow_bench [--seconds S]   (default 300)
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "bench/BenchArguments.h"
#include "bench/PhoneEnvironment.h"
#include "bench/PhoneServers.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "standin/StandinServer.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CpuLoad.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/NginxRtmpServer.h"

namespace {

namespace fs = std::filesystem;

// The monitor's shown picture count, read while the loop runs; the longest time it stood still.
class GapWatch {
public:
    explicit GapWatch(const ChildProcess& monitor) : monitor_(monitor) {}
    void read() {
        const double now = base::Clock::now();
        const auto status = lastMonitorStatus(monitor_.output());
        if (!status) return;
        if (!lastFrames_ || status->frames != *lastFrames_) {
            if (lastFrames_) longest_ = std::max(longest_, now - changedAt_);
            if (status->frames > 0 || lastFrames_) lastFrames_ = status->frames;
            changedAt_ = now;
        }
    }
    double longest() const { return lastFrames_ ? std::max(longest_, base::Clock::now() - changedAt_) : -1; }

private:
    const ChildProcess& monitor_;
    std::optional<uint64_t> lastFrames_;
    double changedAt_ = 0;
    double longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 300;
    BenchArguments arguments("How steady the live picture of `zorvik camera` stays on `zorvik monitor` through CPU load "
                             "bursts, a trip to WebRTC and back and an nginx restart: the longest picture gap and the "
                             "largest sound-minus-picture offset of the RTMP stream.");
    arguments.option("--seconds", seconds, "length of the run in seconds");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    signal(SIGPIPE, SIG_IGN);
    auto& loop = base::RunLoop::main();

    PhoneServers servers;
    if (!servers.start()) return 1;
    auto& broker = servers.broker;
    auto& rtmp = servers.rtmp;
    auto& service = *servers.service;

    const auto folder = fs::path(base::Paths::temporary()) / "avflow-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto phone = [&](const std::vector<std::string>& arguments, const std::string& name) {
        std::vector<std::string> command{ZORVIK_EXECUTABLE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.insert(command.end(), {"--data-dir", (folder / name).string()});
        return std::make_unique<ChildProcess>(command, phoneEnvironment(service, broker),
                                              folder / (name + ".log"));
    };
    const auto cameraCode = [&] { return servers.firstCode(); };

    auto camera = phone({"camera"}, "camera");
    if (!loop.runUntil([&] { return !cameraCode().empty(); }, 60)) return std::cerr << "the camera made no code\n", 1;
    loop.runUntil([] { return false; }, 5);
    auto monitor = phone({"monitor", cameraCode()}, "monitor");
    GapWatch gaps(*monitor);
    if (!loop.runUntil([&] {
            gaps.read();
            return gaps.longest() >= 0;
        },
                       60)) {
        return std::cerr << "the monitor showed no picture\n" << monitor->output(), 1;
    }

    // The run: what happens at which second, while the gaps are read and the stream probed.
    const double start = base::Clock::now();
    std::optional<CpuLoad> load;
    std::vector<double> offsets;
    std::future<std::optional<double>> probe;
    const auto url = "rtmp://127.0.0.1:" + std::to_string(rtmp->rtmpPort()) + "/live/" + cameraCode();
    const auto transport = [&](const char* name) {
        httplib::Client client("127.0.0.1", service.port());
        client.Post("/operator/camera_transport", httplib::Params{{"code", cameraCode()}, {"video_transport", name}});
        std::cout << "t=" << std::lround(base::Clock::now() - start) << " s: camera on " << name << std::endl;
    };
    struct Step {
        double at;
        std::function<void()> run;
    };
    std::vector<Step> steps;
    for (double burst : {0.1, 0.5, 0.8}) {
        steps.push_back({seconds * burst, [&] { load.emplace(3, 15); }});
        steps.push_back({seconds * burst + 15, [&] { load.reset(); }});
    }
    steps.push_back({seconds * 0.25, [&] { transport("webrtc"); }});
    steps.push_back({seconds * 0.4, [&] { transport("rtmp"); }});
    steps.push_back({seconds * 0.65, [&] {
                         std::cout << "t=" << std::lround(base::Clock::now() - start) << " s: nginx restarts"
                                   << (rtmp->restart() ? "" : " (failed)") << std::endl;
                     }});
    for (double at = 10; at < seconds - 10; at += 20) {
        steps.push_back({at, [&] {
                             if (probe.valid()) return;
                             probe = std::async(std::launch::async, [url] {
                                 return MediaProbe::soundMinusPicture(MediaProbe::packets(url, 5, 20));
                             });
                         }});
    }
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    size_t next = 0;
    loop.runUntil(
        [&] {
            gaps.read();
            const double now = base::Clock::now() - start;
            while (next < steps.size() && steps[next].at <= now) steps[next++].run();
            if (probe.valid() && probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                if (auto offset = probe.get()) offsets.push_back(*offset);
            }
            return now >= seconds;
        },
        seconds + 60);
    load.reset();
    if (probe.valid()) probe.wait();

    std::printf("longest picture gap %.2f\n", gaps.longest());
    double largest = 0;
    for (double offset : offsets) largest = std::max(largest, std::abs(offset));
    std::printf("av offset %.3f (largest of %zu readings:", largest, offsets.size());
    for (double offset : offsets) std::printf(" %.3f", offset);
    std::printf(")\n");
    monitor->stop();
    camera->stop();
    service.stop();
    broker.stop();
    return 0;
}
