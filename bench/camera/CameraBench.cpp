// Figures of `zorvik camera` against real servers on loopback (stand-in service, mosquitto over
// TLS, nginx-rtmp), printed, not judged:
//  1. command latency: from a monitor's night-mode GET on the stand-in service to the camera's
//     journal line saying it applied it ("cam_night_on"/"cam_night_off"), median of the toggles;
//  2. the camera process's CPU share and peak memory while it publishes 720p30 (its HD build) for
//     a minute, beside the ffmpeg command line publishing the same size, rate and bit rates.
//   camera_bench [--toggles N] [--seconds S]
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

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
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

// Peak resident memory (MiB) of the process so far.
double peakMemoryMiB(pid_t pid) {
    std::istringstream status(contentsOf("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

struct Usage {
    double cpuPercent = 0;
    double peakMiB = 0;
};

// Measures the process over `seconds` of wall time.
Usage measure(pid_t pid, double seconds) {
    double before = cpuSeconds(pid);
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {100 * (cpuSeconds(pid) - before) / elapsed, peakMemoryMiB(pid)};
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

}  // namespace

int main(int argc, char** argv) {
    int toggles = 20;
    double seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--toggles") toggles = std::stoi(argv[i + 1]);
        if (name == "--seconds") seconds = std::stod(argv[i + 1]);
    }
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
    ChildProcess camera({ZORVIK_EXECUTABLE, "camera", "--data-dir", (folder / "phone").string()},
                        {{"ZORVIK_CONFIG", fs::absolute("config/zorvik.json").string()},
                         {"ZORVIK_API_BASE", service.apiBase()},
                         {"ZORVIK_FILES_BASE", service.filesBase()},
                         {"ZORVIK_RESOURCE_ROOT", ZORVIK_TEST_BUNDLE},
                         {"ZORVIK_MQTT_HOST", "mqtt.zorvik.localhost"},
                         {"ZORVIK_MQTT_PORT", std::to_string(broker.port())},
                         {"ZORVIK_EXTRA_CA_FILE", broker.caFile()}},
                        folder / "camera.log");
    auto currentCode = [&] {
        std::lock_guard lock(codeMutex);
        return code;
    };
    if (!waitFor([&] { return countOf(contentsOf(journalPath), "ev=cam_state_2") > 0 && !currentCode().empty(); }, 60)) {
        std::cerr << "the camera did not publish\n" << camera.output();
        return 1;
    }
    httplib::Client client("127.0.0.1", service.port());

    // 1. Command latency.
    std::vector<double> latencies;
    for (int toggle = 0; toggle < toggles; ++toggle) {
        bool on = toggle % 2 == 0;
        auto event = std::string("ev=") + (on ? "cam_night_on" : "cam_night_off");
        size_t seen = countOf(contentsOf(journalPath), event);
        auto start = Clock::now();
        client.Get("/api/send_nightMode.php?code=" + currentCode() + "&enabled=" + (on ? "1" : "0"));
        if (!waitFor([&] { return countOf(contentsOf(journalPath), event) > seen; }, 10)) {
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
    size_t rebuilds = countOf(contentsOf(journalPath), "ev=cam_restart_hd");
    client.Get("/api/send_hd.php?code=" + currentCode() + "&enabled=1");
    if (!waitFor([&] { return countOf(contentsOf(journalPath), "ev=cam_restart_hd") > rebuilds; }, 20)) {
        std::cerr << "the camera did not switch to HD\n";
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto cameraUsage = measure(camera.pid(), seconds);
    std::printf("zorvik camera, 1280x720 at 30/s, 1.4 Mbit/s + AAC 128 kbit/s: CPU %.1f %% of one core, peak RSS %.1f MiB\n",
                cameraUsage.cpuPercent, cameraUsage.peakMiB);
    camera.stop();

    ChildProcess ffmpeg(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f",
         "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset", "veryfast", "-tune",
         "zerolatency", "-profile:v", "high", "-level", "4.0", "-threads", "1", "-bf", "0", "-g", "30", "-b:v", "1400k",
         "-maxrate", "1640k", "-bufsize", "1640k", "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-f", "flv",
         rtmp->rtmpUrl("ffmpegbench")},
        {}, folder / "ffmpeg.log");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto ffmpegUsage = measure(ffmpeg.pid(), seconds);
    std::printf("ffmpeg command line, same size, rate and bit rates:      CPU %.1f %% of one core, peak RSS %.1f MiB\n",
                ffmpegUsage.cpuPercent, ffmpegUsage.peakMiB);
    ffmpeg.stop();

    service.stop();
    fs::remove_all(folder);
    return 0;
}
