// The monitor's chrome: toasts, the sliding bottom panel, zooming and dragging the picture, the
// buttons that turn with the phone, the application's background and return, network notices and
// the ways into the settings screens.
#include <algorithm>
#include <numbers>

#include "core/QZDiagnostics.h"
#include "core/QZToast.h"
#include "core/widgets/AllowSettings.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MonitorKeys.h"
#include "monitor/MotionSettings.h"
#include "monitor/WatchVC.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"

namespace {

// The picture's zoom stays between 1 and 3 times its size; each pinch step is bounded by dividing
// these limits by the current scale.
constexpr double kMaxZoom = 3;
constexpr double kMinZoom = 1;
// A pinch step keeps half of the gesture's change: a gesture scale of 1.4 gives a factor of 1 +
// 0.4 × 0.5 = 1.2.
constexpr double kPinchDamping = 0.5;
// How far a dragged picture is set back inside once it uncovers an edge.
constexpr double kPanSetBack = -5;
// Added to the frame's width or height when a drag leaves a gap at the right or bottom edge.
constexpr double kPanGrow = 20;

// Gives the rotation in radians for the rotating buttons; portrait and any other orientation give
// 0.
double buttonAngle(ui::DeviceOrientation orientation) {
    switch (orientation) {
    case ui::DeviceOrientation::landscapeLeft: return std::numbers::pi / 2;
    case ui::DeviceOrientation::landscapeRight: return -std::numbers::pi / 2;
    case ui::DeviceOrientation::portraitUpsideDown: return std::numbers::pi;
    default: return 0;
    }
}

// Only began and changed steps are handled; ended, cancelled and other states leave the picture
// alone.
bool isMoving(ui::GestureState state) { return state == ui::GestureState::began || state == ui::GestureState::changed; }

}  // namespace

void WatchVC::showHUDWithText(const std::string& text) { QZToast::show(text, view(), kToastDuration); }

// ---- the bottom panel ----

void WatchVC::moveBottomView() {
    // The flag flips before the animation, so the layout reads the new position and the completion
    // picks the icon: a panel that moved up shows "down_icon".
    bottomViewMovedUp_ = !bottomViewMovedUp_;
    ui::animate(
        kPanelAnimation, weakly(&WatchVC::qzLayoutBottomChrome), weakly([](WatchVC& self, bool) {
            self.moveBottomViewButton_->setImage(ui::Image::named(self.bottomViewMovedUp_ ? "down_icon" : "up_icon"));
        }));
}

// ---- the picture's gestures ----

void WatchVC::twoFingerPinch(ui::PinchGestureRecognizer& gesture) {
    if (!isMoving(gesture.state())) return;
    auto target = gesture.view();
    if (!target) return;
    // Clamping example: at scale 2.5 a factor of 1.4 becomes min(1.4, 3 / 2.5) = 1.2, so the
    // picture ends at exactly 3; the max with 1 / current keeps it from going under 1.
    const double current = target->transform().scaleX();
    double factor = 1 + (gesture.scale() - 1) * kPinchDamping;
    factor = std::min(factor, kMaxZoom / current);
    factor = std::max(factor, kMinZoom / current);
    playerView_->setTransform(playerView_->transform().scaled(factor, factor));
    // Resetting the gesture's scale makes the next step measure only the change since this one, so
    // the steps multiply instead of adding up.
    gesture.setScale(1);
    // The factor is exactly 1 when a step changes nothing, for example pinching in at scale 1,
    // where the lower bound gives 1 / 1; the picture is then centred in the view.
    if (factor == 1) {
        const auto bounds = view()->bounds();
        playerView_->setCenter({bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2});
    }
}

void WatchVC::handlePanGesture(ui::PanGestureRecognizer& gesture) {
    if (!isMoving(gesture.state())) return;
    auto target = gesture.view();
    if (!target) return;
    const auto picture = playerView_->frame();
    const auto screen = view()->bounds().size;
    const double left = picture.origin.x;
    const double top = picture.origin.y;
    // The picture covers the view when its origin is at or above and left of 0 and its far edges
    // reach the view's far edges; only then does the drag move it.
    const bool covers = left <= 0 && top <= 0 && top >= screen.height - picture.size.height &&
                        left >= screen.width - picture.size.width;
    if (covers) {
        const auto translation = gesture.translationIn(target->superview().get());
        const auto center = target->center();
        target->setCenter({center.x + translation.x, center.y + translation.y});
        // Zeroing the translation makes each change event add only the movement since the previous
        // one.
        gesture.setTranslation({0, 0}, playerView_.get());
        return;
    }
    // When an edge is uncovered, the frame is set back: a left edge at 10 moves to -5, and a short
    // right or bottom side grows by 20.
    auto frame = picture;
    if (left > 0) frame.origin.x = kPanSetBack;
    if (top > 0) frame.origin.y = kPanSetBack;
    if (left < screen.width - picture.size.width) frame.size.width += kPanGrow;
    if (top < screen.height - picture.size.height) frame.size.height += kPanGrow;
    playerView_->setFrame(frame);
    // Ending the gesture stops this drag after the correction, so it cannot keep pulling the
    // picture out.
    gesture.fire(ui::GestureState::ended);
}

