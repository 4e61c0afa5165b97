/*
 * Draws the player's last surface frame aspect-fit into the layer's bounds; the surface's change
 * observer requests a redraw whenever that frame changes.
 */
#include "core/link/MediaPlayerLayer.h"

#include "platform/media/MediaPlayer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/ui/VideoPicture.h"

MediaPlayerLayer::MediaPlayerLayer(std::shared_ptr<media::MediaPlayer> player) : player_(std::move(player)) {
    if (player_) player_->surface()->setChangeObserver(display_.requester());
}

void MediaPlayerLayer::drawContent(ui::Canvas& canvas) const {
    const auto frame = player_ ? player_->surface()->lastFrame() : nullptr;
    ui::drawVideoFrameAspectFit(canvas, bounds(), frame.get());
}
