/*
 * Puts the offline and camera-background plates over the picture and takes them down again. It
 * tells the host before a plate goes up and after one comes down. Both plates go through place,
 * which centres them in the host's plates view.
 */
#include "monitor/WatchStatusPlates.h"

#include <cmath>

#include "core/QZCameraStatus.h"
#include "core/QZDiagnostics.h"
#include "platform/ui/View.h"

namespace {

constexpr int64_t kOfflineRedrawSeconds = 60;

}  // namespace

std::shared_ptr<ui::View> WatchStatusPlates::place(const std::shared_ptr<ui::View>& plate) {
    auto& over = host_.platesView();
    plate->setCenter(over.bounds().center());
    // Flexible margins on every side keep the plate centred when the view is resized; the plate
    // takes no touches.
    plate->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin |
                               ui::Autoresizing::flexibleTopMargin | ui::Autoresizing::flexibleBottomMargin);
    plate->setUserInteractionEnabled(false);
    over.addSubview(plate);
    return plate;
}

void WatchStatusPlates::qzShowOfflineUIWithAgo(int64_t agoSeconds) {
    // This uses the silent take-down, not qzHideCamBgUI, so the host is not told to bring the
    // picture back under the offline plate.
    qzTakeDownCamBgPlate();
    // The host gives way on every call, even when the plate already up is kept.
    host_.offlinePlateWillShow();
    // In doubles: the seconds come from the service and their difference may not fit.
    const double moved = std::fabs(static_cast<double>(agoSeconds) - static_cast<double>(offlineShownAgo_));
    // The plate is redrawn only on a move of 60 s or more: shown at 120, a report of 150 keeps it,
    // while 200 redraws it. A first showing always draws.
    if (offlinePlate_ && moved < kOfflineRedrawSeconds) return;
    offlineShownAgo_ = agoSeconds;
    if (offlinePlate_) offlinePlate_->removeFromSuperview();
    offlinePlate_ = place(QZCameraStatus::offlineViewWithAgoSeconds(agoSeconds, false));
    QZDiagnostics::journal("mon_offline_shown");
}

void WatchStatusPlates::qzHideOfflineUI() {
    // With no plate up, the host is not told anything.
    if (!offlinePlate_) return;
    offlinePlate_->removeFromSuperview();
    offlinePlate_.reset();
    QZDiagnostics::journal("mon_offline_hidden");
    host_.offlinePlateHidden();
}

void WatchStatusPlates::qzShowCamBgUI() {
    // Nothing happens while either plate is up.
    if (offlinePlate_ || cameraBackgroundPlate_) return;
    host_.cameraBackgroundPlateWillShow();
    cameraBackgroundPlate_ = place(QZCameraStatus::backgroundedView());
    QZDiagnostics::journal("mon_cam_bg_shown");
}

bool WatchStatusPlates::qzTakeDownCamBgPlate() {
    if (!cameraBackgroundPlate_) return false;
    cameraBackgroundPlate_->removeFromSuperview();
    cameraBackgroundPlate_.reset();
    QZDiagnostics::journal("mon_cam_bg_hidden");
    return true;
}

void WatchStatusPlates::qzHideCamBgUI() {
    // The host hears that the camera came back only when a plate was actually taken down.
    if (qzTakeDownCamBgPlate()) host_.cameraReturnedFromBackground();
}
