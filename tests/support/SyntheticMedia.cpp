/*
 * Generates a test video of moving bands and a 440 Hz tone on one thread, paced against a steady
 * clock. Picture n is due at n / frameRate after the start and sound block k at k·kSamplesPerBlock
 * / sampleRate. Each goes to its sink with a capture time on the media clock. The thread's CPU
 * time is split between making the media and running the sinks. stop() sets the flag under the
 * mutex and joins. writeRawPictures draws the same sequence of pictures into a file.
 */
#include "SyntheticMedia.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/media/PixelBuffer.h"

namespace {

// Counts only the calling thread's CPU time, so time spent waiting is excluded.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void add(std::atomic<double>& total, double value) {
    double current = total.load();
    // On failure compare_exchange_weak reloads current, so the sum is retried until no other
    // thread has changed the total in between.
    while (!total.compare_exchange_weak(current, current + value)) {
    }
}

}  // namespace

SyntheticMedia::SyntheticMedia(Params params, PictureSink pictureSink, SoundSink soundSink)
    : params_(params), pictureSink_(std::move(pictureSink)), soundSink_(std::move(soundSink)) {
    if (params_.pictures) {
        pool_ = media::PixelBufferPool::create(media::PixelFormat::BGRA, params_.width, params_.height);
    }
}

SyntheticMedia::~SyntheticMedia() { stop(); }

void SyntheticMedia::start() {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void SyntheticMedia::stop() {
    {
        // Set under the mutex that run waits on, so the wake-up cannot slip in between run's check
        // of the predicate and its sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SyntheticMedia::run() {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    startMillis_ = static_cast<double>(base::Clock::mediaMillis());
    auto pictureDue = [&] {
        return start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(pictures_) / params_.frameRate));
    };
    auto soundDue = [&] {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           static_cast<double>(blocks_) * kSamplesPerBlock / params_.sampleRate));
    };
    for (;;) {
        // next is the earlier of the two due times. The wait returns true only when stopping_ is
        // set. A timeout falls through to deliver whatever is due. When the thread falls behind,
        // next is already past, so it catches up without sleeping.
        auto next = Clock::time_point::max();
        if (params_.pictures) next = std::min(next, pictureDue());
        if (params_.sound) next = std::min(next, soundDue());
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [&] { return stopping_; })) return;
        }
        auto now = Clock::now();
        if (params_.pictures && now >= pictureDue()) deliverPicture();
        if (params_.sound && now >= soundDue()) deliverSound();
    }
}

void SyntheticMedia::deliverPicture() {
    double before = threadCpuSeconds();
    auto picture = pool_->createPixelBuffer();
    // Drawings repeat every params_.loop pictures; a loop of 0 would divide by zero.
    drawPicture(*picture, static_cast<int>(pictures_ % static_cast<uint64_t>(params_.loop)));
    double drawn = threadCpuSeconds();
    // The capture time comes from the scheduled time, not the time of delivery, so delays in the
    // thread do not show in the timestamps.
    pictureSink_(picture, captureMillis(static_cast<double>(pictures_) / params_.frameRate));
    add(drawingCpu_, drawn - before);
    add(sinkCpu_, threadCpuSeconds() - drawn);
    ++pictures_;
}

void SyntheticMedia::deliverSound() {
    double before = threadCpuSeconds();
    // Interleaved 16-bit little-endian samples with the same value on every channel. The phase
    // comes from the absolute sample index, so the tone runs on without a break from one block to
    // the next.
    std::vector<uint8_t> pcm(static_cast<size_t>(kSamplesPerBlock * params_.channels * 2));
    uint64_t first = blocks_ * kSamplesPerBlock;
    for (int s = 0; s < kSamplesPerBlock; ++s) {
        double phase = 2 * M_PI * 440.0 * static_cast<double>(first + s) / params_.sampleRate;
        auto value = static_cast<int16_t>(8000 * std::sin(phase));
        for (int channel = 0; channel < params_.channels; ++channel) {
            size_t at = static_cast<size_t>((s * params_.channels + channel) * 2);
            pcm[at] = static_cast<uint8_t>(value & 0xFF);
            pcm[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
        }
    }
    double made = threadCpuSeconds();
    soundSink_(pcm, captureMillis(static_cast<double>(blocks_) * kSamplesPerBlock / params_.sampleRate));
    add(drawingCpu_, made - before);
    add(sinkCpu_, threadCpuSeconds() - made);
    ++blocks_;
}

uint64_t SyntheticMedia::captureMillis(double seconds) const {
    // With startMillis_ 1000 and picture 3 at 30 fps (0.1 s), the result is 1100.
    return static_cast<uint64_t>(std::llround(startMillis_ + seconds * 1000));
}

void SyntheticMedia::drawPicture(media::PixelBuffer& picture, int n) {
    // Diagonal colour bands that move with n, and a bright square that crosses the picture.
    int width = picture.width();
    int height = picture.height();
    // In a 64 by 48 picture the square is 8 pixels and squareX is (7n) % 56. For n = 9 that is 63
    // % 56 = 7, so the square wraps to the left edge.
    int square = std::max(8, height / 6);
    int squareX = (n * 7) % std::max(1, width - square);
    int squareY = height / 2 - square / 2;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.baseAddress() + static_cast<size_t>(y) * picture.bytesPerRow();
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = row + x * 4;
            // The casts wrap modulo 256, which makes the bands repeat across the picture.
            pixel[0] = static_cast<uint8_t>(x + y + n * 3);
            pixel[1] = static_cast<uint8_t>(y * 2 - n * 2);
            pixel[2] = static_cast<uint8_t>(x / 2 + n);
            pixel[3] = 255;
        }
        // The memset writes 235 into all four bytes of each pixel, alpha included.
        if (y >= squareY && y < squareY + square) std::memset(row + squareX * 4, 235, static_cast<size_t>(square) * 4);
    }
}

// Each row is written as width·4 bytes without any row padding, for loop pictures in order. The
// result is false if the file could not be opened or any write failed.
bool SyntheticMedia::writeRawPictures(const std::string& path, const Params& params) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, params.width, params.height);
    for (int n = 0; n < params.loop; ++n) {
        drawPicture(*picture, n);
        for (int y = 0; y < params.height; ++y) {
            const uint8_t* row = picture->baseAddress() + static_cast<size_t>(y) * picture->bytesPerRow();
            file.write(reinterpret_cast<const char*>(row), static_cast<std::streamsize>(params.width) * 4);
        }
    }
    return static_cast<bool>(file);
}
