#pragma once
// Writes a movie file (QuickTime, MP4, M4V or M4A) from timed samples, the way the platform's
// asset writer does: add inputs, start writing, start the session at a source time, append
// samples while each input is ready for more, then finish (the completion runs on the writer's
// own thread) or cancel (the file is removed). A video input either encodes pictures to H.264
// (through a compression session) or passes encoded H.264 samples through; an audio input either
// encodes 16-bit PCM to AAC (through the converter) or passes AAC through. Every packet reaches
// the file as soon as it is written, so another reader can follow the growing file.
//
// Any thread may append; the writer serialises file access inside. It is not for reading back:
// that is MovieAsset.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WeakCalls.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/VideoCompressionSession.h"

namespace media {

enum class FileType { quickTimeMovie, mpeg4, m4v, m4a };
enum class WriterStatus { unknown, writing, completed, failed, cancelled };

struct VideoOutputSettings {
    int width = 0;
    int height = 0;
    int64_t averageBitRate = 0;
    int64_t maxKeyFrameInterval = 60;
    H264ProfileLevel profileLevel = H264ProfileLevel::high41;
    bool allowFrameReordering = false;
};

struct AudioOutputSettings {
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 128000;
};

class MovieWriter;

class MovieWriterInput {
public:
    MediaType mediaType() const { return mediaType_; }
    // Kept as the recorders set it: this writer never holds one input back to interleave with
    // another, so every input already takes media as it arrives.
    void setExpectsMediaDataInRealTime(bool realTime) { realTime_ = realTime; }
    // Clockwise rotation a player applies when showing the track: 0, 90, 180 or 270. Set before
    // writing starts.
    void setRotation(int degreesClockwise) { rotation_ = degreesClockwise; }
    int rotation() const { return rotation_; }

    bool isReadyForMoreMediaData() const;
    // False when refused: the writer is not writing, the input is finished, the sample's data is
    // not ready, or it does not fit the input.
    bool appendSampleBuffer(const std::shared_ptr<SampleBuffer>& sample);
    void markAsFinished();

    MovieWriterInput(std::weak_ptr<MovieWriter> writer, size_t index, MediaType mediaType)
        : writer_(std::move(writer)), index_(index), mediaType_(mediaType) {}

private:
    std::weak_ptr<MovieWriter> writer_;
    size_t index_;
    MediaType mediaType_;
    bool realTime_ = false;
    int rotation_ = 0;
};

class MovieWriter : public std::enable_shared_from_this<MovieWriter>, public base::WeakCalls<MovieWriter> {
public:
    // None when a file is already at the path (the writer never overwrites).
    static std::shared_ptr<MovieWriter> create(const std::string& path, FileType fileType);
    ~MovieWriter();

    // nullopt: the input takes encoded samples as they are. Add inputs before startWriting().
    std::shared_ptr<MovieWriterInput> addVideoInput(std::optional<VideoOutputSettings> settings);
    std::shared_ptr<MovieWriterInput> addAudioInput(std::optional<AudioOutputSettings> settings);

    bool startWriting();
    // Samples before this time are dropped; the file's time 0 is this time.
    void startSessionAtSourceTime(Time time);
    // Ends every input, writes the file's index and closes it; the completion runs on the
    // writer's thread whatever the outcome (see status()).
    void finishWriting(std::function<void()> completion);
    // Stops at once and removes the file.
    void cancelWriting();

    WriterStatus status() const;
    std::string error() const;
    const std::string& outputPath() const { return path_; }

    MovieWriter(std::string path, FileType fileType);
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

private:
    friend class MovieWriterInput;
    struct Impl;

    bool isReady(size_t input) const;
    bool append(size_t input, const std::shared_ptr<SampleBuffer>& sample);
    void finishInput(size_t input);

    std::string path_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace media
