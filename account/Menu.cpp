/*
 * Builds and runs the app's side menu screen in code. loadView lays out a header, a sign-in button
 * with an account panel placed over it, and a table. viewDidLoad wires the buttons, and
 * viewWillAppear refreshes the texts and the signed-in state on every appearance. The table rows
 * come from a static table that pairs each icon and title with a member action, which didSelectRow
 * calls through a member pointer. Account deletion runs from an alert through clickedButtonAtIndex
 * to deleteAccount, which signs out at once and settles the local data when the service replies.
 */
#include "account/Menu.h"

#include "account/AccountRequests.h"
#include "account/AccountScreenKit.h"
#include "core/QZLocalizationSystem.h"
#include "account/AccountState.h"
#include "account/MenuCell.h"
#include "core/QZHUD.h"
#include "core/QZUserSettingsManager.h"
#include "core/Palette.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/store/Database.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/PushService.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace {

constexpr double kMenuWidth = 390;
using AccountScreenKit::kMargin;
// 390 wide minus a margin on each side.
constexpr double kContentWidth = kMenuWidth - 2 * kMargin;
constexpr double kTableTop = 330;

}  // namespace

// Bound to the shared settings instance, which provides the user identifier and the token for
// deletion.
Menu::Menu() : userSettings(QZUserSettingsManager::sharedInstance()) {}

const std::vector<Menu::Row>& Menu::rows() {
    // Built once. Each row's position sets its index for didSelectRow. The subtitle function runs
    // on each cell draw, so the language row follows the current language. Only the notifications
    // row has a fallback title.
    static const std::vector<Row> table = {
        {"event_icon", "menu.event_log", "", {}, &Menu::showEventLog},
        {"language_icon", "menu.language", "", [] { return localized("common.language"); }, &Menu::changeLanguage},
        {"help_icon", "menu.help", "", {}, &Menu::help},
        {"tutorial_icon", "menu.tutorial", "", {}, &Menu::showTutorial},
        {"menu_recordedVideos", "menu.recorded_videos", "", {}, &Menu::showRecordings},
        {"privacy_icon", "privacy.policy", "", {}, &Menu::privacy},
        {"terms_icon", "terms.of.use", "", {}, &Menu::terms},
        {"bell_icon", "allow.enableButton", "Turn on notifications", {}, &Menu::openNotificationSettings},
    };
    return table;
}

void Menu::loadView() {
    using namespace AccountScreenKit;
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kMenuWidth, 844});
    root->setBackgroundColor(Palette::darkSurface());
    closeButton_ = makeImageButton({8, 48, 60, 32}, "close_icon");
    mainTitle_ = makeLabel({kMargin, 90, kContentWidth, 36}, 24);
    titleLabel_ = makeLabel({kMargin, 134, kContentWidth, 20}, 14);
    loginButton_ = makeButton({kMargin, 170, kContentWidth, 44});

    // Same y as loginButton_ and added to root after it, so it lies on top.
    accountInfo_ = std::make_shared<ui::View>(ui::Rect{kMargin, 170, kContentWidth, 150});
    // Shown over the sign-in button, which it hides while an account is signed in.
    accountInfo_->setBackgroundColor(Palette::darkSurface());
    accountTitle_ = makeLabel({0, 0, kContentWidth, 20}, 14);
    userEmailLabel_ = makeLabel({0, 24, kContentWidth, 24}, 17);
    passwordLabel_ = makeLabel({0, 56, 120, 24}, 14);
    passwordDisc_ = std::make_shared<ui::ImageView>(ui::Rect{124, 56, 80, 24});
    // changePassword_ spans the whole password row and changeButton_ sits at its right. Both open
    // the same segue.
    changePassword_ = makeButton({0, 56, kContentWidth, 24});
    changeButton_ = makeButton({kContentWidth - 140, 56, 140, 24});
    exitButton_ = makeButton({0, 100, kContentWidth / 2, 36});
    deletemeButton_ = makeButton({kContentWidth / 2, 100, kContentWidth / 2, 36});
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             accountTitle_, userEmailLabel_, passwordLabel_, passwordDisc_, changePassword_, changeButton_, exitButton_,
             deletemeButton_}) {
        accountInfo_->addSubview(view);
    }

    // Starts at 844 - 330 - 34 = 480 points high and resizes with the view.
    menuTable_ = std::make_shared<ui::TableView>(ui::Rect{0, kTableTop, kMenuWidth, 844 - kTableTop - 34});
    menuTable_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    menuTable_->setBackgroundColor(ui::Color::clear());
    menuTable_->registerCell(MenuCell::kReuseIdentifier, [] { return std::make_shared<MenuCell>(); });
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             closeButton_, mainTitle_, titleLabel_, loginButton_, accountInfo_, menuTable_}) {
        root->addSubview(view);
    }
    setView(root);
}

