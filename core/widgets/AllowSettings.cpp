// When the push screens of AllowSettings appear: the launch gate, the once-per-launch flag and
// the permission checks of each class method. The screen itself is in AllowSettingsController.cpp.
#include "AllowSettings.h"

#include <mutex>

#include "core/QZLocalizationSystem.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/NotificationPermission.h"
#include "platform/ui/Storyboard.h"

namespace {

// The screen to present on, held weakly by hand: these steps belong to no object of their own, and
// the presenter may close while a permission answer is on its way.
using Presenter = std::weak_ptr<ui::ViewController>;
using sys::PushPermission;

// Process-wide, for the life of the process: the gate's answer once asked, and whether one of the
// class methods has presented a push screen. The flag is written on the main thread and read on
// the settings query's thread too.
struct LaunchState {
    std::mutex gateMutex;
    std::optional<bool> gate;
    std::atomic<bool> pushScreenShown{false};
};

LaunchState& launchState() {
    static LaunchState state;
    return state;
}

bool pushScreenShown() { return launchState().pushScreenShown.load(); }

std::shared_ptr<AllowSettings> instantiateScreen() {
    auto screen = std::dynamic_pointer_cast<AllowSettings>(
        ui::Storyboard::main()->instantiateViewController(AllowSettings::kStoryboardIdentifier));
    if (!screen) base::Log::log("AllowSettings: the storyboard has no screen of this kind");
    return screen;
}

bool isBusy(const std::shared_ptr<ui::ViewController>& presenter) {
    return !presenter || presenter->presentedViewController() != nullptr;
}

// On the main thread: the pre-prompt, unless the presenter is busy or a push screen was shown.
// (The presenter is locked by hand: it is the caller's screen, not an owner of these steps.)
void presentPrePrompt(const Presenter& weakPresenter, const std::optional<std::string>& descriptionText,
                      const AllowSettings::PresentedCallback& didPresent, const AllowSettings::OutcomeCallback& outcome) {
    auto presenter = weakPresenter.lock();
    auto screen = isBusy(presenter) || pushScreenShown() ? nullptr : instantiateScreen();
    if (!screen) {
        if (didPresent) didPresent(false);
        return;
    }
    launchState().pushScreenShown = true;
    screen->setPrePrompt(true);
    if (descriptionText) screen->setDescriptionString(*descriptionText);
    if (outcome) screen->setPrePromptOutcome(outcome);
    presenter->present(screen, true, [didPresent] {
        if (didPresent) didPresent(true);
    });
}

// On the main thread, once notifications are known to be refused. (Locked by hand, as above.)
void presentPushSettingsScreen(const Presenter& weakPresenter, const AllowSettings::PresentedCallback& completion) {
    auto presenter = weakPresenter.lock();
    auto screen = isBusy(presenter) || pushScreenShown() ? nullptr : instantiateScreen();
    if (!screen) {
        if (completion) completion(false);
        return;
    }
    launchState().pushScreenShown = true;
    screen->setAllowSettingsForPushNotifications(true);
    screen->setDescriptionString(
        localized("allow.default_push_descr", "In order to use the app push notifications must be allowed."));
    presenter->present(screen, true, [completion] {
        if (completion) completion(true);
    });
}

void presentAllowSettingsIfNeeded(const Presenter& presenter, const AllowSettings::PresentedCallback& completion) {
    if (!AllowSettings::shouldNagThisLaunch() || pushScreenShown()) {
        if (completion) completion(false);
        return;
    }
    sys::NotificationPermission::getStatus([presenter, completion](PushPermission status) mutable {
        if (status != PushPermission::denied) {
            if (completion) completion(false);
            return;
        }
        base::RunLoop::main().post([presenter, completion = std::move(completion)] { presentPushSettingsScreen(presenter, completion); });
    });
}

// The pre-prompt without the launch gate, for a permission that was never asked.
void presentPrePromptBypassingGate(const Presenter& presenter, std::optional<std::string> descriptionText,
                                   AllowSettings::PresentedCallback didPresent, AllowSettings::OutcomeCallback outcome) {
    sys::NotificationPermission::getStatus([presenter, descriptionText = std::move(descriptionText),
                                            didPresent = std::move(didPresent),
                                            outcome = std::move(outcome)](PushPermission status) mutable {
        // The callbacks move to the main thread, so whatever they hold is released there.
        if (status != PushPermission::notDetermined || pushScreenShown()) {
            base::RunLoop::main().post([didPresent = std::move(didPresent), outcome = std::move(outcome)] {
                if (didPresent) didPresent(false);
            });
            return;
        }
        base::RunLoop::main().post([presenter, descriptionText = std::move(descriptionText), didPresent = std::move(didPresent),
                outcome = std::move(outcome)] { presentPrePrompt(presenter, descriptionText, didPresent, outcome); });
    });
}

}  // namespace

