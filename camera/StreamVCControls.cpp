// StreamVC: the camera phone's own controls (microphone, lock with slide-to-unlock, HD and
// quality level, camera switch), the torch that the state record asks for, the buttons' rotation
// with the device and the welcome hint under the top bar.
#include <algorithm>
#include <numbers>
#include <string>

#include <nlohmann/json.hpp>

#include "camera/CameraKeys.h"
#include "camera/StreamVC.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/Fonts.h"
#include "core/QZLocalizationSystem.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/CaptureDevice.h"
#include "platform/net/QueryBuilder.h"
#include "platform/system/ThermalState.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Path.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"

namespace {

// Each round button is a 48-point square that makeRoundButton turns into a circle by setting the
// corner radius to half this size and clipping.
constexpr double kRoundButtonSize = 48;
constexpr double kRoundButtonY = 10;
constexpr double kCameraButtonX = 20;
constexpr double kHdButtonOffset = 58;
constexpr double kLockButtonOffset = 60;
// The mic button's x is counted from the view's right edge, and the lock button sits
// kLockButtonOffset to its left. For a 390-point-wide view that puts the mic at 322 and the lock
// at 262, while the camera and HD buttons sit at 20 and 78.
constexpr double kMicButtonFromRight = 68;

// Indexed by the WHIP quality level 0 to 2. Level 2 is the only one drawn untoggled, and it is the
// only one sent to the server with enabled 0.
const char* const kQualityTitles[] = {"FHD", "HD", "SD"};

// The welcome hint's bubble (points).
constexpr double kHintGapBelowTopBar = 4;
constexpr double kHintSideMargin = 16;
constexpr double kHintWrapInset = 64;
// The text's top inset includes the 8-point arrow, so the text starts 10 points below the bubble's
// body, matching kHintTextBottom.
constexpr double kHintTextTop = 18;
constexpr double kHintTextBottom = 10;
constexpr double kHintTextSide = 14;
constexpr double kHintArrowHeight = 8;
constexpr double kHintArrowHalfWidth = 7;
constexpr double kHintCornerRadius = 12;
constexpr double kHintFadeIn = 0.25;
constexpr double kHintFadeOut = 0.3;

// The stored flag records muting, so the microphone counts as on exactly when that flag reads
// false.
bool microphoneOn() { return !base::UserDefaults::standard().boolForKey(DefaultsKey::kIsStreamMuted); }

// Returns null when no image has that name. Otherwise the image renders as a template, so the tint
// that applyToggleState sets decides its colour.
std::shared_ptr<ui::Image> templateImage(const std::string& name) {
    auto image = ui::Image::named(name);
    return image ? image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate) : nullptr;
}

// The device object of the session's current camera.
std::shared_ptr<media::CaptureDevice> deviceFor(const media::CaptureDeviceInfo& info) {
    // An empty id means there is no current camera, so the lookup returns null without scanning.
    if (info.uniqueId.empty()) return nullptr;
    // Only built-in wide-angle cameras are searched. Any other device yields null, which
    // qzApplyTorchNow treats as having no torch.
    for (const auto& device : media::CaptureDevice::builtInWideAngleCameras()) {
        if (device->uniqueId() == info.uniqueId) return device;
    }
    return nullptr;
}

// A rounded rectangle whose top edge lies below the bubble's top, with an arrow up from its middle.
ui::Path speechBubble(ui::Size size) {
    // The bubble's body starts at y = arrow height, and the arrow's tip touches y = 0. For a 200
    // by 60 bubble the arrow's base runs from x 93 to 107 at y 8, its tip is at (100, 0), and each
    // corner is a 12-point arc.
    double centre = size.width / 2;
    double top = kHintArrowHeight;
    double r = kHintCornerRadius;
    double pi = std::numbers::pi;
    ui::Path path;
    path.moveTo({r, top})
        .lineTo({centre - kHintArrowHalfWidth, top})
        .lineTo({centre, 0})
        .lineTo({centre + kHintArrowHalfWidth, top})
        .lineTo({size.width - r, top})
        .addArc({size.width - r, top + r}, r, -pi / 2, 0)
        .lineTo({size.width, size.height - r})
        .addArc({size.width - r, size.height - r}, r, 0, pi / 2)
        .lineTo({r, size.height})
        .addArc({r, size.height - r}, r, pi / 2, pi)
        .lineTo({0, top + r})
        .addArc({r, top + r}, r, pi, 3 * pi / 2)
        .close();
    return path;
}

}  // namespace

// ---- Buttons ----

void StreamVC::applyToggleState(bool on, ui::Button& button) {
    // On means a nearly opaque white fill with a black icon and title. Off means a clear fill with
    // a white icon and title.
    auto foreground = on ? ui::Color::black() : ui::Color::white();
    button.setBackgroundColor(on ? ui::Color::white(1, 0.9) : ui::Color::clear());
    button.setTintColor(foreground);
    button.setTitleColor(foreground);
}

