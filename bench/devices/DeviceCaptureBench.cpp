// The device road against the synthetic road at 720p30: a capture session films a GStreamer
// source standing in for a camera (a live videotestsrc, converted and scaled by GStreamer, the
// newest picture taken at the session's pace) or the synthetic camera, in the same process, one
// after the other in each run. For each road: the time from a picture's capture stamp to its
// delivery to the video output (the part of capture-to-publish that differs between the roads; the
// encoder, streaming buffer and RTMP socket after it are the same), the pictures delivered per
// second, and the process's CPU per second of filming.
//
//   zorvik_bench_devices [--seconds N] [--warmup N] [--runs N] [--source "GStreamer source"]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunRatios.h"
#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/SampleBuffer.h"

namespace {

class Delays : public media::CaptureOutputDelegate {
public:
    void didOutputSampleBuffer(media::CaptureOutput*, const std::shared_ptr<media::SampleBuffer>& sample,
                               const std::shared_ptr<media::CaptureConnection>&) override {
        const double delay = base::Clock::now() - sample->presentationTime().seconds();
        std::lock_guard lock(mutex_);
        if (counting_) delays_.push_back(delay);
    }
    void count(bool counting) {
        std::lock_guard lock(mutex_);
        counting_ = counting;
    }
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    std::mutex mutex_;
    bool counting_ = false;
    std::vector<double> delays_;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Road {
    double medianMs = 0;
    double p95Ms = 0;
    double picturesPerSecond = 0;
    double cpuPerSecond = 0;
};

std::optional<Road> film(const std::string& sourcePipeline, double warmup, double seconds) {
    media::CaptureDeviceInfo info{"bench", media::CaptureDevicePosition::back, {media::CapturePreset::hd1280x720}};
    info.sourcePipeline = sourcePipeline;
    auto camera = std::make_shared<media::CaptureDevice>(info, media::MediaType::video);
    auto session = media::CaptureSession::create();
    session->setSessionPreset(media::CapturePreset::hd1280x720);
    session->addInput(media::CaptureDeviceInput::create(camera));
    auto output = media::CaptureVideoDataOutput::create();
    auto delays = std::make_shared<Delays>();
    output->setSampleBufferDelegate(delays, base::SerialQueue::create("bench.devices"));
    session->addOutput(output);
    session->startRunning();
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    const double cpuBefore = cpuSeconds();
    delays->count(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    delays->count(false);
    const double cpu = cpuSeconds() - cpuBefore;
    session->stopRunning();
    auto taken = delays->delays();
    if (taken.empty()) return std::nullopt;
    std::sort(taken.begin(), taken.end());
    return Road{1000 * taken[taken.size() / 2], 1000 * taken[taken.size() * 95 / 100], double(taken.size()) / seconds,
                cpu / seconds};
}

void say(const char* road, const Road& figures) {
    std::printf("  %-9s capture to delivery median %.1f ms, p95 %.1f ms; %.1f pictures/s; CPU %.1f %% of a core\n", road,
                figures.medianMs, figures.p95Ms, figures.picturesPerSecond, 100 * figures.cpuPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    double warmup = 2;
    int runs = 3;
    std::string source = "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1";
    BenchArguments arguments("The device road against the synthetic road at 720p30: capture-to-delivery delay and CPU.");
    arguments.option("--seconds", seconds, "seconds measured per road and run")
        .option("--warmup", warmup, "seconds filmed before measuring")
        .option("--runs", runs, "paired runs")
        .option("--source", source, "the GStreamer source standing in for the camera");
    if (auto exit = arguments.parse(argc, argv)) return *exit;

    RunRatios ratios;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d\n", run);
        const auto device = film(source, warmup, seconds);
        const auto synthetic = film("", warmup, seconds);
        if (device) say("device", *device);
        if (synthetic) say("synthetic", *synthetic);
        const bool both = device && synthetic;
        ratios.add("device/synthetic-delay-median", both ? std::optional(device->medianMs / synthetic->medianMs) : std::nullopt);
        ratios.add("device/synthetic-delay-p95", both ? std::optional(device->p95Ms / synthetic->p95Ms) : std::nullopt);
        ratios.add("device/synthetic-cpu", both ? std::optional(device->cpuPerSecond / synthetic->cpuPerSecond) : std::nullopt);
        std::fflush(stdout);
    }
    ratios.print();
    return 0;
}