void Menu::viewDidLoad() {
    menuTable_->setTableDelegate(strongSelf(this));
    menuTable_->setDataSource(strongSelf(this));
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);

    // The four buttons each get a member action. The two password buttons share one lambda.
    onAction(*loginButton_, ui::ControlEvent::touchUpInside, &Menu::loginToAccount);
    onAction(*exitButton_, ui::ControlEvent::touchUpInside, &Menu::logOutButton);
    onAction(*deletemeButton_, ui::ControlEvent::touchUpInside, &Menu::deleteMeButtonClick);
    onAction(*closeButton_, ui::ControlEvent::touchUpInside, &Menu::dismissView);
    for (const auto& button : {changePassword_, changeButton_}) {
        onAction(*button, ui::ControlEvent::touchUpInside, [](Menu& self) { self.performSegue(kChangePasswordSegue); });
    }
}

// Texts are set on every appearance so a language change shows on return. reloadData redraws the
// row titles and subtitles.
void Menu::viewWillAppear(bool) {
    checkUserLogin();
    mainTitle_->setText(localized("menu.title"));
    loginButton_->setTitle(localized("menu.account_login"));
    accountTitle_->setText(localized("menu.account"));
    exitButton_->setTitle(localized("account.logout"));
    changeButton_->setTitle(localized("account.change_pass"));
    passwordLabel_->setText(localized("account.password"));
    deletemeButton_->setTitle(localized("account.delete"));
    menuTable_->reloadData();
}

void Menu::checkUserLogin() {
    // When signed out, the panel is hidden, which uncovers the sign-in button.
    if (!AccountState::isSignedIn()) {
        accountInfo_->setHidden(true);
        return;
    }
    accountInfo_->setHidden(false);
    // Social accounts hide the password-change button and the password image.
    const bool social = AccountState::isSocialAccount();
    changePassword_->setHidden(social);
    passwordDisc_->setHidden(social);
    userEmailLabel_->setText(AccountState::email());
}

void Menu::loginToAccount() { performSegue(kLoginSegue); }

void Menu::logOutButton() {
    AccountState::signOut();
    // Refreshed right after, so the panel hides at once.
    checkUserLogin();
}

void Menu::deleteMeButtonClick() {
    // Fixed English texts, as the service's deletion notice is.
    auto alert = ui::AlertController::make("Alert", "All data will be delete without the possibility of recovery.  Continue?");
    // Held by hand: the alert holds these calls, so it is not kept alive by them.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    // Makes a handler for each button index. It reaches the alert only while it is still alive.
    auto clicked = [this, weakAlert](int index) {
        return weakly([weakAlert, index](Menu& self) {
            if (auto shownAlert = weakAlert.lock()) self.clickedButtonAtIndex(*shownAlert, index);
        });
    };
    alert->addAction(ui::AlertAction::make("No", ui::AlertActionStyle::cancel, clicked(0)));
    alert->addAction(ui::AlertAction::make("Yes", ui::AlertActionStyle::standard, clicked(kConfirmButtonIndex)));
    present(alert, true);
}

void Menu::clickedButtonAtIndex(ui::AlertController&, int buttonIndex) {
    // Only the confirm index deletes. Any other index does nothing.
    if (buttonIndex == kConfirmButtonIndex) deleteAccount();
}

