/*
 * Builds the tutorial screen in code: loadView makes the black root with the title and skip
 * button, and viewDidLoad fills in the localized texts, adds the grey player area and adds a Play
 * button only when the clip is in the bundle. placePlayer is the single layout routine; it runs
 * once at load and again on each size transition. Once Play has created the picture layer,
 * placePlayer also resizes that layer. Play creates the player and its layer on first use, and
 * Skip marks the first start over before dismissing.
 */
#include "account/VideoInstructionViewController.h"

#include "account/FirstStart.h"
#include "core/QZLocalizationSystem.h"
#include "core/link/MediaPlayerLayer.h"
#include "platform/base/Bundle.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

void VideoInstructionViewController::loadView() {
    // The root starts at a fixed 390 by 844 points; the autoresizing masks below keep the title
    // and skip button spanning the width, and keep the button at the bottom, when the real size
    // differs.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(ui::Color::black());
    titleLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 60, 350, 40});
    titleLabel_->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::center);
    // 844 - 90 puts the 50-point button 40 points above the bottom edge of the initial root.
    skipButton_ = std::make_shared<ui::Button>(ui::Rect{20, 844 - 90, 350, 50});
    skipButton_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleTopMargin);
    skipButton_->setTitleColor(ui::Color::white());
    onAction(*skipButton_, ui::ControlEvent::touchUpInside, &VideoInstructionViewController::actionSkip);
    root->addSubview(titleLabel_);
    root->addSubview(skipButton_);
    setView(root);
}

void VideoInstructionViewController::viewDidLoad() {
    titleLabel_->setText(localized("video_instruction.title", ""));
    skipButton_->setTitle(localized("tutorial.skip", "Skip"));
    playerView_ = std::make_shared<ui::View>();
    // The video's place shows before it plays.
    playerView_->setBackgroundColor(ui::Color::white(0.22));
    view()->addSubview(playerView_);
    // An empty path means no clip, so playButton_ stays null and actionPlay cannot be reached from
    // this screen.
    if (!base::Bundle::main()->pathForResource(kVideoResource, kVideoType).empty()) {
        playButton_ = std::make_shared<ui::Button>(ui::Rect{0, 0, kPlaySide, kPlaySide});
        playButton_->setImage(ui::Image::named("play.fill"));
        playButton_->setTintColor(ui::Color::white());
        onAction(*playButton_, ui::ControlEvent::touchUpInside, &VideoInstructionViewController::actionPlay);
        view()->addSubview(playButton_);
    }
    // This must come after loadView has framed the title, because the portrait top is measured
    // from the title's frame.
    placePlayer(view()->bounds().size);
}

// Width 16/9 of the height, across the whole width; below the title in portrait, from the top
// to the bottom of the view in landscape. Play in its middle.
void VideoInstructionViewController::placePlayer(ui::Size size) {
    // A square size counts as landscape.
    portraitLayoutActive_ = size.width < size.height;
    if (portraitLayoutActive_) {
        // With the title at y 60 and height 40, plus the 60-point gap, top is 160; a 390-wide
        // portrait view gets a 390 by 219.375 player.
        const double top = titleLabel_->frame().origin.y + titleLabel_->frame().size.height + kPortraitGap;
        playerView_->setFrame({0, top, size.width, size.width * 9 / 16});
    } else {
        playerView_->setFrame({0, 0, size.width, size.height});
    }
    // pictureLayer_ is null until Play, so only a started video's layer follows the new frame.
    if (pictureLayer_) pictureLayer_->setFrame(playerView_->bounds());
    if (playButton_) {
        const auto& box = playerView_->frame();
        // The button is centred on the player's frame in root coordinates; for the 390 by 219.375
        // player at y 160, Play lands at (163, 237.6875).
        playButton_->setFrame({box.origin.x + (box.size.width - kPlaySide) / 2, box.origin.y + (box.size.height - kPlaySide) / 2,
                               kPlaySide, kPlaySide});
    }
}

void VideoInstructionViewController::viewWillTransitionToSize(ui::Size size) {
    ui::ViewController::viewWillTransitionToSize(size);
    // The layout uses the coming size passed in, not the view's current bounds.
    placePlayer(size);
}

void VideoInstructionViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Only a started video is paused; player_ is kept and Play stays hidden, so nothing restarts
    // it.
    if (player_) player_->pause();
}

void VideoInstructionViewController::actionPlay() {
    // Nothing shows the button again, so each controller creates at most one player this way.
    playButton_->setHidden(true);
    player_ = media::MediaPlayer::create(base::Bundle::main()->pathForResource(kVideoResource, kVideoType));
    pictureLayer_ = std::make_shared<MediaPlayerLayer>(player_);
    pictureLayer_->setFrame(playerView_->bounds());
    // The layer is a sublayer of playerView_ and takes its bounds, so it sits at the view's origin
    // and placePlayer must reset it on each resize.
    playerView_->layer().addSublayer(pictureLayer_);
    player_->play();
}

void VideoInstructionViewController::actionSkip() {
    // The first start counts as over whether or not the video was ever played.
    FirstStart::markOver();
    dismiss(true);
}
