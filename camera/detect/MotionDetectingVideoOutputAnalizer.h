#pragma once
// Feeds one camera frame in 21 to the motion detector and tells its delegate when the picture
// changes from still to moving or back. Called with every frame that passes the camera's gate,
// on the camera queue; the delegate is called there too.
#include <memory>

#include "camera/detect/VideoMotionDetector.h"

namespace media {
class SampleBuffer;
}

class VideoMotionDetectorDelegate {
public:
    virtual ~VideoMotionDetectorDelegate() = default;
    virtual void videoMotionStartOccuring() = 0;
    virtual void videoMotionStopOccuring() = 0;
};

class MotionDetectingVideoOutputAnalizer {
public:
    // Frames let pass between two analysed ones.
    static constexpr int kSkippedFrames = 20;

    void didOutputSampleBuffer(const std::shared_ptr<media::SampleBuffer>& sampleBuffer);

    void setMotionDetectingDelegate(std::weak_ptr<VideoMotionDetectorDelegate> delegate) {
        motionDetectingDelegate_ = std::move(delegate);
    }
    bool motionOccuring() const { return motionOccuring_; }
    const VideoMotionDetector& motionDetector() const { return motionDetector_; }

private:
    int skipedFramesCount_ = 0;
    VideoMotionDetector motionDetector_;
    bool motionOccuring_ = false;
    std::weak_ptr<VideoMotionDetectorDelegate> motionDetectingDelegate_;
};
