/*
 * Only every 21st frame is analysed, and the delegate hears only when the detector's verdict
 * flips, so a run of moving pictures gives one start and one stop.
 */
#include "camera/detect/MotionDetectingVideoOutputAnalizer.h"

#include "camera/detect/CVImageBufferWrapper.h"
#include "platform/media/SampleBuffer.h"

void MotionDetectingVideoOutputAnalizer::didOutputSampleBuffer(const std::shared_ptr<media::SampleBuffer>& sampleBuffer) {
    // The first 20 calls after an analysed frame only count, so the 21st call is analysed and
    // resets the count to 0.
    if (skipedFramesCount_ < kSkippedFrames) {
        ++skipedFramesCount_;
        return;
    }
    skipedFramesCount_ = 0;
    {
        CVImageBufferWrapper image(sampleBuffer->imageBuffer());
        motionDetector_.processImage(&image);
        image.unlock();
    }
    bool detected = motionDetector_.motionDetected();
    // Same verdict as the last analysed frame: the delegate is not called again.
    if (detected == motionOccuring_) return;
    motionOccuring_ = detected;
    auto delegate = motionDetectingDelegate_.lock();
    if (!delegate) return;
    if (detected) {
        delegate->videoMotionStartOccuring();
    } else {
        delegate->videoMotionStopOccuring();
    }
}
