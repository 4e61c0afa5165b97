#pragma once
// The application's menu: the account block (who is signed in, sign-in, sign-out, password change,
// account deletion) over a table of eight rows that lead to the event history, the language
// chooser, help by e-mail, the tutorial, the recordings, the privacy policy, the terms of use and
// the notification permission. It is the root of its own navigation stack; every appearance
// re-reads the account state and redraws the table. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class AlertController;
class Button;
class ImageView;
class Label;
}  // namespace ui
class QZUserSettingsManager;

class Menu : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "Menu";
    // The menu inside the navigation stack it is the root of.
    static constexpr const char* kNavigationIdentifier = "MenuNavigation";
    static constexpr const char* kEventLogSegue = "eventLog";
    static constexpr const char* kChangeLanguageSegue = "changeLanguage";
    static constexpr const char* kMyVideosSegue = "myVideos";
    static constexpr const char* kLoginSegue = "loginSegue";
    static constexpr const char* kChangePasswordSegue = "changePassword";
    static constexpr const char* kOnboardingIdentifier = "Onboarding";
    static constexpr int kConfirmButtonIndex = 1;

    struct Row {
        std::string icon;
        std::string titleKey;
        std::string titleFallback;
        std::function<std::string()> subtitle;  // empty: none
        void (Menu::*action)();
    };

    Menu();

    QZUserSettingsManager& userSettings;

    const std::shared_ptr<ui::TableView>& menuTable() const { return menuTable_; }
    const std::shared_ptr<ui::Button>& loginButton() const { return loginButton_; }
    const std::shared_ptr<ui::View>& accountInfo() const { return accountInfo_; }
    const std::shared_ptr<ui::Label>& userEmailLabel() const { return userEmailLabel_; }
    const std::shared_ptr<ui::ImageView>& passwordDisc() const { return passwordDisc_; }
    const std::shared_ptr<ui::Button>& changePassword() const { return changePassword_; }
    const std::shared_ptr<ui::Button>& changeButton() const { return changeButton_; }
    const std::shared_ptr<ui::Button>& exitButton() const { return exitButton_; }
    const std::shared_ptr<ui::Button>& deletemeButton() const { return deletemeButton_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void checkUserLogin();
    void loginToAccount();
    void logOutButton();
    void deleteMeButtonClick();
    void clickedButtonAtIndex(ui::AlertController& alertView, int buttonIndex);
    void dismissView();

    // Row actions.
    void showEventLog();
    void changeLanguage();
    void help();
    void showTutorial();
    void showRecordings();
    void privacy();
    void terms();
    void openNotificationSettings();

    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRows(ui::TableView&, int section) override;
    std::optional<double> heightForRow(ui::TableView& table, ui::IndexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;

    static const std::vector<Row>& rows();

private:
    std::shared_ptr<ui::TableView> menuTable_;
    std::shared_ptr<ui::Label> mainTitle_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> loginButton_;
    std::shared_ptr<ui::View> accountInfo_;
    std::shared_ptr<ui::Label> accountTitle_;
    std::shared_ptr<ui::Label> userEmailLabel_;
    std::shared_ptr<ui::Label> passwordLabel_;
    std::shared_ptr<ui::ImageView> passwordDisc_;
    std::shared_ptr<ui::Button> changePassword_;
    std::shared_ptr<ui::Button> changeButton_;
    std::shared_ptr<ui::Button> exitButton_;
    std::shared_ptr<ui::Button> deletemeButton_;
    std::shared_ptr<ui::Button> closeButton_;

    void deleteAccount();
};
