#include "monitor/RVScreenRecorder.h"

#include <filesystem>
#include <future>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

struct RVScreenRecorder::Session {
    std::shared_ptr<media::MovieWriter> videoWriter;
    std::shared_ptr<media::MovieWriterInput> videoWriterInput;
    std::shared_ptr<media::PixelBufferPool> outputBufferPool;
    int width = 0;
    int height = 0;
    // Refresh time of the first frame; only the render queue reads and sets it.
    double firstTimeStamp = 0;
};

namespace {

// Runs the task on the main thread and waits for it. A task the main loop drops unrun (the loop
// is reset) releases the waiter all the same.
void runOnMainAndWait(std::function<void()> task) {
    if (base::RunLoop::isMainThread()) {
        task();
        return;
    }
    auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
    auto done = packaged->get_future();
    base::RunLoop::main().post([packaged] { (*packaged)(); });
    packaged.reset();
    done.wait();
}

// H.264 pictures have even sides.
int evenPixels(double points, double scale) { return static_cast<int>(points * scale) & ~1; }

}  // namespace

std::shared_ptr<RVScreenRecorder> RVScreenRecorder::sharedInstance() {
    // Never destroyed: its queues may be waiting on the main thread when the process exits.
    static const auto* recorder = new std::shared_ptr<RVScreenRecorder>(std::make_shared<RVScreenRecorder>());
    return *recorder;
}

RVScreenRecorder::RVScreenRecorder()
    : renderQueue_(base::SerialQueue::create("RVScreenRecorder.render_queue")),
      appendQueue_(base::SerialQueue::create("RVScreenRecorder.append_queue")) {}

std::string RVScreenRecorder::tempFileURL() { return base::Paths::dataRoot() + "/tmp/screenCapture.mp4"; }

int64_t RVScreenRecorder::averageBitRate() const {
    const auto pointsTimesScale = static_cast<int64_t>(viewSize_.width * viewSize_.height * scale_);
    return static_cast<int64_t>(static_cast<double>(pointsTimesScale) * kBitsPerPoint);
}

std::shared_ptr<ui::View> RVScreenRecorder::recordedView() {
    auto window = ui::Application::shared().keyWindow();
    return window ? window->viewWithTag(kRecordedViewTag) : nullptr;
}

// A tablet records at one pixel per point, whatever its screen's scale.
double RVScreenRecorder::screenScale() {
    const double scale = ui::Screen::main().scale();
    if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::pad && scale > 1) return 1;
    return scale;
}

void RVScreenRecorder::removeTempFilePath(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return;
    if (!std::filesystem::remove(path, error)) base::Log::log("Could not delete old recording:" + error.message());
}

bool RVScreenRecorder::startRecording() {
    if (isRecording_) return true;
    // The last movie is still on its way to the library: a new one would overwrite its file.
    if (finishing_) return false;
    session_ = setUpWriter();
    isRecording_ = session_ != nullptr;
    if (!isRecording_) return false;
    displayLink_ = ui::DisplayLink::create(weakly([](RVScreenRecorder& self, ui::DisplayLink& link) {
        self.writeVideoFrame(link.timestamp());
    }));
    displayLink_->addToMainRunLoop();
    // A recording starts once photo access is granted: the time to offer what it refused before.
    unsaved_->offerToLibrary();
    return true;
}

std::shared_ptr<RVScreenRecorder::Session> RVScreenRecorder::setUpWriter() {
    const auto view = recordedView();
    viewSize_ = view ? view->bounds().size : ui::Size{};
    scale_ = screenScale();
    auto session = std::make_shared<Session>();
    session->width = evenPixels(viewSize_.width, scale_);
    session->height = evenPixels(viewSize_.height, scale_);
    if (session->width <= 0 || session->height <= 0) {
        base::Log::log("Screen recorder: no picture to record");
        return nullptr;
    }
    session->outputBufferPool = media::PixelBufferPool::create(media::PixelFormat::BGRA, session->width, session->height);

    const auto path = tempFileURL();
    base::Paths::ensureDirectory(std::filesystem::path(path).parent_path().string());
    removeTempFilePath(path);
    session->videoWriter = media::MovieWriter::create(path, media::FileType::m4v);
    if (!session->videoWriter) return nullptr;
    media::VideoOutputSettings settings;
    settings.width = session->width;
    settings.height = session->height;
    settings.averageBitRate = averageBitRate();
    session->videoWriterInput = session->videoWriter->addVideoInput(settings);
    session->videoWriterInput->setExpectsMediaDataInRealTime(true);
    // The player view is turned by a quarter; the movie says so instead of turning its pictures.
    session->videoWriterInput->setRotation(90);
    if (!session->videoWriter->startWriting()) {
        base::Log::log("Screen recorder: " + session->videoWriter->error());
        session->videoWriter->cancelWriting();
        return nullptr;
    }
    session->videoWriter->startSessionAtSourceTime(media::Time::make(0, kTimescale));
    return session;
}

