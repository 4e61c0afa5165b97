// Remote commands from the monitor: night mode, HD or the quality level, front or rear camera,
// torch and the camera phone's screen lock, each a GET that sets one field of the camera's record
// on the service, and the stop-recording request. Every toggle passes the push-permission gate
// first; its state changes only on a successful reply (or with the next record), while the button
// may show the new state at once, and shows it again on success. A failed command redraws its
// button from the unchanged state (no record may come to correct it, and the next press must ask
// for what the person sees), unless the person pressed it again since: that press drew it, and its
// own answer decides.
#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZToast.h"
#include "core/ServiceAddress.h"
#include "core/widgets/AllowSettings.h"
#include "monitor/MonitorKeys.h"
#include "monitor/RemoteCommand.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/ui/Button.h"

namespace {

constexpr int32_t kQualityLevels = 3;
constexpr int32_t kLowestQuality = 2;

}  // namespace

// ---- button actions ----

void WatchVC::disableNightMode() {
    QZDiagnostics::journal("mon_btn_night");
    runPastPushGate([](WatchVC& self) { self.toggleNightMode(); });
}

void WatchVC::enableHD() {
    QZDiagnostics::journal("mon_btn_hd");
    runPastPushGate([](WatchVC& self) {
        if (self.qzUseWebRtc_) {
            self.qzCycleQualityLevel();
        } else {
            self.toggleHD();
        }
    });
}

void WatchVC::changeCamera() {
    QZDiagnostics::journal("mon_btn_camera");
    runPastPushGate([](WatchVC& self) { self.switchCamera(); });
}

void WatchVC::changeTorch() {
    QZDiagnostics::journal("mon_btn_torch");
    if (camera_->frontCameraInUse()) {
        // The front camera has no torch.
        QZDiagnostics::journal("mon_torch_main_only");
        QZToast::show(localized("monitoring.torch_main_only"), view(), kTorchMainOnlyDuration);
        qzApplyTorchAvailability();
        return;
    }
    runPastPushGate([](WatchVC& self) { self.toggleTorch(); });
}

void WatchVC::lock() {
    runPastPushGate([](WatchVC& self) { self.toggleScreenLock(); });
}

void WatchVC::stopRecording() {
    QZHUD::showIn(view());
    const auto finish = [self = strongSelf(this)] {
        QZHUD::hideIn(self->view());
        self->showHUDWithText(localized("monitoring.please_wait"));
    };
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})->postJson(ServiceAddress::api("set_stopRecording.php"),
                          {{"codeValue", codeValue_}, {"stopRecording", "yes"}},
                          [finish](const net::HttpTask&, const net::Reply&) { finish(); },
                          [finish](const net::HttpTask&, const net::HttpError&) { finish(); });
}

// ---- the commands, past the gate ----

void WatchVC::toggleNightMode() {
    const bool on = !camera_->nightModeOn();
    applyToggleState(on, *enableNightModeButton_);
    holdCommandButton(enableNightModeButton_);
    RemoteCommand::send(
        "send_nightMode.php", codeValue_, "enabled", on ? 1 : 0,
        [self = strongSelf(this), on] {
            self->camera_->setNightModeOn(on);
            self->applyToggleState(on, *self->enableNightModeButton_);
            if (on) {
                self->nightModeDidSwitchOn();
            } else {
                self->showHUDWithText(localized("monitoring.night_off"));
            }
        },
        redrawOnFailure(enableNightModeButton_,
                        [](WatchVC& self) { self.applyToggleState(self.camera_->nightModeOn(), *self.enableNightModeButton_); }));
}

void WatchVC::toggleHD() {
    const bool on = !camera_->hdOn();
    applyHDButtonState(on);
    holdCommandButton(hdButton_);
    RemoteCommand::send(
        "send_hd.php", codeValue_, "enabled", on ? 1 : 0,
        [self = strongSelf(this), on] {
            self->camera_->setHdOn(on);
            self->applyHDButtonState(on);
            self->showHUDWithText(localized(on ? "monitoring.hd_on" : "monitoring.hd_off"));
        },
        redrawOnFailure(hdButton_, [](WatchVC& self) { self.applyHDButtonState(self.camera_->hdOn()); }));
}