// ---- orientation ----

std::vector<std::shared_ptr<ui::Button>> WatchVC::rotatingButtons() const {
    return {screenShotButton_, brightButton_,  disableAudioButton_, torchModeButton_,
            enableNightModeButton_, cameraModeButton_, motionButton_, startRecordingButton_};
}

void WatchVC::orientationChanged(const base::Notification&) {
    // The angle is read once, before the animation; buttons that are null in the list are skipped
    // inside it.
    const double angle = buttonAngle(ui::Device::current().orientation());
    ui::animate(kRotationAnimation, [buttons = rotatingButtons(), angle] {
        for (const auto& button : buttons) {
            if (button) button->setTransform(ui::AffineTransform::rotation(angle));
        }
    });
}

// ---- background and return ----

void WatchVC::handleEnteredBackground() {
    QZDiagnostics::journal("mon_bg_stop");
    qzCancelStallRecovery();
    qzTalkTeardown();
    // The flag is set before the transport stops; handleResignActive restarts playback only when
    // this flag is set.
    playerStoppedByBackground_ = true;
    qzStopVideoTransport();
}

void WatchVC::handleResignActive() {
    qzEnsurePlaybackAudioSession();
    // Nothing restarts while picture-in-picture runs or when the background did not stop the
    // player; the flag is cleared even when the start is deferred below.
    if (qzPipRuns() || !playerStoppedByBackground_) return;
    playerStoppedByBackground_ = false;
    // Under a covering screen the picture starts when this screen shows again.
    if (!qzMayStartPlayback()) return;
    QZDiagnostics::journal("mon_fg_start");
    qzStartVideoTransport();
    qzEnsureScreenState();
}

void WatchVC::handleNetworkChange(const base::Notification&) {
    // Without a reachability object nothing is logged.
    if (!reachability_) return;
    base::Log::log(net::Reachability::describe(reachability_->currentReachabilityStatus()));
}

// ---- settings screens ----

void WatchVC::motionSettings() { performGatedSegue(MonitorSegue::kMotionSettings); }

void WatchVC::audioMotionSettings() { performGatedSegue(MonitorSegue::kAudioMotionSettings); }

void WatchVC::brightnessSettings() { performGatedSegue(MonitorSegue::kBrightnessSettings); }

void WatchVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    const auto& identifier = segue.identifier();
    // The send-sound preparation runs for every segue, before the identifier checks.
    prepareSendSoundSegue(segue);
    if (identifier == MonitorSegue::kMotionSettings || identifier == MonitorSegue::kAudioMotionSettings) {
        // A destination of another type is left unprepared.
        if (auto settings = std::dynamic_pointer_cast<MotionSettings>(segue.destination())) {
            settings->setTranslationCode(codeValue_);
            settings->setWhat(identifier == MonitorSegue::kMotionSettings ? "motion" : "audio");
            // Nonzero camera values count as on.
            settings->setAudioMotion(camera_->soundDetection() != 0);
            settings->setVideoMotion(camera_->motionDetection() != 0);
            settings->setAutoVideoOnServer(camera_->autoVideoRecordingOnServer() != 0);
            settings->setAutoAudioOnServer(camera_->autoAudioRecordingOnServer() != 0);
        }
    } else if (identifier == MonitorSegue::kBrightnessSettings) {
        if (auto settings = std::dynamic_pointer_cast<BrightnessSettings>(segue.destination())) {
            settings->setTranslationCode(codeValue_);
            settings->setSliderValue(static_cast<float>(camera_->brightnessLevel()));
        }
    }
}

void WatchVC::sendSound() { performSegue(MonitorSegue::kSendSound); }

void WatchVC::performGatedSegue(const std::string& identifier) {
    // The gate may answer on a background thread.
    AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(
        strongSelf(this), [segue = weakly([identifier](WatchVC& self) { self.performSegue(identifier); })](bool presented) {
            // The segue is posted to the main run loop only when the gate presented nothing; if it
            // did present, no segue follows from this call.
            if (!presented) base::RunLoop::main().post(segue);
        });
}
