/*
 * Keeps one shared banner that follows reachability. Change notifications, becoming active, a
 * first deferred check and a repeating poll all call stateChanged, which defers show or hide to
 * the next turn. show builds the strip, or moves it into the key window, and slides it in red.
 * hide turns it green and schedules hideNow behind stateToken_, so a show in between cancels the
 * pending slide-out.
 */
#include "QZNetBanner.h"

#include <algorithm>

#include "Fonts.h"
#include "core/Palette.h"
#include "QZLocalizationSystem.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

namespace {

constexpr const char* kOfflineKey = "net.offline";
constexpr const char* kOnlineKey = "net.online";
constexpr double kBannerMinTopInset = 20;
constexpr double kTextRowHeight = 26;
constexpr double kLabelSideInset = 12;
constexpr double kLabelHeight = 20;

}  // namespace

std::shared_ptr<QZNetBanner>& QZNetBanner::sharedSlot() {
    static auto* slot = new std::shared_ptr<QZNetBanner>(std::make_shared<QZNetBanner>());
    return *slot;
}

std::shared_ptr<QZNetBanner> QZNetBanner::shared() { return sharedSlot(); }

void QZNetBanner::install() {
    auto banner = shared();
    // monitor_ doubles as the installed flag; resetForTesting clears it on the instance it
    // discards.
    if (!banner->monitor_) banner->startMonitor();
}

void QZNetBanner::resetForTesting() {
    auto& slot = sharedSlot();
    // Stopped here as well as in the destructor, because another holder of shared() may keep the
    // old instance alive after the slot is replaced.
    slot->stopMonitor();
    slot->stopPolling();
    if (slot->banner_) slot->banner_->removeFromSuperview();
    slot = std::make_shared<QZNetBanner>();
}

QZNetBanner::~QZNetBanner() {
    stopMonitor();
    stopPolling();
}

void QZNetBanner::startMonitor() {
    monitor_ = net::Reachability::reachabilityForInternetConnection();
    observe(net::Reachability::kChangedNotification, monitor_.get(), &QZNetBanner::stateChanged);
    observe(ui::ApplicationNotification::kDidBecomeActive, nullptr, &QZNetBanner::stateChanged);
    monitor_->startNotifier();
    // The first check runs without waiting for a change, so a launch while offline still shows the
    // banner.
    onNextTurn(&QZNetBanner::stateChanged);
}

void QZNetBanner::stopMonitor() {
    base::NotificationCenter::defaultCenter().removeObserver(this);
    if (monitor_) monitor_->stopNotifier();
    monitor_.reset();
}

void QZNetBanner::stateChanged() {
    // Polls or notifications that arrive after stopMonitor do nothing.
    if (!monitor_) return;
    bool reachable = monitor_->currentReachabilityStatus() != net::NetworkStatus::NotReachable;
    onNextTurn([reachable](QZNetBanner& self) {
        if (reachable) {
            self.hide();
        } else {
            self.show();
        }
    });
}

void QZNetBanner::show() {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return;
    // Rebuilt when the key window changed; buildBanner resets visible_, so the strip slides in
    // again in the new window.
    if (!banner_ || banner_->superview() != window) buildBanner(*window);
    window->bringSubviewToFront(banner_);
    // Bumping the token invalidates any hideNow still pending from an earlier hide.
    ++stateToken_;
    present(Palette::kAlarmRed, kOfflineKey);
    startPolling();
    // Clearing the phase lets the next hide start a fresh green phase.
    restoredPhase_ = false;
    if (!visible_) {
        visible_ = true;
        slide(true);
    }
}

void QZNetBanner::hide() {
    stopPolling();
    // restoredPhase_ makes repeated reachable results during the green phase do nothing, so the
    // delay is not restarted by each poll or notification.
    if (!visible_ || !banner_ || restoredPhase_) return;
    restoredPhase_ = true;
    present(Palette::kRestoredGreen, kOnlineKey);
    long token = ++stateToken_;
    afterDelay(kRestoredShowTime, [token](QZNetBanner& banner) {
        if (banner.stateToken_ == token && banner.restoredPhase_) banner.hideNow();
    });
}

void QZNetBanner::hideNow() {
    restoredPhase_ = false;
    if (!visible_ || !banner_) return;
    visible_ = false;
    slide(false);
}

// A new banner waits above the top edge of the window, so it is not visible until it slides in,
// whatever an earlier banner in another window was doing.
void QZNetBanner::buildBanner(ui::Window& window) {
    if (banner_) banner_->removeFromSuperview();
    visible_ = false;
    // For example, a top safe area of 44 gives a strip 70 high with the label at y 44; with no
    // safe area the inset is 20 and the strip is 46 high.
    double inset = std::max(window.safeAreaInsets().top, kBannerMinTopInset);
    double width = window.bounds().width();
    double height = inset + kTextRowHeight;

    banner_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, height});
    banner_->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    banner_->layer().setZPosition(kZPosition);
    banner_->setTransform(ui::AffineTransform::translation(0, -height));

    label_ = std::make_shared<ui::Label>(ui::Rect{kLabelSideInset, inset, width - 2 * kLabelSideInset, kLabelHeight});
    label_->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    label_->setFont(qz_semibold_font(13));
    label_->setTextColor(ui::Color::white());
    label_->setTextAlignment(ui::TextAlignment::center);
    banner_->addSubview(label_);
    window.addSubview(banner_);
}

void QZNetBanner::present(const ui::Color& color, const std::string& key) {
    banner_->setBackgroundColor(color);
    label_->setText(localized(key));
}

void QZNetBanner::slide(bool in) {
    auto banner = banner_;
    double height = banner->bounds().height();
    ui::animate(kSlideDuration, [&banner, in, height] {
        banner->setTransform(in ? ui::AffineTransform::identity() : ui::AffineTransform::translation(0, -height));
    });
}

void QZNetBanner::startPolling() {
    // A repeating timer that is already running is kept, so repeated offline shows do not stack
    // timers.
    if (pollTimer_ && pollTimer_->isValid()) return;
    pollTimer_ = scheduleTimer(kPollInterval, true, &QZNetBanner::stateChanged);
}

void QZNetBanner::stopPolling() {
    base::Timer::cancel(pollTimer_);
}
