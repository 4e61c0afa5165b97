#pragma once
// What published tracks are made on: an audio source (the stack's microphone, with its processing
// constraints) and a video source that a capturer hands camera frames to.
#include <memory>

#include "platform/media/VideoFrame.h"

namespace rtc {

class AudioSource {
public:
    virtual ~AudioSource() = default;
};

class VideoCapturer;

// Video input of a published track: the capturer hands it camera frames.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual void didCaptureVideoFrame(VideoCapturer& capturer, const std::shared_ptr<const media::VideoFrame>& frame) = 0;
};

// The camera side of a published video track: its delegate is the video source that frames are
// handed to as captured by it. Any thread.
class VideoCapturer {
public:
    explicit VideoCapturer(std::weak_ptr<VideoSource> delegate) : delegate_(std::move(delegate)) {}
    std::shared_ptr<VideoSource> delegate() const { return delegate_.lock(); }

private:
    std::weak_ptr<VideoSource> delegate_;
};

}  // namespace rtc
