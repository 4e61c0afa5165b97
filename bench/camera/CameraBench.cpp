// Figures of `zorvik camera` against real servers on loopback (stand-in service, mosquitto over
// TLS, nginx-rtmp), printed, not judged:
//  1. command latency: from a monitor's night-mode GET on the stand-in service to the camera's
//     journal line saying it applied it ("cam_night_on"/"cam_night_off"), median of the toggles;
//  2. the camera process's CPU share and memory (now and at its peak) while it publishes 720p30
//     (its HD build), beside the ffmpeg command line doing the same work at the same time: both
//     film one moving 720p30 clip in a loop (`zorvik camera --video`), with the camera's x264
//     settings (veryfast and zero-latency, High 4.0 with CABAC, one thread, no B-frames, the key
//     interval, 1.4 Mbit/s capped at 1.5 times over one second) and AAC. Both warm up, then each
//     window measures both; `ratio` lines sum the windows up. Measured at two launches of one
//     installation: its first, which also runs the camera's one-time audio probe (the WebRTC stack
//     started once beside a five-second movie; measured after it ended), and a later one, which
//     only publishes. A window counts only when the camera published its HD build at 30 pictures a
//     second throughout (read from nginx's recording of its stream): one that does not is said so
//     and measured again, and no window is begun that would end after the camera leaves HD (300 s
//     after it went HD). An odd number of toggles is followed by one more, so night mode is off
//     while measuring.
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
#include <optional>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "bench/BenchArguments.h"
#include "bench/PhoneEnvironment.h"
#include "bench/PhoneServers.h"
#include "bench/ProcessCpu.h"
#include "bench/RunRatios.h"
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

// A moving 720p30 picture, ten seconds of it, which both the camera and ffmpeg film in a loop.
bool writeMovingClip(const fs::path& file) {
    ChildProcess ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=1280x720:rate=30", "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                         "-pix_fmt", "yuv420p", file.string()},
                        {}, file.string() + ".log");
    return ffmpeg.waitForExit(120) == 0;
}

// What the camera has published since its current publish began, read from nginx's recording of
// it: the picture size and the pictures with the time of the last.
struct Published {
    std::string recording;
    int width = 0;
    int height = 0;
    uint64_t pictures = 0;
    double lastTime = 0;
};

Published publishedSoFar(const NginxRtmpServer& rtmp, const std::string& stream) {
    Published published;
    const auto recordings = rtmp.recordings(stream);
    if (recordings.empty()) return published;
    published.recording = recordings.back();
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height:packet=pts_time "
                                "-of csv=p=0 '" + published.recording + "'";
    FILE* probe = popen(command.c_str(), "r");
    if (!probe) return published;
    char line[256];
    while (std::fgets(line, sizeof line, probe)) {
        int width = 0;
        int height = 0;
        double time = 0;
        if (std::sscanf(line, "%d,%d", &width, &height) == 2) {
            published.width = width;
            published.height = height;
        } else if (std::sscanf(line, "%lf", &time) == 1) {
            ++published.pictures;
            published.lastTime = time;
        }
    }
    pclose(probe);
    return published;
}

// The camera at the measured settings: the HD build (720p) at 30 pictures a second, night mode off.
constexpr int kHdLongSide = 1280;
constexpr int kHdShortSide = 720;
constexpr double kFrameRate = 30;
// A window counts when the camera kept at least this share of the frame rate.
constexpr double kFrameRateShare = 0.9;
// The camera leaves HD this long after it was switched on (StreamVC's kHdOffDelay).
constexpr double kHdOffDelay = 300;

// Why the camera was not at the measured settings for the whole window; empty when it was.
std::string mismatchOf(const Published& before, const Published& after) {
    if (after.recording.empty()) return "the camera's stream was not recorded";
    if (after.recording != before.recording) return "the camera published anew during the window";
    if (std::max(after.width, after.height) != kHdLongSide || std::min(after.width, after.height) != kHdShortSide) {
        return "the camera published " + std::to_string(after.width) + "x" + std::to_string(after.height) +
               ", not its HD build";
    }
    const double span = after.lastTime - before.lastTime;
    const double rate = span > 0 ? double(after.pictures - before.pictures) / span : 0;
    if (rate < kFrameRateShare * kFrameRate) {
        char text[128];
        std::snprintf(text, sizeof text, "the camera published %.1f pictures a second, not %.0f (night mode?)", rate,
                      kFrameRate);
        return text;
    }
    return "";
}

