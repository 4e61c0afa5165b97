// Figures of `zorvik camera` against real servers on loopback (stand-in service, mosquitto over
// TLS, nginx-rtmp), printed, not judged:
//  1. command latency: from a monitor's night-mode GET on the stand-in service to the camera's
//     journal line saying it applied it ("cam_night_on"/"cam_night_off"), median of the toggles;
//  2. the camera process's CPU share and memory (now and at its peak) while it publishes 720p30
//     (its HD build), against the ffmpeg command line doing the same work, each side alone in its
//     window, one after the other in each run: both film one moving 720p30 clip, as long as a
//     window, in a loop (`zorvik camera --video`), with the camera's x264 settings (veryfast and zero-latency, High
//     4.0 with CABAC, one thread, no B-frames, the key interval, 1.4 Mbit/s capped at 1.5 times
//     over one second) and AAC. Each side warms up before its window; `ratio` lines sum the runs
//     up. The camera is measured at two kinds of launch of one installation: its first, which also
//     runs the camera's one-time audio probe (the WebRTC stack started once beside a five-second
//     movie; measured after it ended), one window a run, and a later one, which only publishes,
//     launched again for each run. A window counts only when the camera published its HD build at
//     30 pictures a second throughout (read from nginx's recording of its stream): one that does
//     not is said so and measured again, and no window is begun that would end after the camera
//     leaves HD (300 s after it went HD). An odd number of toggles is followed by one more, so
//     night mode is off while measuring.
//   camera_bench [--toggles N] [--seconds S] [--warmup S] [--runs N] [--zorvik PATH]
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

// A moving 720p30 picture, which both the camera and ffmpeg film in a loop. It lasts one measured
// window, so that every window films the same pictures, the whole clip, whatever moment it begins
// at; a window longer than the clip by half a loop filmed a different half each time.
bool writeMovingClip(const fs::path& file, double seconds) {
    ChildProcess ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=1280x720:rate=30", "-t", std::to_string(seconds), "-c:v", "libx264",
                         "-preset", "veryfast", "-crf", "18",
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

// A process's CPU share of one core over one window, and its resident memory at the window's end.
struct Usage {
    double cpu = 0;
    double memoryNow = 0;
    double memoryPeak = 0;
};

Usage measure(pid_t pid, double seconds) {
    const double cpuBefore = processCpuSeconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {100 * (processCpuSeconds(pid) - cpuBefore) / elapsed, memoryMiB(pid, "VmRSS"), memoryMiB(pid, "VmHWM")};
}

void printUsage(const std::string& side, const Usage& usage) {
    std::printf("%s: CPU %.1f %% of one core, RSS %.1f MiB (peak %.1f)\n", side.c_str(), usage.cpu, usage.memoryNow,
                usage.memoryPeak);
    std::fflush(stdout);
}

// One window of the camera at the measured settings. A window in which it was not is said so and
// measured again, twice at most; none when it gave up, or when the window would end after the
// camera leaves HD (`hdOnAt` + kHdOffDelay).
std::optional<Usage> measureCamera(const std::string& launch, pid_t camera, double seconds,
                                   const NginxRtmpServer& rtmp, const std::string& stream, Clock::time_point hdOnAt) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const double hdLeft = kHdOffDelay - std::chrono::duration<double>(Clock::now() - hdOnAt).count();
        if (hdLeft < seconds + 1) {
            std::fprintf(stderr,
                         "%s launch: window not begun: the camera leaves HD %.0f s after it went HD, %.0f s from "
                         "now; ask for fewer or shorter windows\n",
                         launch.c_str(), kHdOffDelay, std::max(hdLeft, 0.0));
            return std::nullopt;
        }
        const Published before = publishedSoFar(rtmp, stream);
        const Usage usage = measure(camera, seconds);
        if (const std::string mismatch = mismatchOf(before, publishedSoFar(rtmp, stream)); !mismatch.empty()) {
            std::printf("%s launch, window not counted: %s\n", launch.c_str(), mismatch.c_str());
            std::fflush(stdout);
            continue;
        }
        printUsage(launch + " launch, zorvik camera alone", usage);
        return usage;
    }
    std::fprintf(stderr, "%s launch: three windows without the measured settings\n", launch.c_str());
    return std::nullopt;
}