// The action is wired for touchUpInside and the button is added to bottomView_, so bottomView_
// must exist first. The caller keeps the returned pointer.
std::shared_ptr<ui::Button> StreamVC::makeRoundButton(double x, void (StreamVC::*action)()) {
    auto button = std::make_shared<ui::Button>(ui::Rect{x, kRoundButtonY, kRoundButtonSize, kRoundButtonSize});
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(ui::Color::white(1, 0.1));
    button->layer().setCornerRadius(kRoundButtonSize / 2);
    button->setClipsToBounds(true);
    onAction(*button, ui::ControlEvent::touchUpInside, action);
    bottomView_->addSubview(button);
    return button;
}

void StreamVC::buildRoundButtons() {
    cameraModeButton_ = makeRoundButton(kCameraButtonX, &StreamVC::changeCameraMethod);
    cameraModeButton_->setImage(templateImage("change_camera"));
    applyToggleState(false, *cameraModeButton_);

    hdButton_ = makeRoundButton(kCameraButtonX + kHdButtonOffset, &StreamVC::qzHdButtonTapped);
    hdButton_->titleLabel()->setFont(ui::Font::boldSystem(16));
    // This has to come after hdButton_ is assigned, because applyHDButtonState returns early while
    // the button is null. In WHIP mode it shows the quality title instead.
    applyHDButtonState(hdEnabled_);

    // The mic's x comes from the view's width at the moment the buttons are built.
    double micX = view()->bounds().size.width - kMicButtonFromRight;
    lockButton_ = makeRoundButton(micX - kLockButtonOffset, &StreamVC::lockScreen);
    lockButton_->setImage(templateImage("lock_icon"));
    applyToggleState(false, *lockButton_);

    disableAudioButton_ = makeRoundButton(micX, &StreamVC::disablemic);
    disableAudioButton_->setImage(templateImage(microphoneOn() ? "mic_on" : "mic_off"));
    applyToggleState(microphoneOn(), *disableAudioButton_);
}

void StreamVC::viewDidLayoutSubviews() {
    // The drag container's delegate and styling are applied again on every layout pass. Then the
    // header QR button is repositioned against the top bar's current bounds.
    if (dragContainerView_) {
        dragContainerView_->setDelegate(weakSelf(this));
        dragContainerView_->shouldBeRounded(true);
        dragContainerView_->createShadowOnDragViewWithOpacity(0.7f, {0, 1});
        dragContainerView_->createBorderWithColor(ui::Color::black(), 1);
        dragContainerView_->setCenterLabelOnDragViewVisible(false);
    }
    qzLayoutHeaderQR();
}

// ---- Microphone ----

void StreamVC::disablemic() {
    // Writing the current on state as the muted flag toggles it: a microphone that is on gets
    // stored as muted. The value is then read back to redraw the button, and the WHIP settings are
    // sent afterwards so they carry the new state.
    base::UserDefaults::standard().setBool(microphoneOn(), DefaultsKey::kIsStreamMuted);
    base::UserDefaults::standard().synchronize();
    bool on = microphoneOn();
    disableAudioButton_->setImage(templateImage(on ? "mic_on" : "mic_off"));
    applyToggleState(on, *disableAudioButton_);
    tellWhipSettings();
}

// ---- Lock ----

void StreamVC::lockScreen() {
    // The lock view covers its siblings at once, before the server replies. The reply only
    // triggers a push-info refresh, and the strong capture keeps the screen alive until then.
    lockView_->setHidden(false);
    view()->bringSubviewToFront(lockView_);
    sendServiceRequest("send_locked.php", net::QueryBuilder().add("code", storedCode()).add("is_locked", 1),
                       [self = strongSelf(this)](const std::string&) { self->sendPushInfoToServer(); });
}

// This is the unlock counterpart of lockScreen. It hides the lock view and reports is_locked 0.
void StreamVC::dragViewWasPulledToTheBottom() {
    lockView_->setHidden(true);
    sendServiceRequest("send_locked.php", net::QueryBuilder().add("code", storedCode()).add("is_locked", 0),
                       [self = strongSelf(this)](const std::string&) { self->sendPushInfoToServer(); });
}

// ---- HD and quality level ----

void StreamVC::qzHdButtonTapped() {
    // In WHIP mode the button steps through the quality levels. Otherwise it asks the server to
    // toggle HD.
    if (qzWhipVideo()) {
        qzCycleWhipQualityLevel();
    } else {
        enableHDVideo();
    }
}

