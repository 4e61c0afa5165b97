/*
 * Keeps the latest frame and the video size under a mutex, so renderers on the stack's threads and
 * readers elsewhere see whole values.
 */
#include "platform/rtc/VideoView.h"


namespace rtc {

std::shared_ptr<VideoView> VideoView::create() {
    auto view = std::make_shared<VideoView>();
    // Letterboxed on black: the picture keeps its aspect ratio and takes no touches.
    view->setContentMode(ui::ContentMode::scaleAspectFit);
    view->setUserInteractionEnabled(false);
    view->setBackgroundColor(ui::Color::black());
    return view;
}

void VideoView::setSize(ui::Size size) {
    std::lock_guard lock(mutex_);
    videoSize_ = size;
}

void VideoView::renderFrame(const std::shared_ptr<const VideoFrame>& frame) {
    // Null frames are dropped here and are not counted.
    if (!frame) return;
    {
        std::lock_guard lock(mutex_);
        lastFrame_ = frame;
    }
    ++framesRendered_;
}

std::shared_ptr<const VideoFrame> VideoView::lastFrame() const {
    std::lock_guard lock(mutex_);
    return lastFrame_;
}

ui::Size VideoView::videoSize() const {
    std::lock_guard lock(mutex_);
    return videoSize_;
}

}  // namespace rtc
