#pragma once
// A camera's pictures from a GStreamer source: a machine camera found by name through the device
// monitor, or a source description standing in for one (tests, the demo). The pipeline converts
// and scales what the source gives to the BGRA size the capture asks for (GStreamer's
// converters, letterboxed when the shapes differ) and keeps only the newest picture; each take
// copies that picture once, stamped with its own capture time on the process clock.
//
// The pipeline starts with the first take, at its size; a take of another size is scaled (libyuv)
// until that size has lasted, when the pipeline starts again at it. pause() stops it. A source
// that errs, ends, or gives no picture for a while fails the take with a plain reason and stops;
// the next take starts it again, so a camera plugged back in films again.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CaptureDevices.h"
#include "platform/media/VideoSource.h"

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

namespace media {

class DeviceVideoSource : public VideoSource {
public:
    // A running source that gives no picture for this long has failed.
    static constexpr double kStallSeconds = 5;
    // Pictures asked for in a row at another size before the pipeline changes to it.
    static constexpr int kRequestsBeforeResizing = 30;

    explicit DeviceVideoSource(CaptureDeviceInfo camera);
    ~DeviceVideoSource() override;
    DeviceVideoSource(const DeviceVideoSource&) = delete;
    DeviceVideoSource& operator=(const DeviceVideoSource&) = delete;

    // Leaves the picture as it is when there is no new one.
    void drawPicture(PixelBuffer& picture, const PictureRequest& request) override;
    TakenPicture takePicture(PixelBuffer& picture, const PictureRequest& request) override;
    void pause() override;

private:
    // Call with mutex_ held.
    bool start(int width, int height, std::string* failure);
    void stop();
    GstElement* parse(const std::string& description, bool ghostPads, std::string* failure) const;
    GstElement* deviceElement(std::string* failure) const;
    // The error or end the pipeline reported, if any.
    std::string reportedFailure();
    std::optional<double> captureTimeOf(GstSample* sample);
    TakenPicture failed(std::string reason);
    void copy(const uint8_t* pixels, int stride, int width, int height, PixelBuffer& picture, bool mirrored);
    std::string unconvertible() const;

    const CaptureDeviceInfo camera_;
    std::mutex mutex_;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    double lastPictureAt_ = 0;
    double lastCaptureTime_ = 0;
    int otherSizeRequests_ = 0;
    std::vector<uint8_t> scaled_;
};

}  // namespace media
