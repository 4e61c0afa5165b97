// The top of the monitor screen: the camera's name, its status line (network type and battery,
// with the battery outline, its fill and the charging mark) and where they sit; and the two plates
// laid over the picture: the camera is offline (with when it was last seen), and the camera
// application went to the background.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/CodesHistory.h"
#include "core/QZCameraStatus.h"
#include "core/QZDiagnostics.h"
#include "monitor/WatchVC.h"
#include "platform/base/Log.h"
#include "platform/base/Values.h"
#include "platform/store/Database.h"
#include "platform/store/Error.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

constexpr const char* kUnknownNetwork = "—";
constexpr double kLowBattery = 20;
constexpr double kFillPointsPerPercent = 0.16;
constexpr double kFillMaxWidth = 16;
constexpr double kTitleMinTop = 56.5;
constexpr double kTitleMinWidth = 120;
constexpr double kRightLimitWithoutTorch = 190;
constexpr ui::Size kStatusLineMaxSize{220, 30};
constexpr double kStatusLineMinHeight = 13;
constexpr double kHeaderBottomMargin = 9;

// The name the camera list stored for the code, when the store knows such records.
std::optional<std::string> storedTitle(const std::string& code) {
    const auto configuration = store::Database::defaultConfiguration();
    const auto& types = configuration.objectTypes;
    if (std::find(types.begin(), types.end(), &CodesHistory::schema()) == types.end()) return std::nullopt;
    try {
        const auto records = store::Database::defaultDatabase()->objects<CodesHistory>(CodesHistory::withCode(code));
        if (records.empty()) return std::nullopt;
        return records.front()->titleString();
    } catch (const store::Error& error) {
        base::Log::log(std::string("[monitor] camera names cannot be read: ") + error.what());
        return std::nullopt;
    }
}

}  // namespace

// ---- title and status line ----

std::string WatchVC::qzHeaderTitle() {
    if (!qzKnownName.empty()) return qzKnownName;
    if (!codeValue.empty()) {
        const auto title = storedTitle(codeValue);
        if (title && !title->empty() && *title != codeValue) {
            qzKnownName = *title;
            return qzKnownName;
        }
    }
    return codeValue;
}

void WatchVC::qzApplyHeaderNetwork(const std::optional<std::string>& network, std::optional<double> battery,
                                   const std::string& source) {
    if (network && !network->empty()) qzNetType = *network;
    if (battery && *battery > 0) qzBatLevel = battery;
    if (qzNetType.empty() && !qzBatLevel) {
        qzSetHeaderInfoHidden(true);
        return;
    }
    qzSetHeaderInfoHidden(false);
    const double percent = qzBatLevel.value_or(0);
    batteryValue->setText((qzNetType.empty() ? kUnknownNetwork : qzNetType) + " | " +
                          base::values::formatNumber(percent, "%.f%% "));
    fillingView->setBackgroundColor(percent < kLowBattery ? ui::Color::red() : ui::Color::white());
    auto fill = fillingView->frame();
    fill.size.width = std::min(percent * kFillPointsPerPercent, kFillMaxWidth);
    fillingView->setFrame(fill);
    qzLayoutHeaderInfo();
    if (!qzStatusLineShown) {
        qzStatusLineShown = true;
        QZDiagnostics::journal("mon_status_line_shown_" + (source.empty() ? std::string("unknown") : source));
    }
}

void WatchVC::qzSetHeaderInfoHidden(bool hidden) {
    const std::shared_ptr<ui::View> parts[] = {batteryValue, batteryView, batteryEnd, fillingView};
    for (const auto& part : parts) {
        if (part) part->setHidden(hidden);
    }
    // Showing leaves the charging mark to the record, which knows whether the camera charges.
    if (hidden && chargingIcon) chargingIcon->setAlpha(0);
}

