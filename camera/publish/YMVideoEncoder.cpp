/*
 * Wraps one movie writer per file. encoderForPath builds the writer with its single video input,
 * encodeFrame starts the writer on the first sample it accepts and appends that sample and each
 * later one, and finishWithCompletionHandler closes the file. The writer's status is the only
 * state these methods share. At least one frame must go through encodeFrame before finishing, or
 * the finish is refused.
 */
#include "camera/publish/YMVideoEncoder.h"

#include <filesystem>

#include "platform/media/MovieWriter.h"
#include "platform/media/SampleBuffer.h"

std::shared_ptr<YMVideoEncoder> YMVideoEncoder::encoderForPath(const std::string& path, int height, int width,
                                                               uint64_t bitrate) {
    std::error_code error;
    // The error_code overload of remove never throws; a missing file or a failed removal is left
    // to MovieWriter::create, and the error is never read.
    std::filesystem::remove(path, error);
    auto writer = media::MovieWriter::create(path, media::FileType::quickTimeMovie);
    if (!writer) return nullptr;
    media::VideoOutputSettings settings;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = static_cast<int64_t>(bitrate);
    settings.maxKeyFrameInterval = 60;
    settings.profileLevel = media::H264ProfileLevel::high41;
    settings.allowFrameReordering = false;
    auto input = writer->addVideoInput(settings);
    input->setExpectsMediaDataInRealTime(true);
    return std::make_shared<YMVideoEncoder>(path, std::move(writer), std::move(input), bitrate);
}

YMVideoEncoder::YMVideoEncoder(std::string path, std::shared_ptr<media::MovieWriter> writer,
                               std::shared_ptr<media::MovieWriterInput> input, uint64_t bitrate)
    : path_(std::move(path)), writer_(std::move(writer)), writerInput_(std::move(input)), bitrate_(bitrate) {}

bool YMVideoEncoder::encodeFrame(const std::shared_ptr<media::SampleBuffer>& sample) {
    if (!sample || !sample->dataIsReady()) return false;
    // Only an unknown writer is started here, and the session time comes from the first real
    // sample rather than from encoderForPath.
    if (writer_->status() == media::WriterStatus::unknown) {
        if (!writer_->startWriting()) return false;
        writer_->startSessionAtSourceTime(sample->presentationTime());
    }
    // A failed or finished writer refuses every later frame. A busy input returns false without
    // appending or waiting, so the caller loses that frame.
    if (writer_->status() != media::WriterStatus::writing || !writerInput_->isReadyForMoreMediaData()) return false;
    return writerInput_->appendSampleBuffer(sample);
}

bool YMVideoEncoder::finishWithCompletionHandler(std::function<void()> handler) {
    // A writer that never received a frame is still unknown rather than writing, so it is refused
    // here too.
    if (writer_->status() != media::WriterStatus::writing) return false;
    writer_->finishWriting(std::move(handler));
    return true;
}
