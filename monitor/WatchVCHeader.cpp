// The top of the monitor screen: the camera's name, its status line (WatchStatusLine: network type
// and battery) and where they sit; and the screen's side of the two plates laid over the picture
// (WatchStatusPlates): the camera is offline, and the camera application went to the background.
#include <algorithm>
#include <cmath>

#include "core/CodesHistory.h"
#include "core/QZDiagnostics.h"
#include "monitor/WatchVC.h"
#include "platform/base/Log.h"
#include "platform/store/Database.h"
#include "platform/store/Error.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kTitleMinTop = 56.5;
constexpr double kTitleMinWidth = 120;
constexpr double kRightLimitWithoutTorch = 190;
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
    if (!qzKnownName_.empty()) return qzKnownName_;
    if (!codeValue_.empty()) {
        const auto title = storedTitle(codeValue_);
        if (title && !title->empty() && *title != codeValue_) {
            qzKnownName_ = *title;
            return qzKnownName_;
        }
    }
    return codeValue_;
}

void WatchVC::qzApplyHeaderNetwork(const std::optional<std::string>& network, std::optional<double> battery,
                                   const std::string& source) {
    if (!statusLine_.take(network, battery)) {
        qzSetHeaderInfoHidden(true);
        return;
    }
    qzSetHeaderInfoHidden(false);
    statusLine_.draw();
    qzLayoutHeaderInfo();
    if (statusLine_.markShown()) {
        QZDiagnostics::journal("mon_status_line_shown_" + (source.empty() ? std::string("unknown") : source));
    }
}

void WatchVC::qzSetHeaderInfoHidden(bool hidden) { statusLine_.setHidden(hidden); }

void WatchVC::qzLayoutHeaderInfo() {
    if (!streamCode_ || !statusLine_.text()) return;
    const double safeTop = view()->safeAreaInsets().top;
    const double top = std::max(std::max(safeTop, 20.0) + 6, kTitleMinTop);

    auto title = streamCode_->frame();
    const double rightLimit =
        torchModeButton_ ? torchModeButton_->frame().minX() : view()->bounds().width() - kRightLimitWithoutTorch;
    title.origin.y = top;
    title.size.width = std::max(rightLimit - 10 - title.origin.x, kTitleMinWidth);
    streamCode_->setFrame(title);
    const double headerBottom = statusLine_.layout(title);

    // The top panel grows to hold the header, as its height constraint would.
    auto panel = topView_->frame();
    if (panel.height() < headerBottom + kHeaderBottomMargin) {
        panel.size.height = headerBottom + kHeaderBottomMargin;
        topView_->setFrame(panel);
    }
    auto label = recordingTimerLabel_->frame();
    label.origin.y = panel.height() + 12;
    recordingTimerLabel_->setFrame(label);
    auto dot = recordingDot_->frame();
    dot.origin = {label.minX() - 15, std::round(label.midY() - dot.height() / 2)};
    recordingDot_->setFrame(dot);
}

// ---- plates ----

void WatchVC::cameraBackgroundPlateWillShow() {
    qzCancelStallRecovery();
    if (didStartPlaying_) playerView_->setHidden(false);
    actIndicator_->setHidden(true);
    actIndicator_->stopAnimating();
    translationNotAvailable_->setHidden(true);
    qzSetReconnectVisible(false);
}

// A picture that does not come back once the camera returns enters stall recovery.
void WatchVC::cameraReturnedFromBackground() {
    qzEnsureScreenState();
    qzArmStallDeadline(kStallDeadline);
}
