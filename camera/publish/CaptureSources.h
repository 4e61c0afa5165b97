#pragma once
// The capture sources as the live session sees them: the camera (pictures out on its capture
// queue) and the microphone (16-bit PCM out on its render thread), each started and stopped
// through `running` and reporting to a weakly held delegate. The session owns the sources it
// creates; the settings it passes through (camera position, torch, zoom, mute, ...) have empty
// defaults here so that a source implements what it supports.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/media/CaptureDevices.h"

namespace media {
class PixelBuffer;
}
namespace ui {
class Image;
class Layer;
}  // namespace ui
class WhipVideoSink;
class AudioCapturing;
class VideoCapturing;

class YMVideoCaptureDelegate {
public:
    virtual ~YMVideoCaptureDelegate() = default;
    // Every picture that passes the capture's frame gate, on the capture queue.
    virtual void pixelBuffer(VideoCapturing* capture, const std::shared_ptr<media::PixelBuffer>& pixelBuffer) {}
    // The same picture with its capture time (milliseconds of the media clock), for a delegate
    // that stamps what it sends: the picture may reach it well after it was taken.
    virtual void capturedPixelBuffer(VideoCapturing* capture, const std::shared_ptr<media::PixelBuffer>& pixelBuffer,
                                     uint64_t captureMillis) {
        this->pixelBuffer(capture, pixelBuffer);
    }
};

class VideoCapturing {
public:
    virtual ~VideoCapturing() = default;

    virtual void setDelegate(std::weak_ptr<YMVideoCaptureDelegate> delegate) = 0;
    virtual bool running() const = 0;
    virtual void setRunning(bool running) = 0;
    // Facts about the camera for the stall watchdog's reports (position, torch, geometry, ...).
    virtual nlohmann::json diagnosticsContext() const { return nlohmann::json::object(); }
    // The session goes away: the recording and pause timers must not outlive it.
    virtual void invalidateTimers() {}

    virtual std::shared_ptr<ui::Layer> previewLayer() { return nullptr; }
    virtual media::CaptureDevicePosition captureDevicePosition() const {
        return media::CaptureDevicePosition::unspecified;
    }
    virtual void setCaptureDevicePosition(media::CaptureDevicePosition position) {}
    virtual media::CaptureDeviceInfo currentVideoDevice() const { return {}; }
    virtual bool switchInFlight() const { return false; }
    virtual bool pixelFace() const { return false; }
    virtual void setPixelFace(bool pixelFace) {}
    virtual double zoomScale() const { return 1.0; }
    virtual void setZoomScale(double zoomScale) {}
    virtual bool torch() const { return false; }
    virtual void setTorch(bool torch) {}
    virtual bool mirror() const { return true; }
    virtual void setMirror(bool mirror) {}
    virtual void setWatermarkImage(std::shared_ptr<ui::Image> image) {}

    // The liveness probe; a source without one answers "skipped".
    virtual void qzStartAdmProbeForSeconds(double seconds, std::function<void(const std::string&)> completion) {
        completion("skipped");
    }
    virtual void qzSetVideoWhipSink(std::shared_ptr<WhipVideoSink> sink) {}
};

class YMAudioCaptureDelegate {
public:
    virtual ~YMAudioCaptureDelegate() = default;
    // A block of interleaved 16-bit PCM, on the microphone's thread, with the capture time of its
    // first sample (milliseconds of the media clock): blocks may come late or in bursts.
    virtual void audioData(AudioCapturing* capture, std::span<const uint8_t> data, uint64_t captureMillis) = 0;
};

class AudioCapturing {
public:
    virtual ~AudioCapturing() = default;

    virtual void setDelegate(std::weak_ptr<YMAudioCaptureDelegate> delegate) = 0;
    virtual bool running() const = 0;
    virtual void setRunning(bool running) = 0;
    // The session goes away: the level timer must not outlive it.
    virtual void invalidateTimers() {}

    virtual bool muted() const { return false; }
    virtual void setMuted(bool muted) {}
    // The level recorder that feeds sound detection while publishing runs.
    virtual void startLevelRecorder() {}
    virtual void stopLevelRecorder() {}
    virtual void qzRestartUnit() {}
};
