#include "AdController.h"

#include "platform/base/Config.h"
#include "platform/base/Queue.h"
#include "platform/system/Ads.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"

namespace {

constexpr ui::Size kBannerSize{300, 250};
constexpr double kCloseButtonSide = 44;
constexpr double kCloseButtonMargin = 16;

}  // namespace

AdBannerView::AdBannerView(const ui::Rect& frame) : ui::View(frame) {}

void AdBannerView::setRootViewController(std::weak_ptr<ui::ViewController> controller) {
    rootViewController_ = std::move(controller);
}

void AdBannerView::load() {
    hasAd_ = false;
    auto weak = std::weak_ptr<View>(shared_from_this());
    sys::Ads::shared().loadBanner(adUnitID_, [weak](const sys::AdLoadResult& result) {
        if (auto self = std::static_pointer_cast<AdBannerView>(weak.lock())) self->hasAd_ = result.loaded;
    });
}

void AdController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(ui::Color::black());
    root->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    const ui::Rect bounds = root->bounds();

    bannerView = std::make_shared<AdBannerView>(ui::Rect{(bounds.width() - kBannerSize.width) / 2,
                                                         (bounds.height() - kBannerSize.height) / 2,
                                                         kBannerSize.width, kBannerSize.height});
    bannerView->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin |
                                    ui::Autoresizing::flexibleTopMargin | ui::Autoresizing::flexibleBottomMargin);
    root->addSubview(bannerView);

    closeButton = std::make_shared<ui::Button>(ui::Rect{bounds.width() - kCloseButtonSide - kCloseButtonMargin,
                                                        kCloseButtonMargin + kCloseButtonSide, kCloseButtonSide,
                                                        kCloseButtonSide});
    closeButton->setTitle("\u2715");
    closeButton->setTitleColor(ui::Color::white());
    closeButton->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    closeButton->addAction(ui::ControlEvent::touchUpInside, [weak = std::weak_ptr<ViewController>(
                                                                 shared_from_this())] {
        if (auto self = std::static_pointer_cast<AdController>(weak.lock())) self->dismissController();
    });
    root->addSubview(closeButton);
    setView(root);
}

void AdController::viewDidLoad() {
    loadBanner();
    closeButton->setAlpha(0);
}

void AdController::loadBanner() {
    bannerView->setAdUnitID(base::Config::shared().string(kBannerAdUnitKey, kDefaultBannerAdUnit));
    bannerView->setRootViewController(weak_from_this());
    bannerView->load();
}

// The pending fade keeps the screen alive until it has run.
void AdController::viewDidAppear(bool) {
    auto self = std::static_pointer_cast<AdController>(shared_from_this());
    base::Queue::main()->asyncAfter(kCloseButtonDelay, [self] { self->fadeInCloseButton(); });
}

void AdController::fadeInCloseButton() {
    ui::animate(kCloseButtonFadeDuration, [button = closeButton] { button->setAlpha(1); });
}

void AdController::dismissController() { dismiss(true); }
