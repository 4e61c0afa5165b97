// What the camera's frame path costs per frame on the camera queue, at 720p and 1080p: the motion
// analysis (one frame in 21 analysed, averaged over every frame, and one analysed frame alone),
// the night picture (measurement on one frame in 30 included; the fused pass against two passes;
// the brightness measurement alone) and the snapshot's JPEG (one frame in 501).
//   capture_bench                               everything
//   capture_bench --benchmark_filter=Night      the night picture only
#include <benchmark/benchmark.h>

#include <memory>

#include "camera/detect/CVImageBufferWrapper.h"
#include "camera/detect/MotionDetectingVideoOutputAnalizer.h"
#include "camera/detect/VideoMotionDetector.h"
#include "camera/publish/NightPicture.h"
#include "platform/media/ImageOps.h"
#include "platform/media/Jpeg.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SyntheticVideoSource.h"

namespace {

std::shared_ptr<media::PixelBuffer> cameraPicture(int width, int height, int64_t frame, bool moving) {
    media::SyntheticVideoSource source(media::SyntheticVideoSource::Look::back);
    source.setMovingObject(moving);
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
    source.drawPicture(*picture, {frame, 0, false});
    return picture;
}

void sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

// Every frame through the analyser, the picture moving between analysed frames.
void BM_MotionAnalysisPerFrame(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    std::shared_ptr<media::SampleBuffer> samples[2] = {
        media::SampleBuffer::withPixelBuffer(cameraPicture(width, height, 0, true), {}, {}),
        media::SampleBuffer::withPixelBuffer(cameraPicture(width, height, 40, true), {}, {})};
    MotionDetectingVideoOutputAnalizer analyser;
    int64_t frame = 0;
    for (auto _ : state) {
        analyser.didOutputSampleBuffer(samples[(frame / 21) % 2]);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MotionAnalysisPerFrame)->Apply(sizes);

// One analysed frame: all sectors read and compared with a still picture (no early stop).
void BM_MotionAnalysedFrame(benchmark::State& state) {
    auto picture = cameraPicture(int(state.range(0)), int(state.range(1)), 0, false);
    VideoMotionDetector detector;
    for (auto _ : state) {
        CVImageBufferWrapper image(picture);
        detector.processImage(&image);
        benchmark::DoNotOptimize(detector.motionDetected());
    }
}
BENCHMARK(BM_MotionAnalysedFrame)->Apply(sizes);

// The night picture as the frame path runs it: measured on one frame in 30, rendered on every one.
void BM_NightRenderPerFrame(benchmark::State& state) {
    auto picture = cameraPicture(int(state.range(0)), int(state.range(1)), 0, false);
    NightPicture night;
    night.followState(true);
    for (auto _ : state) night.render(*picture);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NightRenderPerFrame)->Apply(sizes);

void BM_NightFusedPass(benchmark::State& state) {
    auto picture = cameraPicture(int(state.range(0)), int(state.range(1)), 0, false);
    for (auto _ : state) media::ImageOps::exposureAndMonochrome(*picture, 1.8f, NightPicture::kTint);
}
BENCHMARK(BM_NightFusedPass)->Apply(sizes);

void BM_NightTwoPasses(benchmark::State& state) {
    auto picture = cameraPicture(int(state.range(0)), int(state.range(1)), 0, false);
    for (auto _ : state) {
        media::ImageOps::exposureAdjust(*picture, 1.8f);
        media::ImageOps::monochromeTint(*picture, NightPicture::kTint);
    }
}
BENCHMARK(BM_NightTwoPasses)->Apply(sizes);

void BM_NightMeasurement(benchmark::State& state) {
    auto picture = cameraPicture(int(state.range(0)), int(state.range(1)), 0, false);
    for (auto _ : state) benchmark::DoNotOptimize(media::ImageOps::areaAverage(*picture));
}
BENCHMARK(BM_NightMeasurement)->Apply(sizes);

void BM_SnapshotJpeg(benchmark::State& state) {
    auto picture = cameraPicture(int(state.range(0)), int(state.range(1)), 0, true);
    for (auto _ : state) {
        auto jpeg = media::Jpeg::encodeBGRA(picture->baseAddress(), picture->width(), picture->height(),
                                            picture->bytesPerRow(), 0.5);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_SnapshotJpeg)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
