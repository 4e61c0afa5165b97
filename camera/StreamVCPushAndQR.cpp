// The camera screen's push registration with the one-time pre-prompt, and the QR code of the
// phone's connect link in the top bar.
#include <cmath>

#include "camera/CameraKeys.h"
#include "camera/StreamVC.h"
#include "core/QZDiagnostics.h"
#include "core/ServerManager.h"
#include "core/widgets/AllowSettings.h"
#include "core/widgets/QZQRKit.h"
#include "core/widgets/QZQRSheet.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/PushService.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

// Where the header QR button goes when the layout has no share icon: x counted from the right
// end of the top bar.
constexpr double kFallbackIconFromRight = 62;
// The fallback reference is a 48-point square at y 53, with its x equal to the top bar's width
// minus 62.
constexpr double kFallbackIconY = 53;
constexpr double kFallbackIconSize = 48;
// The 3-point inset, 38-point image and 3-point inset add up to the 44-point button, so the QR
// image sits centred.
constexpr double kQRButtonSize = 44;
constexpr double kQRImageInset = 3;
constexpr double kQRImageSize = 38;
constexpr double kQRButtonGap = 4;
// This is the smallest gap kept between the code button's right edge and the QR button.
constexpr double kCodeButtonGap = 6;

}  // namespace

// ---- Push registration ----

void StreamVC::setPushTranslation() {
    auto& push = sys::PushService::shared();
    auto playerId = push.subscriptionId();
    // If a subscription id already exists, registration happens at once. Otherwise the first
    // non-empty id from the observer is used.
    if (!playerId.empty()) {
        didSetPushTranslations_ = true;
        ServerManager::sharedManager().setPushTranslationWithPlayerID(playerId, codeString_, {});
        return;
    }
    push.addSubscriptionObserver(this, weakly([](StreamVC& self, const sys::SubscriptionChange& change) {
        // didSetPushTranslations_ ensures a single registration, however many changes arrive.
        if (change.currentId.empty() || self.didSetPushTranslations_) return;
        self.didSetPushTranslations_ = true;
        // The observer is removed before registering, so later id changes don't register again.
        sys::PushService::shared().removeSubscriptionObserver(&self);
        ServerManager::sharedManager().setPushTranslationWithPlayerID(change.currentId, self.codeString_, {});
    }));
}

void StreamVC::deleteTranslations() {
    auto playerId = sys::PushService::shared().subscriptionId();
    // With no subscription id there is nothing to delete, and nothing is journalled.
    if (playerId.empty()) return;
    ServerManager::sharedManager().deletePushTranslationWithPlayerID(playerId, codeString_, {});
    QZDiagnostics::journal("cam_push_translation_del");
}

void StreamVC::qzMaybeArmPushPrimer() {
    // The primer is armed at most once per screen object, and never after it has been shown.
    if (qzPushPrimerArmed_ || base::UserDefaults::standard().boolForKey(CameraKey::kPushPrimerShownOnce)) return;
    qzPushPrimerArmed_ = true;
    afterDelayThisVisit(
        kPushPrimerDelay,
        [](StreamVC& self) {
            auto shown = self.viewIfLoaded() && self.viewIfLoaded()->window();
            // If the screen is not in a window, is covered by another screen, or the app is not
            // active, the primer is skipped. The armed flag stays set, so this screen does not
            // retry.
            if (!shown || self.presentedViewController() ||
                ui::Application::shared().state() != ui::ApplicationState::active) {
                return;
            }
            auto screen = self.strongSelf(&self);
            AllowSettings::presentPushPrePromptBypassingGateFromViewContoller(screen, [](bool presented) {
                // The shown-once flag is saved only when the prompt was actually presented.
                if (!presented) return;
                auto& defaults = base::UserDefaults::standard();
                defaults.setBool(true, CameraKey::kPushPrimerShownOnce);
                defaults.synchronize();
                QZDiagnostics::journal("cam_push_primer");
            });
        },
        true);
}

// ---- QR header ----

void StreamVC::qzInstallQRWatermark() {
    auto code = storedCode();
    if (code.empty()) return;
    // The first top-bar button, other than shareCodeButton_, that is wired to kShareCodeAction
    // becomes the placement reference. It is held weakly.
    for (const auto& subview : topView_->subviews()) {
        auto button = std::dynamic_pointer_cast<ui::Button>(subview);
        if (button && button != shareCodeButton_ && button->hasAction(kShareCodeAction, ui::ControlEvent::touchUpInside)) {
            qzShareIconButton_ = button;
            break;
        }
    }
    auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, kQRButtonSize, kQRButtonSize});
    button->setBackgroundColor(ui::Color::white(1, 0.94));
    button->layer().setCornerRadius(8);
    button->setClipsToBounds(true);
    auto image = std::make_shared<ui::ImageView>(
        ui::Rect{kQRImageInset, kQRImageInset, kQRImageSize, kQRImageSize},
        QZQRKit::qrImageFor(QZQRKit::connectURLForCode(code), kQRImageSize));
    // The image ignores touches so that taps reach the button, which opens the share sheet.
    image->setUserInteractionEnabled(false);
    button->addSubview(image);
    onAction(*button, ui::ControlEvent::touchUpInside, &StreamVC::shareCode);
    qzHeaderQRButton_ = button;
    topView_->addSubview(button);
    // The button is positioned at once; viewDidLayoutSubviews repeats this on later passes.
    qzLayoutHeaderQR();
}

void StreamVC::qzLayoutHeaderQR() {
    if (!qzHeaderQRButton_) return;
    // The fallback rectangle is used when no share icon was found or it no longer exists.
    ui::Rect reference{topView_->bounds().size.width - kFallbackIconFromRight, kFallbackIconY, kFallbackIconSize,
                       kFallbackIconSize};
    if (auto icon = qzShareIconButton_.lock()) reference = icon->frame();
    auto size = qzHeaderQRButton_->frame().size;
    double x = reference.origin.x - kQRButtonGap - size.width;
    // With a 390-point top bar and the fallback rectangle, x is 328 − 4 − 44 = 280 and y is
    // round(53 + 24 − 22) = 55.
    double y = std::round(reference.origin.y + reference.size.height / 2 - size.height / 2);
    qzHeaderQRButton_->setFrame({x, y, size.width, size.height});

    auto codeFrame = shareCodeButton_->frame();
    // If the code button's right edge plus 6 passes the QR button's x, the code button and the
    // timer shift left by that amount. A code frame at x 200 with width 90 against x 280 gives a
    // shift of −16.
    double overlap = codeFrame.origin.x + codeFrame.size.width + kCodeButtonGap - x;
    auto shift = overlap > 0 ? ui::AffineTransform::translation(-overlap, 0) : ui::AffineTransform::identity();
    // The transform is set on every pass, so a shift no longer needed goes back to identity.
    shareCodeButton_->setTransform(shift);
    timerLabel_->setTransform(shift);
}

void StreamVC::qzPresentQRIntro() {
    if (presentedViewController()) return;
    // Held by hand: the sheet asks for a value, which a weak call cannot return.
    QZQRSheet::presentIntroFrom(strongSelf(this), codeString_, [weak = weakSelf(this)]() -> ui::Rect {
        auto self = weak.lock();
        auto button = self ? self->qzHeaderQRButton_ : nullptr;
        if (!button || !button->superview()) return {};
        return button->convertRect(button->bounds(), nullptr);
    });
}

void StreamVC::shareCode() { QZQRSheet::presentFrom(strongSelf(this), codeString_); }
