/*
 * Draws a single banner ad as a framed card with an "Ad" badge and a centred headline, and runs
 * the full-screen ad screen that hosts it behind a delayed close button. AdBannerView::load
 * empties the card, asks the ads SDK for a banner and routes the result to show, which sets every
 * visual from the one hasAd_ flag and requests a layout. AdController builds its views in
 * loadView, configures and loads the banner in viewDidLoad, and on appearing schedules the close
 * button to fade in after kCloseButtonDelay seconds. Tapping that button dismisses the screen.
 */
#include "AdController.h"

#include <algorithm>

#include "platform/base/Config.h"
#include "platform/base/Queue.h"
#include "platform/system/Ads.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

// The banner has a fixed size of 300 by 250 points.
constexpr ui::Size kBannerSize{300, 250};
constexpr double kBadgeFontSize = 11;
constexpr double kBadgeInset = 6;
constexpr double kBadgePadding = 4;
constexpr double kHeadlineFontSize = 20;
constexpr double kHeadlineInset = 16;
const ui::Color kCardColour = ui::Color::white();
const ui::Color kCardBorderColour = ui::Color::rgb(0.75, 0.75, 0.75);
const ui::Color kBadgeColour = ui::Color::rgb255(251, 192, 45);
const ui::Color kHeadlineColour = ui::Color::rgb(0.13, 0.13, 0.13);
constexpr double kCloseButtonSide = 44;
constexpr double kCloseButtonMargin = 16;

}  // namespace

AdBannerView::AdBannerView(const ui::Rect& frame)
    : ui::View(frame), badgeLabel_(std::make_shared<ui::Label>()), headlineLabel_(std::make_shared<ui::Label>()) {
    badgeLabel_->setText("Ad");
    badgeLabel_->setFont(ui::Font::boldSystem(kBadgeFontSize));
    badgeLabel_->setTextColor(ui::Color::black());
    badgeLabel_->setTextAlignment(ui::TextAlignment::center);
    badgeLabel_->setBackgroundColor(kBadgeColour);
    headlineLabel_->setFont(ui::Font::boldSystem(kHeadlineFontSize));
    headlineLabel_->setTextColor(kHeadlineColour);
    headlineLabel_->setTextAlignment(ui::TextAlignment::center);
    headlineLabel_->setNumberOfLines(0);
    addSubview(headlineLabel_);
    // The badge is added last, so it draws above the headline where the two overlap.
    addSubview(badgeLabel_);
    // The view starts empty, with a clear background, no border and hidden labels.
    show({.loaded = false});
}

void AdBannerView::setRootViewController(std::weak_ptr<ui::ViewController> controller) {
    rootViewController_ = std::move(controller);
}

void AdBannerView::load() {
    // Clearing first means a load that brings no ad leaves the place empty instead of showing the
    // previous ad.
    show({.loaded = false});
    sys::Ads::shared().loadBanner(adUnitID_, weakly(&AdBannerView::show));
}

void AdBannerView::show(const sys::AdLoadResult& ad) {
    hasAd_ = ad.loaded;
    setBackgroundColor(hasAd_ ? kCardColour : ui::Color::clear());
    layer().setBorderWidth(hasAd_ ? 1 : 0);
    // The border colour is set on both paths; a width of 0 is what hides it when there is no ad.
    layer().setBorderColor(kCardBorderColour);
    // Clearing the headline lets the next layout size it to nothing.
    headlineLabel_->setText(hasAd_ ? ad.headline : "");
    badgeLabel_->setHidden(!hasAd_);
    headlineLabel_->setHidden(!hasAd_);
    setNeedsLayout();
}

void AdBannerView::layoutSubviews() {
    const ui::Rect box = bounds();
    const ui::Size badge = badgeLabel_->sizeThatFits({});
    // The badge frame adds the padding twice to the width and once to the height. A 20 by 13 text
    // gives a frame of 6, 6, 28, 17.
    badgeLabel_->setFrame({kBadgeInset, kBadgeInset, badge.width + 2 * kBadgePadding, badge.height + kBadgePadding});
    // The width is clamped at 0, so a view narrower than 32 points gives the headline no width
    // instead of a negative one.
    const double width = std::max(0.0, box.width() - 2 * kHeadlineInset);
    const double height = headlineLabel_->sizeThatFits({width, 0}).height;
    // The wrapped height is centred vertically. A 250-point box with a 48-point headline gives y =
    // 101.
    headlineLabel_->setFrame({kHeadlineInset, (box.height() - height) / 2, width, height});
}

void AdController::loadView() {
    // The banner and button are placed against this starting size. The autoresizing masks then
    // keep them placed as the root takes the presented size.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(ui::Color::black());
    root->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    const ui::Rect bounds = root->bounds();

    // With the 390 by 844 root, the banner starts at (45, 297). Its flexible margins keep it
    // centred as the root resizes.
    bannerView_ = std::make_shared<AdBannerView>(ui::Rect{(bounds.width() - kBannerSize.width) / 2,
                                                         (bounds.height() - kBannerSize.height) / 2,
                                                         kBannerSize.width, kBannerSize.height});
    bannerView_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin |
                                    ui::Autoresizing::flexibleTopMargin | ui::Autoresizing::flexibleBottomMargin);
    root->addSubview(bannerView_);

    // The button sits at x = 390 − 44 − 16 = 330 and y = 16 + 44 = 60. Its flexible left margin
    // keeps it at the right edge.
    closeButton_ = std::make_shared<ui::Button>(ui::Rect{bounds.width() - kCloseButtonSide - kCloseButtonMargin,
                                                        kCloseButtonMargin + kCloseButtonSide, kCloseButtonSide,
                                                        kCloseButtonSide});
    closeButton_->setTitle("\u2715");
    closeButton_->setTitleColor(ui::Color::white());
    closeButton_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    onAction(*closeButton_, ui::ControlEvent::touchUpInside, &AdController::dismissController);
    root->addSubview(closeButton_);
    setView(root);
}

void AdController::viewDidLoad() {
    loadBanner();
    // The button starts fully transparent and becomes visible only through fadeInCloseButton.
    closeButton_->setAlpha(0);
}

void AdController::loadBanner() {
    bannerView_->setAdUnitID(base::Config::shared().string(kBannerAdUnitKey, kDefaultBannerAdUnit));
    // The banner holds the screen weakly, so it does not keep its own screen alive.
    bannerView_->setRootViewController(weak_from_this());
    bannerView_->load();
}

// The pending fade keeps the screen alive until it has run.
void AdController::viewDidAppear(bool) {
    // The cast is valid because this object is an AdController. The strong capture is what keeps
    // the screen alive until the fade runs.
    auto self = std::static_pointer_cast<AdController>(shared_from_this());
    base::Queue::main()->asyncAfter(kCloseButtonDelay, [self] { self->fadeInCloseButton(); });
}

void AdController::fadeInCloseButton() {
    // The animation captures the button itself, not the controller.
    ui::animate(kCloseButtonFadeDuration, [button = closeButton_] { button->setAlpha(1); });
}

void AdController::dismissController() { dismiss(true); }
