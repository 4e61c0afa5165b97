#pragma once
// A view that shows received video: a renderer of the stack on a black view that keeps the newest
// frame and draws it aspect-fit; each frame marks it for display. Frames arrive on the stack's
// rendering thread; drawing happens on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/media/VideoFrame.h"
#include "platform/ui/DisplayRequest.h"
#include "platform/ui/View.h"

namespace ui {

class VideoView : public ui::View, public media::VideoRenderer {
public:
    static std::shared_ptr<VideoView> create();

    // Each frame carries its own size, so the announced one is not needed.
    void setSize(media::Size) override {}
    void renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) override;
    void draw(ui::Canvas& canvas) const override;

    std::shared_ptr<const media::VideoFrame> lastFrame() const;
    uint64_t framesRendered() const { return framesRendered_; }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const media::VideoFrame> lastFrame_;
    std::atomic<uint64_t> framesRendered_{0};
    DisplayRequest display_{layer()};
};

}  // namespace ui
