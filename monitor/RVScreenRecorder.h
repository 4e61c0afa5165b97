#pragma once
// Records what the monitor shows of the camera's picture into an H.264 movie and hands the movie
// to the photo library when the recording stops. It does not record the whole screen: on every
// display refresh it redraws one view, the view tagged 234 in the key window (the monitor's
// player view), into a pixel buffer and appends it to a movie writer. One recorder per process.
//
// Three places take part: the main thread (the refresh callback, drawing the view, the stop's
// completion), a render queue that prepares each frame and an append queue that feeds the
// writer. Each of the two queues admits one frame at a time and a refresh that finds its stage
// busy is dropped, so a slow encoder never holds up the live picture.
//
// The movie goes to "tmp/screenCapture.mp4" under the data root; it is removed once the photo
// library has taken it. A movie the library refused is kept apart (UnsavedScreenRecordings) and
// offered again after the next successful save and whenever a recording starts, which happens
// only once photo access is granted.
#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>

#include "monitor/UnsavedScreenRecordings.h"
#include "platform/base/WeakCalls.h"
#include "platform/ui/Geometry.h"

namespace base {
class SerialQueue;
}
namespace media {
class MovieWriter;
class MovieWriterInput;
class PixelBuffer;
class PixelBufferPool;
}  // namespace media
namespace ui {
class DisplayLink;
class View;
}  // namespace ui

class RVScreenRecorder : public std::enable_shared_from_this<RVScreenRecorder>, public base::WeakCalls<RVScreenRecorder> {
public:
    static constexpr int kRecordedViewTag = 234;
    // Bits per second for each square point of the view at scale 1.
    static constexpr double kBitsPerPoint = 11.4;
    static constexpr int32_t kTimescale = 1000;

    // saved: the movie reached the photo library.
    using StopCompletion = std::function<void(bool saved)>;

    static std::shared_ptr<RVScreenRecorder> sharedInstance();

    // True when a recording runs after the call. The view's size and the screen's scale are taken
    // afresh for each recording, so a recorder made before the player view existed still works.
    bool startRecording();
    // Stops a running recording; the completion runs on the main queue once the photo library
    // has answered (or the movie could not be finished). Idle: nothing happens, no completion.
    void stopRecordingWithCompletion(StopCompletion completion);
    bool isRecording() const { return isRecording_; }
    // A stopped recording whose movie has not yet been handed over.
    bool isFinishing() const { return finishing_; }

    // The current (or last) recording's geometry: the view in points and the pixels per point.
    ui::Size viewSize() const { return viewSize_; }
    double scale() const { return scale_; }
    int64_t averageBitRate() const;
    // Stages (render, append) still held by a frame. None once every frame taken so far has been
    // appended or dropped and has let its stages go, so that the next refresh would be taken.
    int busyStages() const { return busyStages_; }
    // Whether the writer would take a frame now: its encoder has caught up. A refresh while it
    // has not is dropped.
    bool writerReady() const;

    static std::string tempFileURL();
    const std::shared_ptr<UnsavedScreenRecordings>& unsavedRecordings() const { return unsaved_; }

    RVScreenRecorder();
    RVScreenRecorder(const RVScreenRecorder&) = delete;
    RVScreenRecorder& operator=(const RVScreenRecorder&) = delete;

private:
    // What one recording writes with; the queues hold it while they work on its frames.
    struct Session;

    static std::shared_ptr<ui::View> recordedView();
    static double screenScale();
    static void removeTempFilePath(const std::string& path);
    std::shared_ptr<Session> setUpWriter();
    void writeVideoFrame(double timestamp);
    void renderFrame(const std::shared_ptr<Session>& session, double timestamp);
    void appendFrame(const std::shared_ptr<Session>& session, const std::shared_ptr<media::PixelBuffer>& buffer,
                     double frameTime);
    void completeRecordingSession(const std::shared_ptr<Session>& session, StopCompletion completion);
    void cleanup(bool saved, StopCompletion completion);

    std::shared_ptr<base::SerialQueue> renderQueue_;
    std::shared_ptr<base::SerialQueue> appendQueue_;
    std::binary_semaphore frameRenderingSemaphore_{1};
    std::binary_semaphore pixelAppendSemaphore_{1};
    std::atomic<int> busyStages_{0};
    const std::shared_ptr<UnsavedScreenRecordings> unsaved_ = std::make_shared<UnsavedScreenRecordings>();
    ui::Size viewSize_;
    double scale_ = 1;
    std::atomic<bool> isRecording_{false};
    std::atomic<bool> finishing_{false};
    // Main thread only.
    std::shared_ptr<Session> session_;
    std::shared_ptr<ui::DisplayLink> displayLink_;
};
