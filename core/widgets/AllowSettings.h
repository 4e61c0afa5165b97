#pragma once
// The push-notification pre-prompt and the allow-in-Settings screen, one storyboard screen
// ("AllowSettingsController") in three variants: the pre-prompt explains detection alerts before
// the system's permission request; the push variant of allow-in-Settings is shown once the person
// has refused notifications and opens the application's Settings page; the camera and microphone
// variant (neither flag) is the same for the camera role's permissions.
//
// The class methods decide when a push screen appears and keep the reminders rare: the gated ones
// act only on the first launch and on every tenth ("pushPromptLaunchSeq" counts the launches that
// asked), and at most one push screen is presented by them per launch. The permission state is
// read asynchronously (its answer arrives on a background thread); screens are presented on the
// main thread. Each callback keeps the thread its callers rely on, as the methods below say.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
class Storyboard;
}  // namespace ui

class AllowSettings : public ui::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "AllowSettingsController";
    static constexpr const char* kLaunchSeqKey = "pushPromptLaunchSeq";

    using PresentedCallback = std::function<void(bool presented)>;
    using OutcomeCallback = std::function<void(bool accepted)>;

    // Registers the screen under "AllowSettingsController".
    static void registerScreens(ui::Storyboard& storyboard);

    // The launch gate: counts this launch on the first call and answers the same for the rest of
    // the process; yes on the first counted launch and on every tenth.
    static bool shouldNagThisLaunch();

    // Gated: the pre-prompt when the permission was never asked, the allow-in-Settings screen
    // when it was refused, nothing otherwise.
    static void presentPushPrePromptIfNeededFromViewContoller(const std::shared_ptr<ui::ViewController>& presenter);

    // Not gated: the pre-prompt with `descriptionText` when the permission was never asked.
    // didPresent always arrives later on the main thread: yes once the pre-prompt is on screen,
    // no in every other case. outcome (main thread, only after a presented pre-prompt): whether
    // the person accepted notifications at the system's request; no for "Not now".
    static void presentPrePromptBypassingGateFrom(const std::shared_ptr<ui::ViewController>& presenter,
                                                  const std::string& descriptionText, PresentedCallback didPresent,
                                                  OutcomeCallback outcome);
    // The same with the camera phone's text and no outcome.
    static void presentPushPrePromptBypassingGateFromViewContoller(const std::shared_ptr<ui::ViewController>& presenter,
                                                                   PresentedCallback didPresent);
    // The same with the monitor's text.
    static void presentMonitorPushPrePromptFromViewContoller(const std::shared_ptr<ui::ViewController>& presenter,
                                                             PresentedCallback didPresent, OutcomeCallback outcome);

    // Gated: the allow-in-Settings screen for push when notifications were refused. The
    // completion hears yes (main thread) once the screen is on screen; no when nothing was shown:
    // at once on the caller's thread when the gate or the once-per-launch flag stops it, on the
    // settings query's background thread when notifications were not refused, on the main thread
    // when the presenter is busy. Callers act on no and hop to the main thread themselves.
    static void presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(
        const std::shared_ptr<ui::ViewController>& presenter, PresentedCallback completion);

    // A new launch as far as these methods know: the gate is asked again and the flag is clear.
    static void resetLaunchStateForTesting();
    static bool pushScreenShownThisLaunch();

    // The variant, chosen before the view loads.
    bool isPrePrompt() const { return isPrePrompt_; }
    void setPrePrompt(bool prePrompt) { isPrePrompt_ = prePrompt; }
    bool isAllowSettingsForPushNotifications() const { return allowSettingsForPushNotifications_; }
    void setAllowSettingsForPushNotifications(bool push) { allowSettingsForPushNotifications_ = push; }
    // Replaces the top label's default text (push variants only).
    const std::optional<std::string>& descriptionString() const { return descriptionString_; }
    void setDescriptionString(std::optional<std::string> text) { descriptionString_ = std::move(text); }
    void setPrePromptOutcome(OutcomeCallback outcome) { prePromptOutcome_ = std::move(outcome); }

    const std::shared_ptr<ui::Label>& topLabel() const { return topLabel_; }
    const std::shared_ptr<ui::Label>& bottomLabel() const { return bottomLabel_; }
    std::shared_ptr<ui::ImageView> imageView() const { return imageView_.lock(); }
    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }

    void loadView() override;
    void viewDidLoad() override;

    // The primary button: the system's request (pre-prompt) or the Settings page.
    void openSettings();
    // The secondary button.
    void close();
    // Escape and a click above the sheet leave it as its cancel button does.
    bool dismissAsCancelled() override;

private:
    void showPrePromptTexts();
    void showPushSettingsTexts();
    void showCameraAndMicrophoneTexts();
    void setLabelText(ui::Label& label, const std::string& text);
    void fitLabelsToTexts();
    void applyPushLookAndFeel();
    void applyOwnLook();

    bool isPrePrompt_ = false;
    bool allowSettingsForPushNotifications_ = false;
    std::optional<std::string> descriptionString_;
    OutcomeCallback prePromptOutcome_;

    std::shared_ptr<ui::Label> topLabel_;
    std::shared_ptr<ui::Label> bottomLabel_;
    std::weak_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Button> skipButton_;
    std::shared_ptr<ui::Button> cancelButton_;
};
