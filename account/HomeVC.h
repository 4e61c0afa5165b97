#pragma once
// The first screen of the application and the root of its navigation stack: the person chooses
// the phone's role here (camera or monitor). Every road back to the start ends on this screen, so
// it also picks up pending work: the tutorial video on the first start, the push-permission
// reminder and the one-time sign-in on later starts, the ad pop-up counter, a camera whose push
// the person opened (retried until the screen is settled), and a code a connect link left waiting.
// Main thread.
#include <memory>
#include <string>

#include "core/RoleScreens.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui
class QZUserSettingsManager;

class HomeVC : public ui::ViewController, public HomeRoads {
public:
    static constexpr const char* kStoryboardIdentifier = "HomeVC";
    static constexpr const char* kStartRecSegue = "startRec";
    static constexpr const char* kEventLogSegue = "openEventLog";
    static constexpr const char* kFirstLoginSegue = "showFirstStartLogin";
    static constexpr const char* kTutorialIdentifier = "VideoInstructionViewController";
    static constexpr const char* kAllowSettingsIdentifier = "AllowSettingsController";
    static constexpr const char* kCodeEntryIdentifier = "QZEnterTranslanionIdViewController";
    static constexpr const char* kLoginShownKey = "isNoNeedToShowSkipButtonInLogin";
    static constexpr const char* kLoginDidDismissNotification = "LoginDidDismissNotification";
    static constexpr const char* kUpdateLanguageNotification = "UpdateLanguage";
    static constexpr double kPushRetryInterval = 0.35;
    static constexpr int kLastPushAttempt = 60;
    static constexpr int kReviewEvery = 50;

    HomeVC();
    ~HomeVC() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    void updateUI();
    void setLocalizedStrings();
    // The camera road: primer, camera permission, microphone permission, camera screen.
    void goToStream() override;
    void goToStreamCore();
    void requestAudio();
    void openMonitoring() override;
    // The menu's bar button: presents the menu's navigation stack.
    void showMenu();
    void recordingPush();
    void qzOpenPushMonitorAttempt(int attempt);
    void startRecording();
    void openEventLog();
    void qzHandlePendingConnect();
    void pushEnterTranslationCodeViewController();
    void openLogin();
    void loginDidDismissNotification();

    // Whether the review prompt is asked for on a launch with this counter.
    static bool isReviewLaunch(int64_t runsToShowReview);

    QZUserSettingsManager& userSettings() const;

    // ---- the controls that cover each card, and the menu's; read by the command table and tests ----
    const std::shared_ptr<ui::Button>& streamButton() const { return streamButton_; }
    const std::shared_ptr<ui::Button>& watchButton() const { return watchButton_; }
    const std::shared_ptr<ui::Button>& menuButton() const { return menuButton_; }

private:
    std::shared_ptr<ui::Label> streamLabel_;
    std::shared_ptr<ui::Label> watchLabel_;
    std::shared_ptr<ui::Label> firstLabel_;
    std::shared_ptr<ui::Label> secondLabel_;
    std::shared_ptr<ui::Label> subtitleLabel_;
    std::shared_ptr<ui::View> firstView_;
    std::shared_ptr<ui::View> secondView_;
    std::shared_ptr<ui::Button> streamButton_;
    std::shared_ptr<ui::Button> watchButton_;
    std::shared_ptr<ui::Button> menuButton_;

    void styleRoleCards();
    void layOutRoleCards();
    void askForReview();
    void decideFirstStart();
    void showAllowSettings();
    bool isSettled() const;
    bool isTopScreen() const;
};
