#pragma once
// A camera's pictures from a GStreamer source: a machine camera found by its identity through the
// device monitor, or a source description standing in for one (tests, the demo). The source is
// asked for the mode VideoModes chooses among what it offers for the size the capture asks
// for (never beyond 1920 x 1080; JPEG decoded; any raw layout from a source that tells its formats
// only once it runs, as one behind a demuxer), and the pipeline keeps only the newest picture;
// each take converts that picture once to the layout the capture asks for, BGRA or the encoder's
// NV12 (libyuv, scaled and letterboxed when the sizes differ), stamped with its own capture time
// on the process clock.
//
// The pipeline starts with the first take, at its size; a take of another size is scaled (libyuv)
// until that size has lasted, when the pipeline starts again at it. pause() stops it. A source
// that errs, ends, or gives no picture for a while fails the take with a plain reason and stops;
// a later take starts it again, so a camera plugged back in films again. One that keeps failing
// is tried again after waits that double from half a second up to 30 s (takes in between have
// nothing new); its reason is said when it changes and the wait each time it grows.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CaptureDevices.h"
#include "platform/media/devices/DevicePictureConverter.h"
#include "platform/media/VideoModes.h"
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
    // The waits before a failed source is tried again: doubling, from the first to the longest.
    static constexpr double kFirstRetrySeconds = 0.5;
    static constexpr double kLongestRetrySeconds = 30;

    explicit DeviceVideoSource(CaptureDeviceInfo camera);
    ~DeviceVideoSource() override;
    DeviceVideoSource(const DeviceVideoSource&) = delete;
    DeviceVideoSource& operator=(const DeviceVideoSource&) = delete;

    // Leaves the picture as it is when there is no new one.
    void drawPicture(PixelBuffer& picture, const PictureRequest& request) override;
    TakenPicture takePicture(PixelBuffer& picture, const PictureRequest& request) override;
    void pause() override;
    // What the source was last asked for; nothing before it started.
    std::optional<ChosenMode> mode() const;

private:
    // Call with mutex_ held.
    bool start(int width, int height, std::string* failure);
    void stop();
    // The side of a bin open to the rest of the pipeline.
    enum class OpenEnd { output, input };
    GstElement* parse(const std::string& description, OpenEnd openEnd, std::string* failure) const;
    GstElement* deviceElement(std::string* failure) const;
    std::optional<ChosenMode> modeFor(GstElement* source, std::string* failure);
    // The error or end the pipeline reported, if any.
    std::string reportedFailure();
    std::optional<double> captureTimeOf(GstSample* sample);
    TakenPicture failed(std::string reason);
    // Call with mutex_ held: how long a failed source waits before it is tried again.
    void backOff(const std::string& reason);
    std::string unconvertible() const;

    const CaptureDeviceInfo camera_;
    mutable std::mutex mutex_;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    double lastPictureAt_ = 0;
    double lastCaptureTime_ = 0;
    int otherSizeRequests_ = 0;
    // 0 while the source films; else the wait after its latest failure.
    double retryWait_ = 0;
    double retryAt_ = 0;
    std::string lastFailure_;
    std::optional<ChosenMode> mode_;
    DevicePictureConverter converter_;
};

}  // namespace media