void StreamVC::enableHDVideo() {
    // HD itself changes only when the record comes back.
    bool askOn = !hdEnabled_;
    // The button shows the requested state straight away; asking for on shows the title "SD" in
    // the toggled look.
    applyHDButtonState(askOn);
    sendServiceRequest("send_hd.php", net::QueryBuilder().add("code", storedCode()).add("enabled", askOn ? 1 : 0),
                       [self = strongSelf(this)](const std::string&) { self->sendPushInfoToServer(); });
}

void StreamVC::qzCycleWhipQualityLevel() {
    // Adding 2 modulo 3 steps down one level with wrap-around: 0 becomes 2, 2 becomes 1, and 1
    // becomes 0. In titles that is FHD, then SD, then HD, then FHD again.
    qzWhipQualityLevel_ = (qzWhipQualityLevel_ + 2) % 3;
    qzWhipLevelTouchedAt_ = base::Clock::wallTime();
    base::UserDefaults::standard().setInteger(qzWhipQualityLevel_, CameraKey::kWhipQualityLevel);
    qzApplyQualityLevelButton();
    tellWhipSettings();
    // The button is disabled and a delayed step re-enables it after kHdButtonBlock, which spaces
    // out repeated taps.
    hdButton_->setEnabled(false);
    afterDelayThisVisit(kHdButtonBlock, [](StreamVC& self) { self.hdButton_->setEnabled(true); }, true);

    auto code = storedCode();
    // Without a stored code, the level is still saved locally and sent to WHIP, but nothing is
    // reported and no server request is made.
    if (code.empty()) return;
    int enabled = qzWhipQualityLevel_ == 2 ? 0 : 1;
    QZDiagnostics::report("cam_quality_level",
                          nlohmann::json{{"level", qzWhipQualityLevel_}, {"enabled", enabled}}.dump());
    // Unlike enableHDVideo's request, this one has no completion, so no push-info refresh follows
    // it.
    sendServiceRequest("send_hd.php",
                       net::QueryBuilder().add("code", code).add("enabled", enabled).add("level", qzWhipQualityLevel_));
}

void StreamVC::applyHDButtonState(bool on) {
    if (!hdButton_) return;
    // In WHIP mode the on argument is ignored and the button shows the current level.
    if (qzWhipVideo()) {
        qzApplyQualityLevelButton();
        return;
    }
    hdButton_->setTitle(on ? "SD" : "HD");
    applyToggleState(on, *hdButton_);
}

void StreamVC::qzApplyQualityLevelButton() {
    if (!hdButton_) return;
    // Clamping keeps an out-of-range stored level inside the title table; a stored 5, for example,
    // shows "SD".
    auto level = std::clamp(qzWhipQualityLevel_, 0, 2);
    hdButton_->setTitle(kQualityTitles[level]);
    applyToggleState(level < 2, *hdButton_);
}

// ---- Camera switch ----

void StreamVC::changeCameraMethod() {
    auto live = session();
    if (!live) return;
    // Any position other than back, including an unspecified one, makes the target the back
    // camera. The server is told enabled 1 only when switching to the front.
    bool toFront = live->captureDevicePosition() == media::CaptureDevicePosition::back;
    auto target = toFront ? media::CaptureDevicePosition::front : media::CaptureDevicePosition::back;
    sendServiceRequest("send_camera.php", net::QueryBuilder().add("code", storedCode()).add("enabled", toFront ? 1 : 0),
                       [self = strongSelf(this), target](const std::string&) {
                           self->sendPushInfoToServer();
                           // The camera switches only after the server replies. The session is
                           // fetched again here because it may have gone away by then.
                           if (auto session = self->session()) session->setCaptureDevicePosition(target);
                       });
}

// ---- Torch ----

void StreamVC::setTorchEnabled(bool enabled) {
    // The wanted state is kept even when it can't be applied yet, so later calls such as the
    // switch-settled handler can apply it.
    qzTorchDesired_ = enabled;
    qzApplyTorchNow();
}

// After a camera switch settles, the new device may differ, so the kept torch wish is applied
// again.
void StreamVC::qzOnCaptureSwitchSettled(const base::Notification&) { qzApplyTorchNow(); }

