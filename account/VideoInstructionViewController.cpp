#include "account/VideoInstructionViewController.h"

#include "account/FirstStart.h"
#include "core/QZLocalizationSystem.h"
#include "platform/base/Config.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"

void VideoInstructionViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(ui::Color::black());
    titleLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 60, 350, 40});
    titleLabel_->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::center);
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
    playerWebView_ = std::make_shared<ui::WebView>();
    playerWebView_->setBackgroundColor(ui::Color::black());
    view()->addSubview(playerWebView_);
    placePlayer(view()->bounds().size);
    playerWebView_->loadHTMLString(playerPage(base::Config::shared().string(kVideoIdKey, kDefaultVideoId)), baseAddress());
}

std::string VideoInstructionViewController::baseAddress() {
    return "https://" + base::Config::shared().string(base::ConfigKey::kWebDomain, "zorvik.localhost") + "/";
}

std::string VideoInstructionViewController::playerPage(const std::string& videoId) {
    return "<html><head><meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
           "user-scalable=0\"></head><body style=\"margin:0px;padding:0px;width:100%;height:100%;background-color:black;\">"
           "<iframe width=\"100%\" height=\"100%\" src=\"https://www.youtube.com/embed/" +
           videoId +
           "?playsinline=1&rel=0\" frameborder=\"0\" allow=\"accelerometer; autoplay; clipboard-write; "
           "encrypted-media; gyroscope; picture-in-picture; web-share\" referrerpolicy=\"strict-origin-when-cross-origin\" "
           "allowfullscreen></iframe></body></html>";
}

// Width 16/9 of the height, across the whole width; below the title in portrait, from the top
// to the bottom of the view in landscape.
void VideoInstructionViewController::placePlayer(ui::Size size) {
    portraitLayoutActive_ = size.width < size.height;
    if (portraitLayoutActive_) {
        const double top = titleLabel_->frame().origin.y + titleLabel_->frame().size.height + kPortraitGap;
        playerWebView_->setFrame({0, top, size.width, size.width * 9 / 16});
    } else {
        playerWebView_->setFrame({0, 0, size.width, size.height});
    }
}

void VideoInstructionViewController::viewWillTransitionToSize(ui::Size size) {
    ui::ViewController::viewWillTransitionToSize(size);
    placePlayer(size);
}

void VideoInstructionViewController::actionSkip() {
    FirstStart::markOver();
    dismiss(true);
}
