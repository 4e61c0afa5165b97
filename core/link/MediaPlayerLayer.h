#pragma once
// A layer that shows a media player's pictures (an HLS stream or a movie): the player's latest
// picture, scaled to fit the layer's bounds without cropping. The monitor's HLS fallback and the
// HLS form of picture in picture put one over their view. Each new picture marks it for display.
// Main thread only, like every layer.
#include <memory>

#include "platform/ui/DisplayRequest.h"
#include "platform/ui/Layer.h"

namespace media {
class MediaPlayer;
}

class MediaPlayerLayer : public ui::Layer {
public:
    explicit MediaPlayerLayer(std::shared_ptr<media::MediaPlayer> player);
    const std::shared_ptr<media::MediaPlayer>& player() const { return player_; }

    void drawContent(ui::Canvas& canvas) const override;

private:
    std::shared_ptr<media::MediaPlayer> player_;
    ui::DisplayRequest display_{*this};
};