void WatchVC::qzLayoutHeaderInfo() {
    if (!streamCode || !batteryValue) return;
    const double safeTop = view()->safeAreaInsets().top;
    const double top = std::max(std::max(safeTop, 20.0) + 6, kTitleMinTop);

    auto title = streamCode->frame();
    const double rightLimit =
        torchModeButton ? torchModeButton->frame().minX() : view()->bounds().width() - kRightLimitWithoutTorch;
    title.origin.y = top;
    title.size.width = std::max(rightLimit - 10 - title.origin.x, kTitleMinWidth);
    streamCode->setFrame(title);

    const auto fits = batteryValue->sizeThatFits(kStatusLineMaxSize);
    const ui::Rect status{batteryValue->frame().origin.x, title.maxY() + 6,
                          std::min(std::ceil(fits.width), kStatusLineMaxSize.width),
                          std::max(std::min(std::ceil(fits.height), kStatusLineMaxSize.height), kStatusLineMinHeight)};
    batteryValue->setFrame(status);

    auto outline = batteryView->frame();
    outline.origin = {status.maxX(), std::round(status.midY() - outline.height() / 2)};
    batteryView->setFrame(outline);
    auto endCap = batteryEnd->frame();
    endCap.origin = {outline.maxX() - 1, outline.y() + 2};
    batteryEnd->setFrame(endCap);
    auto charging = chargingIcon->frame();
    charging.origin = {outline.maxX() - 1 + 4, outline.y() + 1};
    chargingIcon->setFrame(charging);
    auto fill = fillingView->frame();
    fill.origin = {outline.x() + 2, outline.y() + 2};
    fillingView->setFrame(fill);

    // The top panel grows to hold the header, as its height constraint would.
    const double headerBottom = std::max(outline.maxY(), status.maxY());
    auto panel = topView->frame();
    if (panel.height() < headerBottom + kHeaderBottomMargin) {
        panel.size.height = headerBottom + kHeaderBottomMargin;
        topView->setFrame(panel);
    }
    auto label = recordingTimerLabel->frame();
    label.origin.y = panel.height() + 12;
    recordingTimerLabel->setFrame(label);
    auto dot = recordingDot->frame();
    dot.origin = {label.minX() - 15, std::round(label.midY() - dot.height() / 2)};
    recordingDot->setFrame(dot);
}

// ---- plates ----

std::shared_ptr<ui::View> WatchVC::placePlate(const std::shared_ptr<ui::View>& plate) {
    const auto root = view();
    plate->setCenter(root->bounds().center());
    plate->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin |
                               ui::Autoresizing::flexibleTopMargin | ui::Autoresizing::flexibleBottomMargin);
    plate->setUserInteractionEnabled(false);
    root->addSubview(plate);
    return plate;
}

void WatchVC::qzShowOfflineUIWithAgo(int64_t agoSeconds) {
    qzTakeDownCamBgPlate();
    qzHideWaitingUI();
    const double moved = std::fabs(static_cast<double>(agoSeconds) - static_cast<double>(qzOfflineShownAgo));
    if (qzOfflinePlate && moved < kOfflineRedrawSeconds) return;
    qzOfflineShownAgo = agoSeconds;
    if (qzOfflinePlate) qzOfflinePlate->removeFromSuperview();
    qzOfflinePlate = placePlate(QZCameraStatus::offlineViewWithAgoSeconds(agoSeconds, false));
    QZDiagnostics::journal("mon_offline_shown");
}

void WatchVC::qzHideOfflineUI() {
    if (!qzOfflinePlate) return;
    qzOfflinePlate->removeFromSuperview();
    qzOfflinePlate.reset();
    QZDiagnostics::journal("mon_offline_hidden");
    qzEnsureScreenState();
}

void WatchVC::qzShowCamBgUI() {
    if (qzOfflinePlate || qzCamBgPlate) return;
    qzCancelStallRecovery();
    if (didStartPlaying) playerView->setHidden(false);
    actIndicator->setHidden(true);
    actIndicator->stopAnimating();
    translationNotAvailable->setHidden(true);
    qzSetReconnectVisible(false);
    qzCamBgPlate = placePlate(QZCameraStatus::backgroundedView());
    QZDiagnostics::journal("mon_cam_bg_shown");
}

bool WatchVC::qzTakeDownCamBgPlate() {
    if (!qzCamBgPlate) return false;
    qzCamBgPlate->removeFromSuperview();
    qzCamBgPlate.reset();
    QZDiagnostics::journal("mon_cam_bg_hidden");
    return true;
}

// A picture that does not come back once the camera returns enters stall recovery.
void WatchVC::qzHideCamBgUI() {
    if (!qzTakeDownCamBgPlate()) return;
    qzEnsureScreenState();
    qzArmStallDeadline(kStallDeadline);
}
