#pragma once
// The capture's liveness probe: a short MP4 written from the capture session's pictures and
// sound to learn whether its microphone still delivers and the writer still works. The result is
// "dead_capture" when no sound arrived at all, "dead_writer" when the writer stopped writing or
// the clip read back is 0.5 s or shorter or has no sound track, else "ok". The probe's file has a
// name of its own in the temporary folder and is always removed when the probe ends.
//
// Threads: start and finish on the main thread (the completion is called on the main queue);
// appends on the capture queues, under the probe's lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/MediaTime.h"
#include "platform/media/MovieWriter.h"

namespace media {
class SampleBuffer;
}

class AudioDeviceProbe {
public:
    using Completion = std::function<void(const std::string& result)>;

    // Files go to `folder` (the private temporary folder when empty).
    explicit AudioDeviceProbe(std::string folder = "");

    bool isActive() const;
    // False when no writer could be made; the probe then stays idle.
    bool start(const media::VideoOutputSettings& video, const std::optional<media::AudioOutputSettings>& audio,
               Completion completion);
    void appendVideo(const std::shared_ptr<media::SampleBuffer>& sample);
    void appendAudio(const std::shared_ptr<media::SampleBuffer>& sample);
    // Ends an active probe and hands its result on.
    void finish();

    static constexpr double kMinimumClipSeconds = 0.5;

private:
    static void deliver(const std::string& path, Completion completion, const std::string& result);

    const std::string folder_;
    mutable std::mutex mutex_;
    bool active_ = false;
    std::shared_ptr<media::MovieWriter> writer_;
    std::shared_ptr<media::MovieWriterInput> videoInput_;
    std::shared_ptr<media::MovieWriterInput> audioInput_;
    int64_t audioSamples_ = 0;
    std::optional<media::Time> startTime_;
    Completion completion_;
};