void StreamVC::qzApplyTorchNow() {
    // With no running session nothing happens, but the wish stays stored.
    if (!session_ || !session_->running()) return;
    if (session_->switchInFlight()) {
        // The switch-settled notice applies it.
        QZDiagnostics::journal("cam_torch_deferred");
        return;
    }
    auto device = deviceFor(session_->currentVideoDevice());
    if (!device || !device->hasTorch()) {
        // A missing torch is journalled only when the torch was wanted; turning it off on such a
        // device passes silently.
        if (qzTorchDesired_) QZDiagnostics::journal("cam_torch_no_hw");
        return;
    }
    // The device is already in the wanted state, so the configuration lock is skipped.
    if ((device->torchMode() == media::CaptureTorchMode::on) == qzTorchDesired_) return;
    std::string error;
    if (!device->lockForConfiguration(&error)) {
        QZDiagnostics::journal("cam_torch_lock_fail");
        base::Log::log("Error = " + error);
        return;
    }
    if (qzTorchDesired_) {
        int code = 0;
        // The torch is tried at full level first. On failure, the error code and thermal state are
        // reported and plain on mode is set instead; "cam_torch_on" is journalled either way.
        if (!device->setTorchModeOnWithLevel(1.0f, &code)) {
            QZDiagnostics::report(
                "torch_failed",
                nlohmann::json{{"code", code}, {"thermal", static_cast<int>(sys::ThermalState::current())}}.dump());
            device->setTorchMode(media::CaptureTorchMode::on);
        }
        QZDiagnostics::journal("cam_torch_on");
    } else {
        device->setTorchMode(media::CaptureTorchMode::off);
        QZDiagnostics::journal("cam_torch_off");
    }
    // Both branches reach this point after a successful lock, so the device is unlocked on every
    // path that locked it.
    device->unlockForConfiguration();
}

// ---- Rotation ----

void StreamVC::orientationChanged(const base::Notification&) {
    double angle = 0;
    // Face-up, face-down and unknown orientations fall to the default case and keep an angle of 0,
    // which means the identity transform.
    switch (ui::Device::current().orientation()) {
    case ui::DeviceOrientation::landscapeLeft:
        angle = std::numbers::pi / 2;
        break;
    case ui::DeviceOrientation::landscapeRight:
        angle = -std::numbers::pi / 2;
        break;
    case ui::DeviceOrientation::portraitUpsideDown:
        angle = std::numbers::pi;
        break;
    default:
        break;
    }
    auto transform = angle == 0 ? ui::AffineTransform::identity() : ui::AffineTransform::rotation(angle);
    // The list may hold null buttons, for example before buildRoundButtons has run, and those are
    // skipped.
    auto buttons = {cameraModeButton_, disableAudioButton_, lockButton_, hdButton_};
    ui::animate(kButtonRotationDuration, [&] {
        for (const auto& button : buttons) {
            if (button) button->setTransform(transform);
        }
    });
}

// ---- Welcome hint ----

void StreamVC::showWelcomeHintBelowTopBar() {
    auto label = std::make_shared<ui::Label>();
    label->setText(QZLocalizationSystem::sharedInstance().localizedStringForKey("streaming.welcome_alert", ""));
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::center);
    label->setTextColor(ui::Color::black());
    label->setFont(qz_semibold_font(13));
    double viewWidth = view()->bounds().size.width;
    // The text wraps at the main screen's width minus 64 points, with an effectively unbounded
    // height.
    auto textSize = label->sizeThatFits({ui::Screen::main().bounds().size.width - kHintWrapInset, 10000});

    // The bubble's width is the text width plus the side insets, capped at the view width minus
    // both margins. Text measuring 300 by 34 gives a 328 by 62 bubble.
    ui::Size size{std::min(textSize.width + 2 * kHintTextSide, viewWidth - 2 * kHintSideMargin),
                  textSize.height + kHintTextTop + kHintTextBottom};
    // The bubble's top sits 4 points below the top bar's bottom edge.
    double top = topView_->frame().origin.y + topView_->frame().size.height + kHintGapBelowTopBar;
    auto bubble = std::make_shared<ui::View>(ui::Rect{(viewWidth - size.width) / 2, top, size.width, size.height});
    // The bubble takes no touches, so controls beneath it keep working.
    bubble->setUserInteractionEnabled(false);
    // The phone blurs what lies behind; the renderer paints the material's light tint.
    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setFrame({0, 0, size.width, size.height});
    shape->setPath(speechBubble(size));
    shape->setFillColor(ui::Color::white(1, 0.92));
    // Inserting the shape at index 0 keeps it beneath the label.
    bubble->layer().insertSublayer(shape, 0);
    label->setFrame({kHintTextSide, kHintTextTop, size.width - 2 * kHintTextSide, textSize.height});
    bubble->addSubview(label);
    view()->addSubview(bubble);

    // The bubble starts fully transparent so it can fade in.
    bubble->setAlpha(0);
    ui::animate(kHintFadeIn, [bubble] { bubble->setAlpha(1); });
    // Held by hand: the bubble is a view of the screen's, not an owner of these steps.
    base::RunLoop::main().postAfter(kWelcomeHintShowFor, [weakBubble = std::weak_ptr<ui::View>(bubble)] {
        // If the bubble has already been released, the fade-out is skipped.
        auto hint = weakBubble.lock();
        if (!hint) return;
        ui::animate(kHintFadeOut, [hint] { hint->setAlpha(0); },
                    [weakBubble](bool) {
                        // The bubble is removed only after the fade-out finishes, and only if it
                        // still exists.
                        if (auto gone = weakBubble.lock()) gone->removeFromSuperview();
                    });
    });
}
