/*
 * Keeps the newest frame under a mutex, because frames arrive on the rendering thread, and asks
 * for display on each one. draw() reads the frame back under the same lock and fits it into the
 * bounds.
 */
#include "platform/ui/VideoView.h"

#include "platform/ui/VideoPicture.h"

namespace ui {

std::shared_ptr<VideoView> VideoView::create() {
    auto view = std::make_shared<VideoView>();
    view->setContentMode(ui::ContentMode::scaleAspectFit);
    view->setUserInteractionEnabled(false);
    view->setBackgroundColor(ui::Color::black());
    return view;
}

void VideoView::renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) {
    // A null frame is ignored, so the last picture stays on screen.
    if (!frame) return;
    {
        // Only the pointer swap is locked. The count is atomic and the display request is made
        // after the lock is released.
        std::lock_guard lock(mutex_);
        lastFrame_ = frame;
    }
    ++framesRendered_;
    display_.request();
}

// Native pictures only (what the stack's decoder and the camera give), drawn on their planes.
void VideoView::draw(ui::Canvas& canvas) const {
    ui::View::draw(canvas);
    const auto frame = lastFrame();
    if (frame) ui::drawVideoFrameAspectFit(canvas, bounds(), frame->nativeBuffer().get());
}

std::shared_ptr<const media::VideoFrame> VideoView::lastFrame() const {
    std::lock_guard lock(mutex_);
    return lastFrame_;
}

}  // namespace ui
