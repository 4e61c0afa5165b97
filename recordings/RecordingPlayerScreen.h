#pragma once
// The video player screen for one recording: a black screen that holds the media player it is
// given while it is presented and pauses it when it goes away. The recording is streamed, not
// stored.
#include <memory>

#include "platform/media/MediaPlayer.h"
#include "platform/ui/ViewController.h"

class RecordingPlayerScreen : public ui::ViewController {
public:
    const std::shared_ptr<media::MediaPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<media::MediaPlayer> player) { player_ = std::move(player); }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

private:
    std::shared_ptr<media::MediaPlayer> player_;
};
