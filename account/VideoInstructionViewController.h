#pragma once
// The tutorial video, shown on the first start: the makers' video in the video service's
// embedded player inside a web view, 16:9, under a title in portrait and filling the screen in
// landscape. Its skip button closes it and ends the first start.
#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class WebView;
}  // namespace ui

class VideoInstructionViewController : public ui::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "VideoInstructionViewController";
    // Configuration key of the tutorial's id on the video service, and the id used without it.
    static constexpr const char* kVideoIdKey = "tutorial_video_id";
    static constexpr const char* kDefaultVideoId = "zorvik-tutorial";
    static constexpr double kPortraitGap = 60;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillTransitionToSize(ui::Size size) override;
    void actionSkip();

    // The page the web view loads, and its base address.
    static std::string playerPage(const std::string& videoId);
    static std::string baseAddress();

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }
    const std::shared_ptr<ui::WebView>& playerWebView() const { return playerWebView_; }
    // Which of the two layouts holds: below the title (portrait) or the whole view (landscape).
    bool portraitLayoutActive() const { return portraitLayoutActive_; }

private:
    void placePlayer(ui::Size size);

    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> skipButton_;
    std::shared_ptr<ui::WebView> playerWebView_;
    bool portraitLayoutActive_ = true;
};