bool AllowSettings::shouldNagThisLaunch() {
    auto& state = launchState();
    std::lock_guard lock(state.gateMutex);
    if (!state.gate) {
        auto& defaults = base::UserDefaults::standard();
        const int64_t launchesBefore = defaults.integerForKey(kLaunchSeqKey);
        defaults.setInteger(launchesBefore + 1, kLaunchSeqKey);
        defaults.synchronize();
        state.gate = launchesBefore == 0 || (launchesBefore + 1) % 10 == 0;
    }
    return *state.gate;
}

void AllowSettings::presentPushPrePromptIfNeededFromViewContoller(const std::shared_ptr<ui::ViewController>& presenter) {
    if (!shouldNagThisLaunch()) return;
    sys::NotificationPermission::getStatus([weakPresenter = Presenter(presenter)](PushPermission status) {
        if (status == PushPermission::denied) {
            presentAllowSettingsIfNeeded(weakPresenter, nullptr);
        } else if (status == PushPermission::notDetermined && !pushScreenShown()) {
            base::RunLoop::main().post([weakPresenter] { presentPrePrompt(weakPresenter, std::nullopt, nullptr, nullptr); });
        }
    });
}

void AllowSettings::presentPrePromptBypassingGateFrom(const std::shared_ptr<ui::ViewController>& presenter,
                                                      const std::string& descriptionText, PresentedCallback didPresent,
                                                      OutcomeCallback outcome) {
    presentPrePromptBypassingGate(presenter, descriptionText, std::move(didPresent), std::move(outcome));
}

void AllowSettings::presentPushPrePromptBypassingGateFromViewContoller(
    const std::shared_ptr<ui::ViewController>& presenter, PresentedCallback didPresent) {
    presentPrePromptBypassingGate(
        presenter,
        localized("allow.push_pre_descr_cam", "Turn on notifications so the app can warn you if this phone stops filming."),
        std::move(didPresent), nullptr);
}

void AllowSettings::presentMonitorPushPrePromptFromViewContoller(const std::shared_ptr<ui::ViewController>& presenter,
                                                                 PresentedCallback didPresent, OutcomeCallback outcome) {
    presentPrePromptBypassingGate(presenter,
                                  localized("allow.push_pre_descr_mon",
                                            "Turn on notifications so the app can warn you when the camera goes "
                                            "offline, the picture stops coming, or the app on the camera phone is "
                                            "minimised."),
                                  std::move(didPresent), std::move(outcome));
}

void AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(
    const std::shared_ptr<ui::ViewController>& presenter, PresentedCallback completion) {
    presentAllowSettingsIfNeeded(presenter, completion);
}

void AllowSettings::resetLaunchStateForTesting() {
    auto& state = launchState();
    std::lock_guard lock(state.gateMutex);
    state.gate.reset();
    state.pushScreenShown = false;
}

bool AllowSettings::pushScreenShownThisLaunch() { return pushScreenShown(); }

void AllowSettings::registerScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController(kStoryboardIdentifier, [] { return std::make_shared<AllowSettings>(); });
}