bool RVScreenRecorder::writerReady() const {
    return session_ && session_->videoWriterInput->isReadyForMoreMediaData();
}

void RVScreenRecorder::writeVideoFrame(double timestamp) {
    if (!frameRenderingSemaphore_.try_acquire()) return;
    ++busyStages_;
    renderQueue_->async([self = shared_from_this(), session = session_, timestamp] {
        self->renderFrame(session, timestamp);
        self->frameRenderingSemaphore_.release();
        --self->busyStages_;
    });
}

void RVScreenRecorder::renderFrame(const std::shared_ptr<Session>& session, double timestamp) {
    if (!session->videoWriterInput->isReadyForMoreMediaData()) return;
    if (session->firstTimeStamp == 0) session->firstTimeStamp = timestamp;
    const double frameTime = timestamp - session->firstTimeStamp;

    auto buffer = session->outputBufferPool->createPixelBuffer();
    buffer->lockBaseAddress();
    bool drawn = false;
    // Views belong to the main thread.
    runOnMainAndWait([&] {
        if (const auto view = recordedView()) {
            drawn = ui::Renderer::renderInto(*view, buffer->baseAddress(), session->width, session->height,
                                             static_cast<int>(buffer->bytesPerRow()));
        }
    });
    if (!drawn || !pixelAppendSemaphore_.try_acquire()) {
        buffer->unlockBaseAddress();
        return;
    }
    // Counted before the render stage lets go, so the count never reads "all free" in between.
    ++busyStages_;
    appendQueue_->async([self = shared_from_this(), session, buffer, frameTime] {
        self->appendFrame(session, buffer, frameTime);
        self->pixelAppendSemaphore_.release();
        --self->busyStages_;
    });
}

void RVScreenRecorder::appendFrame(const std::shared_ptr<Session>& session,
                                   const std::shared_ptr<media::PixelBuffer>& buffer, double frameTime) {
    const auto sample = media::SampleBuffer::withPixelBuffer(buffer, media::Time::fromSeconds(frameTime, kTimescale),
                                                             media::Time::invalid());
    if (!session->videoWriterInput->appendSampleBuffer(sample)) base::Log::log("Warning: Unable to write buffer to video");
    buffer->unlockBaseAddress();
}

void RVScreenRecorder::stopRecordingWithCompletion(StopCompletion completion) {
    if (!isRecording_) return;
    isRecording_ = false;
    finishing_ = true;
    if (displayLink_) displayLink_->invalidate();
    displayLink_.reset();
    // Behind every frame already handed to either queue.
    // The completion is moved along, never copied: it may hold a screen, which must not be
    // released by a copy left behind on a worker thread.
    renderQueue_->async([self = shared_from_this(), session = session_, completion = std::move(completion)]() mutable {
        self->appendQueue_->sync([&] {
            session->videoWriterInput->markAsFinished();
            session->videoWriter->finishWriting([self, session, completion = std::move(completion)]() mutable {
                self->completeRecordingSession(session, std::move(completion));
            });
        });
    });
}

// On the writer's thread.
void RVScreenRecorder::completeRecordingSession(const std::shared_ptr<Session>& session, StopCompletion completion) {
    const auto path = session->videoWriter->outputPath();
    if (session->videoWriter->status() != media::WriterStatus::completed) {
        base::Log::log("Error copying video to camera roll:" + session->videoWriter->error());
        cleanup(false, std::move(completion));
        return;
    }
    sys::PhotoLibrary::shared().saveVideoAtPath(
        path, [self = shared_from_this(), path, completion = std::move(completion)](bool success,
                                                                                   const std::string& error) mutable {
            if (success) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
                self->unsaved_->offerToLibrary();
            } else {
                base::Log::log("Error copying video to camera roll:" + error);
                // Kept under a name of its own: the next recording must not overwrite it.
                self->unsaved_->keep(path);
            }
            self->cleanup(success, std::move(completion));
        });
}

void RVScreenRecorder::cleanup(bool saved, StopCompletion completion) {
    base::RunLoop::main().post([self = shared_from_this(), saved, completion = std::move(completion)] {
        self->session_.reset();
        self->finishing_ = false;
        if (completion) completion(saved);
    });
}