// The figures of one paired run: each camera side against ffmpeg measured right after it.
void addRatios(RunRatios& ratios, const std::string& launch, const Usage& camera, const Usage& ffmpeg) {
    ratios.add(launch + "-launch-camera-cpu/ffmpeg", quotient(camera.cpu, ffmpeg.cpu));
    ratios.add(launch + "-launch-camera-peak-memory/ffmpeg", quotient(camera.memoryPeak, ffmpeg.memoryPeak));
    ratios.add(launch + "-launch-camera-memory-now/ffmpeg", quotient(camera.memoryNow, ffmpeg.memoryNow));
}

}  // namespace

int main(int argc, char** argv) {
    int toggles = 20;
    double seconds = 20;
    double warmUp = 10;  // the HD rebuild settles for several seconds
    int runs = 3;
    std::string zorvik = ZORVIK_EXECUTABLE;
    BenchArguments arguments("Command latency of `zorvik camera`, then its CPU and memory at 720p30 against the ffmpeg "
                             "command line doing the same work, each side alone in its window, at the installation's "
                             "first launch and at later ones.");
    arguments.option("--toggles", toggles, "night-mode toggles timed")
        .option("--seconds", seconds, "seconds per measured window")
        .option("--warmup", warmUp, "seconds each side publishes before its first window")
        .option("--zorvik", zorvik, "the executable measured (another build, to compare with this one)")
        .option("--runs", runs, "runs: first-launch windows, and later launches each followed by ffmpeg");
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
    if (!writeMovingClip(clip, seconds)) return std::cerr << "the moving clip could not be made\n", 1;
    auto journalCount = [&](const std::string& event) { return countOf(contentsOf(journalPath), "ev=" + event); };
    auto launchCamera = [&](const std::string& log) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{zorvik, "camera", "--video", clip.string(), "--data-dir",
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

    // 2. 720p30: the camera's HD build, then ffmpeg with the same settings, each side alone on the
    // machine's cores in its window, one after the other in each run.
    const size_t firstRebuilds = journalCount("cam_restart_hd");
    client.Get("/api/send_hd.php?code=" + currentCode() + "&enabled=1");
    const auto firstHdAt = waitForHdRebuild(firstRebuilds);
    if (!firstHdAt) return 1;
    // The first launch is measured once its audio probe has ended: what the probe leaves stays.
    if (!waitFor([&] { return journalCount("cam_adm_probe_") > 0; }, 60)) {
        std::cerr << "the camera's audio probe did not end\n";
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    std::vector<Usage> firstLaunch;
    for (int run = 0; run < runs; ++run) {
        const auto usage = measureCamera("first", camera->pid(), seconds, *rtmp, currentCode(), *firstHdAt);
        if (!usage) break;
        firstLaunch.push_back(*usage);
    }
    camera->stop();

    // Each run: the same installation launched again (the probe is done, the service still asks for
    // HD; each launch's journal is counted from its start), then ffmpeg.
    RunRatios ratios;
    for (int run = 0; run < runs; ++run) {
        fs::remove(journalPath);
        camera = launchCamera("camera-later-launch-" + std::to_string(run + 1) + ".log");
        if (!waitForPublishing(*camera)) break;
        const auto laterHdAt = waitForHdRebuild(0);
        if (!laterHdAt) break;
        std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
        const auto later = measureCamera("later", camera->pid(), seconds, *rtmp, currentCode(), *laterHdAt);
        camera->stop();
        if (!later) break;

        ChildProcess ffmpeg(
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip.string(), "-re", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-c:v", "libx264",
             "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high", "-level", "4.0", "-coder", "cabac",
             "-threads", "1", "-bf", "0", "-sc_threshold", "0", "-g", "60", "-b:v", "1400k", "-maxrate", "2100k",
             "-bufsize", "2100k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2",
             "-f", "flv", rtmp->rtmpUrl("ffmpegbench")},
            {}, folder / ("ffmpeg-" + std::to_string(run + 1) + ".log"));
        std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
        const Usage ffmpegUsage = measure(ffmpeg.pid(), seconds);
        ffmpeg.stop();
        printUsage("run " + std::to_string(run + 1) + ", ffmpeg alone", ffmpegUsage);
        if (size_t(run) < firstLaunch.size()) addRatios(ratios, "first", firstLaunch[size_t(run)], ffmpegUsage);
        addRatios(ratios, "later", *later, ffmpegUsage);
    }
    ratios.print();

    service.stop();
    fs::remove_all(folder);
    return 0;
}