// The account is signed out at once; the local camera records go only once the service has
// answered, so a deletion that never reached it keeps them. A deletion the service refused leaves
// the account as it was, signed in with its records, and says it was not deleted.
void Menu::deleteAccount() {
    auto screenView = view();
    QZHUD::showIn(screenView);
    // The identifier and token are read before logOutButton signs the account out, at the end of
    // this method.
    const DeleteAccountRequest request{userSettings.getUserIdentifier(), userSettings.makeToken()};
    // Captured before sign-out, so a refused deletion can bring it back.
    const auto account = AccountState::signedInAccount();
    AccountRequests::send(
        request,
        [screenView, account, showSignedIn = weakly(&Menu::checkUserLogin)](const DeleteAccountReply& reply) {
            QZHUD::hideIn(screenView);
            if (reply.refused) {
                if (account) AccountState::restore(*account);
                showSignedIn();
                AccountScreenKit::showText(localized("account.delete_failed"), screenView);
                return;
            }
            base::Queue::main()->async([screenView] {
                auto database = store::Database::defaultDatabase();
                // Every record in the default database is removed in one write, on the main queue.
                database->write([&] { database->removeAll(); });
                AccountScreenKit::showText(localized("alert.done"), screenView);
            });
        },
        [screenView] { QZHUD::hideIn(screenView); });
    logOutButton();
}

void Menu::dismissView() {
    // If the menu sits in a navigation controller, the whole stack is dismissed. Otherwise the
    // menu dismisses itself.
    if (auto navigation = navigationController()) {
        navigation->dismiss(true);
        return;
    }
    dismiss(true);
}

void Menu::showEventLog() { performSegue(kEventLogSegue); }

void Menu::changeLanguage() { performSegue(kChangeLanguageSegue); }

void Menu::help() { ui::Application::shared().openURL(AccountScreenKit::supportMailLink()); }

void Menu::showTutorial() {
    auto tutorial = ui::Storyboard::main()->instantiateViewController(kOnboardingIdentifier);
    // If the storyboard gives no controller, nothing is shown.
    if (tutorial) present(tutorial, true);
}

void Menu::showRecordings() { performSegue(kMyVideosSegue); }

void Menu::privacy() { ui::Application::shared().openURL(AccountScreenKit::webPage("policy.html")); }

void Menu::terms() { ui::Application::shared().openURL(AccountScreenKit::webPage("terms.html")); }

void Menu::openNotificationSettings() {
    sys::NotificationPermission::getStatus([](sys::PushPermission status) {
        // Moved to the main queue. Once the user has already answered, settings open. Only when
        // undecided is the system prompt shown.
        base::Queue::main()->async([status] {
            if (status != sys::PushPermission::notDetermined) {
                sys::SettingsOpener::shared().openApplicationSettings();
                return;
            }
            sys::PushService::shared().promptForPushNotifications([](bool accepted) {
                base::Log::log("User accepted notifications: " + std::to_string(accepted ? 1 : 0));
            });
        });
    });
}

int Menu::numberOfRows(ui::TableView&, int) { return static_cast<int>(rows().size()); }

std::optional<double> Menu::heightForRow(ui::TableView& table, ui::IndexPath) {
    // The table's height is split evenly between the rows: 480 / 8 gives 60 points each.
    return table.bounds().height() / static_cast<double>(rows().size());
}

std::shared_ptr<ui::TableViewCell> Menu::cellForRow(ui::TableView& table, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<MenuCell>(table.dequeueReusableCell(MenuCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<MenuCell>();
    // at() throws when the row is outside the table.
    const Row& row = rows().at(static_cast<size_t>(path.row));
    cell->iconImage()->setImage(ui::Image::named(row.icon));
    cell->titleLabel()->setText(localized(row.titleKey, row.titleFallback));
    cell->subtitleLabel()->setText(row.subtitle ? row.subtitle() : "");
    cell->setNeedsLayout();
    return cell;
}

void Menu::didSelectRow(ui::TableView& table, ui::IndexPath path) {
    table.deselectRow(path, true);
    // Rows outside the table are ignored. Otherwise the row's member action runs on this menu.
    if (path.row < 0 || static_cast<size_t>(path.row) >= rows().size()) return;
    (this->*rows()[static_cast<size_t>(path.row)].action)();
}
