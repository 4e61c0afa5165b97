#pragma once
// The tracks of a peer connection: a published one (made by the factory on a source) or a
// received one (a transceiver's receiver track), audio or video, with its enabled switch. A
// received video track hands its size changes and frames to its renderers.
#include <memory>
#include <string>

#include "platform/media/VideoFrame.h"
#include "platform/rtc/Types.h"

namespace rtc {

// The stack carries media's pictures as they are.
using media::I420Buffer;
using media::VideoFrame;
using media::VideoRenderer;

class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    virtual MediaKind kind() const = 0;
    virtual std::string trackId() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class AudioTrack : public MediaStreamTrack {
public:
    MediaKind kind() const override { return MediaKind::audio; }
};

class VideoTrack : public MediaStreamTrack {
public:
    MediaKind kind() const override { return MediaKind::video; }
    // Renderers get the track's size changes and frames until removed.
    virtual void addRenderer(std::shared_ptr<VideoRenderer> renderer) = 0;
    virtual void removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) = 0;
};

}  // namespace rtc
