#pragma once
// A renderer on the received video of a WHEP video session: it keeps the newest frame and its
// arrival time (the freeze watch and screenshots read them) and tells the monitor screen when the
// first frame arrives and when the picture size changes. Frames and sizes arrive on the stack's
// rendering thread; the blocks run on the main queue. Nothing is copied or queued.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/Handover.h"
#include "platform/media/VideoFrame.h"
#include "platform/ui/Geometry.h"

class QZRtcFrameRelay : public media::VideoRenderer {
public:
    using Block = std::function<void()>;
    using SizeBlock = std::function<void(ui::Size size)>;

    static std::shared_ptr<QZRtcFrameRelay> create(Block onFirstFrame = nullptr, SizeBlock onSize = nullptr);

    void setOnFirstFrame(Block block);
    void setOnSize(SizeBlock block);

    void setSize(media::Size size) override;
    void renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) override;

    // Media-clock seconds of the last frame; 0 before the first.
    double lastFrameAtSafe() const;
    std::shared_ptr<const media::VideoFrame> takeLastFrame() const;
    ui::Size frameSize() const;
    // Clears both blocks and the last frame; the time and size stay.
    void detach();

private:
    mutable std::mutex mutex_;
    double lastFrameAt_ = 0;
    ui::Size frameSize_{};
    std::shared_ptr<const media::VideoFrame> lastFrame_;
    base::Handover<Block> onFirstFrame_;
    base::Handover<SizeBlock> onSize_;
};
