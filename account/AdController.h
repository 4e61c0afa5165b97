#pragma once
// The full-screen ad: one banner ad from the ads SDK and a close button that shows only a few
// seconds after the screen appeared, so the ad is seen before it can be closed. The home screen
// and the camera list present it now and then (storyboard "Main", id "AdController"); when, is
// theirs to decide. The banner unit comes from the configuration.
#include <memory>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace sys {
struct AdLoadResult;
}  // namespace sys
namespace ui {
class Button;
class Label;
}  // namespace ui

// A place for one banner ad of an ad unit. It asks the ads SDK for an ad on load(); an ad that
// came is drawn as the SDK's banner looks, a framed card with the "Ad" badge and the ad's
// headline; an ad that does not come leaves the place empty.
class AdBannerView : public ui::View {
public:
    explicit AdBannerView(const ui::Rect& frame = {});

    const std::string& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::string unit) { adUnitID_ = std::move(unit); }
    // The screen the ad opens its own screens from.
    std::shared_ptr<ui::ViewController> rootViewController() const { return rootViewController_.lock(); }
    void setRootViewController(std::weak_ptr<ui::ViewController> controller);
    // A new plain request for the ad unit.
    void load();
    bool hasAd() const { return hasAd_; }
    const std::shared_ptr<ui::Label>& badgeLabel() const { return badgeLabel_; }
    const std::shared_ptr<ui::Label>& headlineLabel() const { return headlineLabel_; }

protected:
    void layoutSubviews() override;

private:
    void show(const sys::AdLoadResult& ad);

    std::shared_ptr<ui::Label> badgeLabel_;
    std::shared_ptr<ui::Label> headlineLabel_;
    std::string adUnitID_;
    std::weak_ptr<ui::ViewController> rootViewController_;
    bool hasAd_ = false;
};

class AdController : public ui::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "AdController";
    // Configuration key of the banner's ad unit, and the unit used when it is not set.
    static constexpr const char* kBannerAdUnitKey = "ad_screen_banner_ad_unit";
    static constexpr const char* kDefaultBannerAdUnit = "zorvik-ad-screen-banner";
    static constexpr double kCloseButtonDelay = 3;
    static constexpr double kCloseButtonFadeDuration = 0.3;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void dismissController();

    const std::shared_ptr<AdBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

private:
    void loadBanner();
    void fadeInCloseButton();

    std::shared_ptr<AdBannerView> bannerView_;
    std::shared_ptr<ui::Button> closeButton_;
};
