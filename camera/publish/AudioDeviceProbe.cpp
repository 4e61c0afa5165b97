/*
 * Runs the probe as a short writer session: start opens a uniquely named file and arms the inputs,
 * the capture queues feed it under the lock, and finish takes the state out under the lock, judges
 * it and removes the file. A finish without an active probe does nothing.
 */
#include "camera/publish/AudioDeviceProbe.h"

#include <filesystem>

#include "camera/detect/TemporaryMovie.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/SampleBuffer.h"

AudioDeviceProbe::AudioDeviceProbe(std::string folder) : folder_(folder.empty() ? base::Paths::temporary() : std::move(folder)) {}

bool AudioDeviceProbe::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool AudioDeviceProbe::start(const media::VideoOutputSettings& video, const std::optional<media::AudioOutputSettings>& audio,
                       Completion completion) {
    auto writer = TemporaryMovie::createWriter(folder_, "qz_adm_probe");
    // Nothing is kept on failure, so active_ stays false and appends and finish ignore the probe.
    if (!writer) return false;
    auto videoInput = writer->addVideoInput(video);
    if (videoInput) videoInput->setExpectsMediaDataInRealTime(true);
    std::shared_ptr<media::MovieWriterInput> audioInput;
    // Without audio settings, or with an input the writer refused, sound is counted but never
    // written, so such a probe can end as dead_writer at best.
    if (audio && (audioInput = writer->addAudioInput(*audio))) audioInput->setExpectsMediaDataInRealTime(true);
    writer->startWriting();
    // Only the hand-over is locked, so the capture queues see either no probe or a complete one.
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
    videoInput_ = std::move(videoInput);
    audioInput_ = std::move(audioInput);
    startTime_.reset();
    audioSamples_ = 0;
    completion_ = std::move(completion);
    active_ = true;
    return true;
}

void AudioDeviceProbe::appendVideo(const std::shared_ptr<media::SampleBuffer>& sample) {
    std::lock_guard lock(mutex_);
    // A writer that stopped mid-probe takes no more pictures; finish then reports dead_writer.
    if (!active_ || writer_->status() != media::WriterStatus::writing) return;
    if (!startTime_) {
        startTime_ = sample->presentationTime();
        writer_->startSessionAtSourceTime(*startTime_);
    }
    if (videoInput_ && videoInput_->isReadyForMoreMediaData()) videoInput_->appendSampleBuffer(sample);
}

// Sound before the first picture is counted but not written: the clip starts at its first picture.
void AudioDeviceProbe::appendAudio(const std::shared_ptr<media::SampleBuffer>& sample) {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    ++audioSamples_;
    if (startTime_ && audioInput_ && audioInput_->isReadyForMoreMediaData()) audioInput_->appendSampleBuffer(sample);
}

void AudioDeviceProbe::finish() {
    std::shared_ptr<media::MovieWriter> writer;
    std::shared_ptr<media::MovieWriterInput> videoInput;
    std::shared_ptr<media::MovieWriterInput> audioInput;
    int64_t audioSamples = 0;
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        if (!active_) return;
        active_ = false;
        writer = std::move(writer_);
        videoInput = std::move(videoInput_);
        audioInput = std::move(audioInput_);
        audioSamples = audioSamples_;
        completion = std::move(completion_);
    }
    const std::string path = writer->outputPath();
    // No sound at all: the writer is cancelled rather than finished, and deliver removes its file.
    if (audioSamples == 0) {
        writer->cancelWriting();
        deliver(path, std::move(completion), "dead_capture");
        return;
    }
    // Checked after the sound count, so a probe with neither sound nor a working writer reports
    // dead_capture.
    if (writer->status() != media::WriterStatus::writing) {
        deliver(path, std::move(completion), "dead_writer");
        return;
    }
    if (videoInput) videoInput->markAsFinished();
    if (audioInput) audioInput->markAsFinished();
    // The block holds the writer until finishing completes and reads the file back there.
    writer->finishWriting([writer, path, completion = std::move(completion)] {
        auto asset = media::MovieAsset::open(path);
        // A clip of exactly 0.5 s fails too: the duration must be strictly greater.
        bool alive = asset && asset->durationSeconds() > kMinimumClipSeconds &&
                     !asset->tracksWithMediaType(media::MediaType::audio).empty();
        deliver(path, completion, alive ? "ok" : "dead_writer");
    });
}

void AudioDeviceProbe::deliver(const std::string& path, Completion completion, const std::string& result) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (completion) base::Queue::main()->async([completion, result] { completion(result); });
}
