#include "core/link/MediaPlayerLayer.h"

#include <algorithm>
#include <vector>

#include "platform/media/MediaPlayer.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"

MediaPlayerLayer::MediaPlayerLayer(std::shared_ptr<media::MediaPlayer> player) : player_(std::move(player)) {}

void MediaPlayerLayer::drawContent(ui::Canvas& canvas) const {
    const auto frame = player_ ? player_->surface()->lastFrame() : nullptr;
    if (!frame || frame->format() != media::PixelFormat::BGRA || frame->width() <= 0 || frame->height() <= 0) return;
    const auto width = static_cast<size_t>(frame->width());
    std::vector<uint8_t> pixels(width * 4 * static_cast<size_t>(frame->height()));
    for (int row = 0; row < frame->height(); ++row) {
        const auto* source = frame->baseAddressOfPlane(0) + static_cast<size_t>(row) * frame->bytesPerRowOfPlane(0);
        std::copy_n(source, width * 4, pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(row) * width * 4));
    }
    const auto image = ui::Image::fromPixels(frame->width(), frame->height(), std::move(pixels));
    if (!image) return;
    const auto box = bounds();
    const double scale = std::min(box.size.width / frame->width(), box.size.height / frame->height());
    const double fittedWidth = frame->width() * scale;
    const double fittedHeight = frame->height() * scale;
    canvas.drawImage(*image, {box.origin.x + (box.size.width - fittedWidth) / 2,
                              box.origin.y + (box.size.height - fittedHeight) / 2, fittedWidth, fittedHeight});
}
