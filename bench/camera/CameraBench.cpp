// Figures of `zorvik camera` against real servers on loopback (stand-in service, mosquitto over
// TLS, nginx-rtmp), printed, not judged:
//  1. command latency: from a monitor's night-mode GET on the stand-in service to the camera's
//     journal line saying it applied it ("cam_night_on"/"cam_night_off"), median of the toggles;
//  2. the camera process's CPU share and memory (now and at its peak) while it publishes 720p30
//     (its HD build), beside the ffmpeg command line doing the same work at the same time: the
//     synthetic back camera's picture as BGRA input, the camera's x264 settings (veryfast and
//     zero-latency, High 4.0 with CABAC, one thread, no B-frames, the key interval, 1.4 Mbit/s
//     capped at 1.5 times over one second) and AAC. Both warm up, then each window measures both;
//     `ratio` lines sum the windows up. Measured at two launches of one installation: its first,
//     which also runs the camera's one-time audio probe (the WebRTC stack started once beside a
//     five-second movie; measured after it ended), and a later one, which only publishes.
//   camera_bench [--toggles N] [--seconds S] [--warmup S] [--runs N]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "bench/BenchArguments.h"
#include "bench/PhoneEnvironment.h"
#include "bench/RunRatios.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SyntheticVideoSource.h"
#include "standin/StandinServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/NginxRtmpServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* kMqttSalt = "zv_mqtt_test1";  // config/zorvik.json's