void WatchVC::qzCycleQualityLevel() {
    // Steps SD -> HD -> FHD -> SD; a stored level out of range starts over within the three.
    const int32_t level = ((camera_->qualityLevel() + kLowestQuality) % kQualityLevels + kQualityLevels) % kQualityLevels;
    const int enabled = level == kLowestQuality ? 0 : 1;
    const uint64_t press = camera_->qualityPresses().press(level, base::Clock::wallTime());
    base::UserDefaults::standard().setInteger(level, MonitorKey::kQualityLevel);
    qzApplyQualityLevelButton();
    holdCommandButton(hdButton_);
    QZDiagnostics::report("mon_quality_level", nlohmann::ordered_json{{"level", level}, {"enabled", enabled}}.dump());
    const auto address = ServiceAddress::api(
        "send_hd.php", net::QueryBuilder().add("code", codeValue_).add("enabled", enabled).add("level", level));
    // Answers may cross: each one changes only what no later step has decided.
    RemoteCommand::sendTo(
        address,
        weakly([enabled, press](WatchVC& self) {
            if (enabled) self.camera_->setHdOn(true);
            if (self.camera_->qualityPresses().accepted(press)) self.showQualityLevel();
        }),
        weakly([press](WatchVC& self) {
            if (self.camera_->qualityPresses().refused(press)) self.showQualityLevel();
        }));
}

void WatchVC::showQualityLevel() {
    base::UserDefaults::standard().setInteger(camera_->qualityLevel(), MonitorKey::kQualityLevel);
    qzApplyQualityLevelButton();
}

void WatchVC::switchCamera() {
    const bool front = !camera_->frontCameraInUse();
    holdCommandButton(cameraModeButton_);
    RemoteCommand::send("send_camera.php", codeValue_, "enabled", front ? 1 : 0, [self = strongSelf(this), front] {
        self->camera_->setFrontCameraInUse(front);
        self->qzApplyTorchAvailability();
        self->showHUDWithText(localized(front ? "monitoring.front_cam" : "monitoring.rear_cam"));
    });
}

void WatchVC::toggleTorch() {
    const bool on = !camera_->torchOn();
    applyToggleState(on, *torchModeButton_);
    holdCommandButton(torchModeButton_);
    RemoteCommand::send(
        "send_torch.php", codeValue_, "enabled", on ? 1 : 0,
        [self = strongSelf(this), on] {
            self->camera_->setTorchOn(on);
            self->applyToggleState(on, *self->torchModeButton_);
            self->showHUDWithText(localized(on ? "monitoring.torch_on" : "monitoring.torch_off"));
        },
        redrawOnFailure(torchModeButton_,
                        [](WatchVC& self) { self.applyToggleState(self.camera_->torchOn(), *self.torchModeButton_); }));
}

// `isLocked` follows the records only; the text goes up before the reply.
void WatchVC::toggleScreenLock() {
    const bool locking = !camera_->screenLocked();
    applyToggleState(locking, *lockButton_);
    showHUDWithText(localized(locking ? "monitoring.lock_on" : "monitoring.lock_off"));
    RemoteCommand::send("send_locked.php", codeValue_, "is_locked", locking ? 1 : 0, std::function<void()>(),
                        redrawOnFailure(lockButton_, [](WatchVC& self) {
                            self.applyToggleState(self.camera_->screenLocked(), *self.lockButton_);
                        }));
}

// ---- night-mode auto-off ----

void WatchVC::nightModeDidSwitchOn() {
    QZToast::show(localized("monitoring.night_hint"), view(), kNightHintDuration);
    if (disableNightModeTimer_ && disableNightModeTimer_->isValid()) disableNightModeTimer_->invalidate();
    disableNightModeTimer_ = scheduleTimer(kNightModeAutoOff, false, &WatchVC::nightModeAutoOffFired);
}

// Switched off by hand or by a record in the meantime: nothing to do. (Leaving the screen
// invalidates the timer.)
void WatchVC::nightModeAutoOffFired() {
    if (!camera_->nightModeOn()) return;
    disableNightMode();
}

// ---- shared steps ----

void WatchVC::runPastPushGate(std::function<void(WatchVC&)> body) {
    // The gate may answer on a background thread.
    AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(
        strongSelf(this), [later = weakly(std::move(body))](bool presented) {
            if (!presented) base::RunLoop::main().post(later);
        });
}

std::function<void()> WatchVC::redrawOnFailure(const std::shared_ptr<ui::Button>& button,
                                               std::function<void(WatchVC&)> redraw) {
    const uint64_t press = commandPresses_.press(button.get());
    return weakly([control = button.get(), press, redraw = std::move(redraw)](WatchVC& self) {
        if (self.commandPresses_.isLatest(control, press)) redraw(self);
    });
}

void WatchVC::holdCommandButton(const std::shared_ptr<ui::Button>& button) {
    button->setEnabled(false);
    base::RunLoop::main().postAfter(kCommandButtonHold,
                                    [self = strongSelf(this), button] { button->setEnabled(true); });
}