// CPU share and memory of the camera beside ffmpeg, window by window; the ratio names start with
// the launch measured. A window in which the camera was not at the measured settings is said so
// and measured again, twice at most; false when the launch gave up. No window is begun that would
// end after the camera leaves HD (`hdOnAt` + kHdOffDelay).
bool measureWindows(const std::string& launch, pid_t camera, pid_t ffmpeg, int runs, double seconds,
                    const NginxRtmpServer& rtmp, const std::string& stream, Clock::time_point hdOnAt,
                    RunRatios& ratios) {
    int refused = 0;
    for (int window = 0; window < runs;) {
        const double hdLeft = kHdOffDelay - std::chrono::duration<double>(Clock::now() - hdOnAt).count();
        if (hdLeft < seconds + 1) {
            std::fprintf(stderr,
                         "%s launch: window %d not begun: the camera leaves HD %.0f s after it went HD, %.0f s from "
                         "now; ask for fewer or shorter windows\n",
                         launch.c_str(), window + 1, kHdOffDelay, std::max(hdLeft, 0.0));
            return false;
        }
        const Published publishedBefore = publishedSoFar(rtmp, stream);
        const double cameraBefore = processCpuSeconds(camera);
        const double ffmpegBefore = processCpuSeconds(ffmpeg);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cameraCpuSeconds = processCpuSeconds(camera) - cameraBefore;
        const double ffmpegCpuSeconds = processCpuSeconds(ffmpeg) - ffmpegBefore;
        if (const std::string mismatch = mismatchOf(publishedBefore, publishedSoFar(rtmp, stream)); !mismatch.empty()) {
            std::printf("%s launch, window %d not counted: %s\n", launch.c_str(), window + 1, mismatch.c_str());
            std::fflush(stdout);
            if (++refused > 2) {
                std::fprintf(stderr, "%s launch: three windows without the measured settings; no ratio printed\n",
                             launch.c_str());
                return false;
            }
            continue;
        }
        const double cameraCpu = 100 * cameraCpuSeconds / elapsed;
        const double ffmpegCpu = 100 * ffmpegCpuSeconds / elapsed;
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
        ++window;
    }
    return true;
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

    PhoneServers servers;
    if (!servers.start()) return 1;
    auto& broker = servers.broker;
    auto& rtmp = servers.rtmp;
    auto& service = *servers.service;

    auto folder = fs::path(base::Paths::temporary()) / "camera-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto journalPath = folder / "phone/Library/Application Support/qzdiag/journal.log";
    const fs::path clip = folder / "moving-720p30.mp4";
    if (!writeMovingClip(clip)) return std::cerr << "the moving clip could not be made\n", 1;
    auto journalCount = [&](const std::string& event) { return countOf(contentsOf(journalPath), "ev=" + event); };
    auto launchCamera = [&](const std::string& log) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{ZORVIK_EXECUTABLE, "camera", "--video", clip.string(), "--data-dir",
                                     (folder / "phone").string()},
            phoneEnvironment(service, broker), folder / log);
    };
    auto currentCode = [&] { return servers.latestCode(); };
    auto waitForPublishing = [&](ChildProcess& camera) {
        if (waitFor([&] { return journalCount("cam_state_2") > 0 && !currentCode().empty(); }, 60)) return true;
        std::cerr << "the camera did not publish\n" << camera.output();
        return false;
    };
    // When the camera rebuilt for HD; none when it did not.
    auto waitForHdRebuild = [&](size_t before) -> std::optional<Clock::time_point> {
        if (waitFor([&] { return journalCount("cam_restart_hd") > before; }, 20)) return Clock::now();
        std::cerr << "the camera did not switch to HD: nothing measured\n";
        return std::nullopt;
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
    // An odd number of toggles leaves night mode on, which halves the camera's frame rate.
    if (toggles % 2 == 1) {
        const size_t seen = journalCount("cam_night_off");
        client.Get("/api/send_nightMode.php?code=" + currentCode() + "&enabled=0");
        if (!waitFor([&] { return journalCount("cam_night_off") > seen; }, 10)) {
            std::cerr << "night mode, left on by an odd number of toggles, did not go off: nothing measured\n";
            return 1;
        }
        std::printf("night mode switched off again after an odd number of toggles\n");
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        std::printf("command GET -> applied on the camera (journal): median %.1f ms, min %.1f ms, max %.1f ms over %zu toggles\n",
                    latencies[latencies.size() / 2], latencies.front(), latencies.back(), latencies.size());
    }

    // 2. 720p30: the camera's HD build, then ffmpeg with the same settings.
    const size_t firstRebuilds = journalCount("cam_restart_hd");
    client.Get("/api/send_hd.php?code=" + currentCode() + "&enabled=1");
    const auto firstHdAt = waitForHdRebuild(firstRebuilds);
    if (!firstHdAt) return 1;
    ChildProcess ffmpeg(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip.string(), "-re", "-f", "lavfi", "-i",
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
    // A launch that gives up ends the bench with the windows counted so far.
    auto giveUp = [&ratios] {
        ratios.print();
        return 1;
    };
    if (!measureWindows("first", camera->pid(), ffmpeg.pid(), runs, seconds, *rtmp, currentCode(), *firstHdAt,
                        ratios)) {
        return giveUp();
    }

    // The same installation launched again: the probe is done, the service still asks for HD. Each
    // launch's journal is counted from its start.
    camera->stop();
    fs::remove(journalPath);
    camera = launchCamera("camera-later-launch.log");
    if (!waitForPublishing(*camera)) return giveUp();
    const auto laterHdAt = waitForHdRebuild(0);
    if (!laterHdAt) return giveUp();
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    if (!measureWindows("later", camera->pid(), ffmpeg.pid(), runs, seconds, *rtmp, currentCode(), *laterHdAt,
                        ratios)) {
        return giveUp();
    }
    camera->stop();
    ffmpeg.stop();
    ratios.print();

    service.stop();
    fs::remove_all(folder);
    return 0;
}
