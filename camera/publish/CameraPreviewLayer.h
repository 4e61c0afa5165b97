#pragma once
// The camera screen's live picture: the layer keeps the newest picture that came through the
// capture's frame path (after the night picture, as the encoders see it) and draws it scaled to
// fit its bounds without cropping. Pictures arrive on the camera queue; drawing is on the main
// thread. A kept picture is only read: the frame path is done writing a buffer before it gets here.
// The camera's NV12 picture is scaled to the drawn size and converted only then.
#include <memory>
#include <mutex>

#include "platform/media/BgraFrameConverter.h"
#include "platform/ui/DisplayRequest.h"
#include "platform/ui/Layer.h"

namespace media {
class PixelBuffer;
}

class CameraPreviewLayer : public ui::Layer {
public:
    void showPicture(std::shared_ptr<media::PixelBuffer> picture);
    std::shared_ptr<media::PixelBuffer> picture() const;

    void drawContent(ui::Canvas& canvas) const override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<media::PixelBuffer> picture_;
    // Drawing only (main thread).
    mutable media::BgraFrameConverter converter_;
    ui::DisplayRequest display_{*this};
};
