#pragma once
// One movie writer on one file for the file-based H.264 encoder: a QuickTime movie with one
// real-time H.264 video input (High 4.1, no frame reordering, a key frame at least every 60
// pictures). The first accepted picture starts the file at its own time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace media {
class MovieWriter;
class MovieWriterInput;
class SampleBuffer;
}  // namespace media

class YMVideoEncoder {
public:
    // Removes any file at the path first.
    static std::shared_ptr<YMVideoEncoder> encoderForPath(const std::string& path, int height, int width,
                                                          uint64_t bitrate);

    // False when refused: data not ready, the writer failed, or the input is not ready for more.
    bool encodeFrame(const std::shared_ptr<media::SampleBuffer>& sample);
    // Finishes the file only while it is being written; false (and the handler never runs) otherwise.
    bool finishWithCompletionHandler(std::function<void()> handler);

    const std::string& path() const { return path_; }
    uint64_t bitrate() const { return bitrate_; }

    YMVideoEncoder(std::string path, std::shared_ptr<media::MovieWriter> writer,
                   std::shared_ptr<media::MovieWriterInput> input, uint64_t bitrate);

private:
    const std::string path_;
    std::shared_ptr<media::MovieWriter> writer_;
    std::shared_ptr<media::MovieWriterInput> writerInput_;
    uint64_t bitrate_;
};