// CPU seconds (user + system) the process has used.
double cpuSeconds(pid_t pid) {
    std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);
        if (index == 15) break;
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// A memory figure of /proc/PID/status in MiB: "VmHWM" the peak resident memory so far, "VmRSS" the
// resident memory now.
double memoryMiB(pid_t pid, const std::string& field) {
    std::istringstream status(contentsOf("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return 0;
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

size_t countOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

bool writeCameraPicture(const fs::path& file) {
    media::SyntheticVideoSource camera(media::SyntheticVideoSource::Look::back);
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 1280, 720);
    camera.drawPicture(*picture, {0, 0, false});
    std::ofstream out(file, std::ios::binary);
    for (int row = 0; row < picture->height(); ++row) {
        out.write(reinterpret_cast<const char*>(picture->baseAddress() + size_t(row) * picture->bytesPerRow()), 1280 * 4);
    }
    return bool(out);
}

// CPU share and memory of the camera beside ffmpeg, window by window; the ratio names start with
// the launch measured.
void measureWindows(const std::string& launch, pid_t camera, pid_t ffmpeg, int runs, double seconds,
                    RunRatios& ratios) {
    for (int window = 0; window < runs; ++window) {
        const double cameraBefore = cpuSeconds(camera);
        const double ffmpegBefore = cpuSeconds(ffmpeg);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cameraCpu = 100 * (cpuSeconds(camera) - cameraBefore) / elapsed;
        const double ffmpegCpu = 100 * (cpuSeconds(ffmpeg) - ffmpegBefore) / elapsed;
        const double cameraPeak = memoryMiB(camera, "VmHWM");
        const double ffmpegPeak = memoryMiB(ffmpeg, "VmHWM");
        const double cameraNow = memoryMiB(camera, "VmRSS");
        const double ffmpegNow = memoryMiB(ffmpeg, "VmRSS");
        std::printf("%s launch, window %d, %.0f s: zorvik camera CPU %.1f %% of one core, RSS %.1f MiB (peak %.1f); "
                    "ffmpeg CPU %.1f %%, RSS %.1f MiB (peak %.1f)\n",
                    launch.c_str(), window + 1, elapsed, cameraCpu, cameraNow, cameraPeak, ffmpegCpu, ffmpegNow,
                    ffmpegPeak);
        std::fflush(stdout);
        ratios.add(launch + "-launch-camera-cpu/ffmpeg", quotient(cameraCpu, ffmpegCpu));
        ratios.add(launch + "-launch-camera-peak-memory/ffmpeg", quotient(cameraPeak, ffmpegPeak));
        ratios.add(launch + "-launch-camera-memory-now/ffmpeg", quotient(cameraNow, ffmpegNow));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int toggles = 20;
    double seconds = 20;
    double warmUp = 10;  // the HD rebuild settles for several seconds
    int runs = 3;
    BenchArguments arguments("Command latency of `zorvik camera`, then its CPU and memory at 720p30 beside the ffmpeg "
                             "command line doing the same work at the same time, at the installation's first launch "
                             "and at a later one.");
    arguments.option("--toggles", toggles, "night-mode toggles timed")
        .option("--seconds", seconds, "seconds per measured window")
        .option("--warmup", warmUp, "seconds both publish before a launch's first window")
        .option("--runs", runs, "measured windows at each launch");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();

    MosquittoServer broker;
    if (!broker.start()) return std::cerr << "mosquitto did not start\n" << broker.log(), 1;
    auto rtmp = NginxRtmpServer::start();
    if (!rtmp) return 1;
    auto& config = base::Config::shared();
    config.load(fs::absolute("config/zorvik.json").string());
    standin::StandinServer service(standin::Options{
        .mqttPort = broker.port(), .mqttCaFile = broker.caFile(), .mqttServicePassword = broker.servicePassword()});
    std::mutex codeMutex;
    std::string code;
    const auto rtmpBase = "rtmp://stream.zorvik.localhost:" + std::to_string(rtmp->rtmpPort()) + "/live";
    service.setCodeRegisteredObserver([&](const std::string& registered) {
        broker.addCameraCode(registered, kMqttSalt);
        service.updateCameraRecord(registered, {{"rtmp_base", rtmpBase}});
        std::lock_guard lock(codeMutex);
        code = registered;
    });
    if (!service.start()) return std::cerr << "the stand-in service did not start\n", 1;

    auto folder = fs::path(base::Paths::temporary()) / "camera-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto journalPath = folder / "phone/Library/Application Support/qzdiag/journal.log";
    auto journalCount = [&](const std::string& event) { return countOf(contentsOf(journalPath), "ev=" + event); };
    auto launchCamera = [&](const std::string& log) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{ZORVIK_EXECUTABLE, "camera", "--data-dir", (folder / "phone").string()},
            phoneEnvironment(service, broker), folder / log);
    };
    auto currentCode = [&] {
        std::lock_guard lock(codeMutex);
        return code;
    };
    auto waitForPublishing = [&](ChildProcess& camera) {
        if (waitFor([&] { return journalCount("cam_state_2") > 0 && !currentCode().empty(); }, 60)) return true;
        std::cerr << "the camera did not publish\n" << camera.output();
        return false;
    };
    auto waitForHdRebuild = [&](size_t before) {
        if (!waitFor([&] { return journalCount("cam_restart_hd") > before; }, 20)) {
            std::cerr << "the camera did not switch to HD\n";
        }
    };
    auto camera = launchCamera("camera-first-launch.log");
    if (!waitForPublishing(*camera)) return 1;
    httplib::Client client("127.0.0.1", service.port());

    // 1. Command latency.
    std::vector<double> latencies;
    for (int toggle = 0; toggle < toggles; ++toggle) {
        bool on = toggle % 2 == 0;
        auto event = std::string(on ? "cam_night_on" : "cam_night_off");
        size_t seen = journalCount(event);
        auto start = Clock::now();
        client.Get("/api/send_nightMode.php?code=" + currentCode() + "&enabled=" + (on ? "1" : "0"));
        if (!waitFor([&] { return journalCount(event) > seen; }, 10)) {
            std::cerr << "toggle " << toggle << " never applied\n";
            continue;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        std::printf("command GET -> applied on the camera (journal): median %.1f ms, min %.1f ms, max %.1f ms over %zu toggles\n",
                    latencies[latencies.size() / 2], latencies.front(), latencies.back(), latencies.size());
    }

    // 2. 720p30: the camera's HD build, then ffmpeg with the same settings.
    const size_t firstRebuilds = journalCount("cam_restart_hd");
    client.Get("/api/send_hd.php?code=" + currentCode() + "&enabled=1");
    waitForHdRebuild(firstRebuilds);
    const fs::path picture = folder / "camera-720p.bgra";
    if (!writeCameraPicture(picture)) return std::cerr << "the camera picture could not be written\n", 1;
    ChildProcess ffmpeg(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "bgra",
         "-video_size", "1280x720", "-framerate", "30", "-i", picture.string(), "-re", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "veryfast",
         "-tune", "zerolatency", "-profile:v", "high", "-level", "4.0", "-coder", "cabac", "-threads", "1", "-bf", "0",
         "-sc_threshold", "0", "-g", "60", "-b:v", "1400k", "-maxrate", "2100k", "-bufsize", "2100k", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2", "-f", "flv", rtmp->rtmpUrl("ffmpegbench")},
        {}, folder / "ffmpeg.log");
    // The first launch is measured once its audio probe has ended: what the probe leaves stays.
    if (!waitFor([&] { return journalCount("cam_adm_probe_") > 0; }, 60)) {
        std::cerr << "the camera's audio probe did not end\n";
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    RunRatios ratios;
    measureWindows("first", camera->pid(), ffmpeg.pid(), runs, seconds, ratios);

    // The same installation launched again: the probe is done, the service still asks for HD. Each
    // launch's journal is counted from its start.
    camera->stop();
    fs::remove(journalPath);
    camera = launchCamera("camera-later-launch.log");
    if (!waitForPublishing(*camera)) return 1;
    waitForHdRebuild(0);
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    measureWindows("later", camera->pid(), ffmpeg.pid(), runs, seconds, ratios);
    camera->stop();
    ffmpeg.stop();
    ratios.print();

    service.stop();
    fs::remove_all(folder);
    return 0;
}
