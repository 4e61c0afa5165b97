#pragma once
// A stand-in camera and microphone for tests, benchmarks and the demo: moving BGRA pictures at a
// frame rate and a 440 Hz tone as 16-bit interleaved PCM in blocks of 1024 samples per channel,
// each handed to its sink at its due time in real time, on the generator's own thread, with that
// due time on the media clock (milliseconds) as its capture time, however late the hand-over. The
// pictures repeat every `loop` frames, so the same content can be written to a raw file for an
// outside encoder (writeRawPictures). It measures the CPU time its own drawing takes and the time
// the sinks take, apart.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace media {
class PixelBuffer;
class PixelBufferPool;
}  // namespace media

class SyntheticMedia {
public:
    struct Params {
        int width = 640;
        int height = 360;
        int frameRate = 30;
        int loop = 30;  // distinct pictures before they repeat
        int sampleRate = 44100;
        int channels = 2;
        bool pictures = true;
        bool sound = true;
    };
    using PictureSink = std::function<void(const std::shared_ptr<media::PixelBuffer>&, uint64_t captureMillis)>;
    using SoundSink = std::function<void(std::span<const uint8_t>, uint64_t captureMillis)>;

    static constexpr int kSamplesPerBlock = 1024;

    SyntheticMedia(Params params, PictureSink pictureSink, SoundSink soundSink);
    ~SyntheticMedia();
    SyntheticMedia(const SyntheticMedia&) = delete;
    SyntheticMedia& operator=(const SyntheticMedia&) = delete;

    void start();
    void stop();

    uint64_t picturesDelivered() const { return pictures_; }
    uint64_t soundBlocksDelivered() const { return blocks_; }
    // Thread CPU seconds spent drawing pictures and making sound, and spent inside the sinks.
    double drawingCpuSeconds() const { return drawingCpu_; }
    double sinkCpuSeconds() const { return sinkCpu_; }

    // Picture number n of the sequence, into a BGRA buffer of any size.
    static void drawPicture(media::PixelBuffer& picture, int n);
    // The `loop` pictures of the sequence as raw BGRA frames, one after another.
    static bool writeRawPictures(const std::string& path, const Params& params);

private:
    void run();
    void deliverPicture();
    void deliverSound();
    // The media clock's milliseconds `seconds` after the start.
    uint64_t captureMillis(double seconds) const;

    Params params_;
    PictureSink pictureSink_;
    SoundSink soundSink_;
    std::shared_ptr<media::PixelBufferPool> pool_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    double startMillis_ = 0;
    std::atomic<uint64_t> pictures_{0};
    std::atomic<uint64_t> blocks_{0};
    std::atomic<double> drawingCpu_{0};
    std::atomic<double> sinkCpu_{0};
};
