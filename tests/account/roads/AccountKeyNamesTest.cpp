// The account screens' stored keys, endpoints, notification names, storyboard identifiers and
// segues against their literal texts: the storyboard, the service and the other screens know
// them only by these spellings.
#include <gtest/gtest.h>

#include <string>

#include "account/AdController.h"
#include "account/AdPopupCounter.h"
#include "account/CodeVC.h"
#include "account/HomeVC.h"
#include "account/LanguagesVC.h"
#include "account/Login.h"
#include "account/MainVC.h"
#include "account/Menu.h"

namespace {

TEST(AccountKeyNamesTest, AccountNamesHaveTheirTexts) {
    // Several constants on different screens share one text. Examples are the skip key on Login
    // and HomeVC, the ad counter on MainVC and AdPopupCounter, the language notification on
    // LanguagesVC and MainVC, and the AdController identifier on two classes. Pinning each one to
    // its literal keeps every pair in step. Menu's event log segue is eventLog, while HomeVC and
    // MainVC use openEventLog.
    const std::pair<std::string, const char*> names[] = {
        // User defaults
        {Login::kNoSkipButtonKey, "isNoNeedToShowSkipButtonInLogin"},
        {HomeVC::kLoginShownKey, "isNoNeedToShowSkipButtonInLogin"},
        {CodeVC::kLastUsedCodeKey, "lastUsedCode"},
        {MainVC::kAdCounterKey, "toShowAd"},
        {AdPopupCounter::kKey, "toShowAd"},
        {MainVC::kPairMuteMigratedKey, "qzPairMuteMigrated"},
        {MainVC::kPushTagCodeKey, "qz_push_tag_code"},
        {MainVC::kPushTagName, "translationID"},
        // Service endpoints
        {CodeVC::kLinkEndpoint, "add_translation.php"},
        {MainVC::kCameraListEndpoint, "get_translations.php"},
        {MainVC::kRenameEndpoint, "set_translation_name.php"},
        {MainVC::kDeleteEndpoint, "delete_translation.php"},
        // Notifications
        {Login::kGoToMenuNotification, "goToMenu"},
        {Login::kDidDismissNotification, "LoginDidDismissNotification"},
        {LanguagesVC::kUpdateLanguageNotification, "UpdateLanguage"},
        {MainVC::kUpdateLanguageNotification, "UpdateLanguage"},
        // Storyboard identifiers
        {CodeVC::kStoryboardIdentifier, "QZEnterTranslanionIdViewController"},
        {AdController::kStoryboardIdentifier, "AdController"},
        {AdPopupCounter::kAdScreenIdentifier, "AdController"},
        {HomeVC::kTutorialIdentifier, "VideoInstructionViewController"},
        {HomeVC::kAllowSettingsIdentifier, "AllowSettingsController"},
        {LanguagesVC::kPopoverIdentifier, "QZChooseLanguageViewController"},
        {Menu::kOnboardingIdentifier, "Onboarding"},
        // Segues
        {CodeVC::kWatchSegue, "watchTranslation"},
        {HomeVC::kStartRecSegue, "startRec"},
        {HomeVC::kEventLogSegue, "openEventLog"},
        {HomeVC::kFirstLoginSegue, "showFirstStartLogin"},
        {MainVC::kOpenSegue, "OpenTranslation"},
        {MainVC::kStartRecSegue, "startRec"},
        {MainVC::kStartCodeEnterSegue, "StartCodeEnter"},
        {MainVC::kEventLogSegue, "openEventLog"},
        {Menu::kEventLogSegue, "eventLog"},
        {Menu::kChangeLanguageSegue, "changeLanguage"},
        {Menu::kMyVideosSegue, "myVideos"},
        {Menu::kLoginSegue, "loginSegue"},
    };
    // The constant is a std::string, so EXPECT_EQ compares its characters with the literal and not
    // pointers. Each pair is checked separately, so one mismatch does not stop the rest.
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

}  // namespace
