#pragma once
// The tutorial video, shown on the first start: the guide's clip (made with the resources at build
// time) in the application's own player, 16:9, under a title in portrait and filling the screen in
// landscape; its Play starts it (and goes; the clip stays on its last picture), and a bundle
// without the clip draws no Play. Its skip button closes it and ends the first start.
#include <memory>

#include "platform/ui/ViewController.h"

namespace media {
class MediaPlayer;
}
namespace ui {
class Button;
class Label;
class Layer;
}  // namespace ui

class VideoInstructionViewController : public ui::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "VideoInstructionViewController";
    // The guide's clip in the main bundle.
    static constexpr const char* kVideoResource = "video_guide";
    static constexpr const char* kVideoType = "mp4";
    static constexpr double kPortraitGap = 60;
    static constexpr double kPlaySide = 64;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillTransitionToSize(ui::Size size) override;
    void viewDidDisappear(bool animated) override;
    void actionSkip();
    void actionPlay();

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }
    // Where the video plays.
    const std::shared_ptr<ui::View>& playerView() const { return playerView_; }
    // Null when the bundle has no clip.
    const std::shared_ptr<ui::Button>& playButton() const { return playButton_; }
    // Null before Play.
    const std::shared_ptr<media::MediaPlayer>& player() const { return player_; }
    // Which of the two layouts holds: below the title (portrait) or the whole view (landscape).
    bool portraitLayoutActive() const { return portraitLayoutActive_; }

private:
    void placePlayer(ui::Size size);

    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> skipButton_;
    std::shared_ptr<ui::View> playerView_;
    std::shared_ptr<ui::Button> playButton_;
    std::shared_ptr<media::MediaPlayer> player_;
    std::shared_ptr<ui::Layer> pictureLayer_;
    bool portraitLayoutActive_ = true;
};
