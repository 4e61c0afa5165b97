// The screens a person meets first, in every language the chooser offers: the home screen, the
// camera list, code entry, the menu, the chooser, sign-in, sign-up and the tutorial's pages, reached by
// touches and swipes. Every text shown is drawn whole inside its control, each character with a glyph.
#include <gtest/gtest.h>

#include <map>

#include "account/AccountState.h"
#include "account/ChangePassword.h"
#include "account/CodeVC.h"
#include "account/HKOnboard.h"
#include "account/LanguagesVC.h"
#include "account/Login.h"
#include "account/Menu.h"
#include "account/QZQRScanController.h"
#include "account/PageViewController.h"
#include "account/QZButton.h"
#include "account/Registration.h"
#include "core/QZLocalizationSystem.h"
#include "core/widgets/AllowSettings.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "core/widgets/QZQRSheet.h"
#include "platform/system/CameraPermission.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "recordings/EventLog.h"
#include "recordings/MyVideos.h"
#include "tests/app/AppScreensFixture.h"
#include "tests/support/Press.h"
#include "tests/support/look/ScreenLook.h"
#include "tests/support/Views.h"

namespace {

using screen_look::everyTextIsWhole;
using screen_look::isSeenAndReadable;
using screen_look::isVisible;
using screen_look::tapOn;

// The shown view that carries the text: a label's text, or a field's text or placeholder.
const ui::View* showing(const ui::View& view, const std::string& text) {
    // Hidden views and views with alpha at or below 0.01 end the search for their whole subtree,
    // so text under a hidden parent is never found even if its own view is shown.
    if (view.isHidden() || view.alpha() <= 0.01) return nullptr;
    // A label matches only when its text equals the sought text exactly; a label holding the text
    // plus more words does not count.
    if (auto label = dynamic_cast<const ui::Label*>(&view); label && label->text() == text) return label;
    if (auto field = dynamic_cast<const ui::TextField*>(&view)) {
        // The placeholder counts only while the field is empty, as that is what a person sees; an
        // empty field with placeholder "Эл. почта" matches that text, but once it holds typed text
        // only the typed text matches.
        if (field->text() == text || (field->text().empty() && field->placeholder() == text)) return field;
    }
    // Depth-first in subview order: the first matching view is returned, so a duplicate of the
    // same text deeper or later in the tree is never looked at.
    for (const auto& subview : view.subviews()) {
        if (auto found = showing(*subview, text)) return found;
    }
    return nullptr;
}

// Every shown field's text (or placeholder while empty) fits its width: a field clips, never wraps.
testing::AssertionResult everyFieldTextFits(const ui::View& view) {
    // Hidden or near-transparent subtrees pass without a look, by the same rule as in showing.
    if (view.isHidden() || view.alpha() <= 0.01) return testing::AssertionSuccess();
    if (auto field = dynamic_cast<const ui::TextField*>(&view)) {
        // The width the field's content asks for within its current size; if it exceeds the
        // field's own width the text would be clipped, and the failure names the text and both
        // widths in points.
        const double width = field->sizeThatFits(field->bounds().size).width;
        if (width > field->bounds().width()) {
            return testing::AssertionFailure() << "\"" << (field->text().empty() ? field->placeholder() : field->text())
                                               << "\" needs " << width << " points in a field " << field->bounds().width()
                                               << " wide";
        }
    }
    for (const auto& subview : view.subviews()) {
        // Stops at the first failing field and hands its message up, so a screen with several
        // overflowing fields reports only one per run.
        if (auto fits = everyFieldTextFits(*subview); !fits) return fits;
    }
    return testing::AssertionSuccess();
}

// Each text is on the screen, seen, and drawn whole where it is a label.
void expectShown(const ui::View& window, const std::vector<std::string>& texts) {
    // A missing text is reported and the loop goes on, so one run lists every absent text instead
    // of stopping at the first.
    for (const auto& text : texts) {
        const ui::View* view = showing(window, text);
        if (!view) {
            ADD_FAILURE() << "\"" << text << "\" is not on the screen";
            continue;
        }
        // Labels get the stronger isSeenAndReadable check; fields and any other matching view only
        // need to be visible.
        if (auto label = dynamic_cast<const ui::Label*>(view)) {
            EXPECT_TRUE(isSeenAndReadable(*label)) << text;
        } else {
            EXPECT_TRUE(isVisible(*view)) << text;
        }
    }
}

class LanguagesLookTest : public AppScreensTest {
protected:
    // The base setup runs first, since the http stub and the store helper used below come from it.
    void SetUp() override {
        AppScreensTest::SetUp();
        pastFirstStart();
        // One camera online, one offline for two hours: its plate says so with a hint.
        store("ABCD2345", 1700000000);
        store("OLDR2345", 1700000001);
        // The second camera carries online "0" and last_online_ago "7200" seconds, the value the
        // Russian and Arabic cases expect as a two-hour last-seen line.
        const nlohmann::json cameras = nlohmann::json::array(
            {{{"code", "ABCD2345"}, {"online", "1"}}, {{"code", "OLDR2345"}, {"online", "0"}, {"last_online_ago", "7200"}}});
        // Requests to get_translations.php get this canned body: code 200 and the two cameras as
        // data.
        http->respond("get_translations.php", {.body = nlohmann::json{{"code", 200}, {"data", cameras}}.dump()});
    }
    void TearDown() override {
        // The language lives in a shared singleton, so it is put back to "en" here; without this
        // the last language a test chose would leak into the next test.
        QZLocalizationSystem::sharedInstance().setLanguage("en");
        AppScreensTest::TearDown();
    }

    // The screen in front, drawn and judged; its picture kept as "<language>-<name>".
    template <class Screen>
    std::shared_ptr<Screen> judged(const std::string& language, const std::string& name) {
        // shown() gives the controller in front; if it is not of the asked type the cast yields
        // null, which is reported with the name and returned so the caller's ASSERT_NE stops the
        // test.
        auto screen = std::dynamic_pointer_cast<Screen>(shown());
        if (!screen) {
            ADD_FAILURE() << name << " is not in front";
            return nullptr;
        }
        // Layout is forced before the picture and the checks so sizes come from the current
        // language's texts, not from a layout left over from before.
        screen->view()->layoutIfNeeded();
        // Pictures are named by language and screen, e.g. "ru-home" or "ar-sign-in".
        screen_look::keepPicture(*window, language + "-" + name);
        // EXPECT rather than ASSERT: both text checks report even if the first fails, and the
        // screen is still returned for the next step.
        EXPECT_TRUE(everyTextIsWhole(*window)) << name;
        EXPECT_TRUE(everyFieldTextFits(*window)) << name;
        return screen;
    }

    bool tap(const ui::View& control) {
        // If the control cannot be tapped nothing settles and false comes back, so the caller's
        // ASSERT_TRUE stops the walk at that control.
        if (!tapOn(control)) return false;
        // Settling lets presentations and transitions finish, so the next shown() sees the screen
        // the tap led to.
        settle();
        return true;
    }

    static std::vector<std::string> chooserLanguages() {
        // A fresh chooser loads its view so the list returned is the chooser's own language keys;
        // every test that loops over languages uses this list.
        auto chooser = std::make_shared<LanguagesVC>();
        chooser->loadViewIfNeeded();
        return chooser->languageKeys();
    }
};

TEST_F(LanguagesLookTest, TheFirstScreensShowEveryTextWholeInEveryLanguage) {
    for (const auto& language : chooserLanguages()) {
        SCOPED_TRACE(language);
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        // Each pass relaunches from the home screen, so every language walks the same path from
        // the same start.
        launchHome();
        settle();
        auto start = judged<HomeVC>(language, "home");
        ASSERT_NE(start, nullptr);

        ASSERT_TRUE(tap(*start->watchButton()));
        auto list = judged<MainVC>(language, "camera-list");
        ASSERT_NE(list, nullptr);
        // Checked before the tap, since tap takes a reference and a null button would be
        // dereferenced.
        ASSERT_NE(list->addCameraButton(), nullptr);
        ASSERT_TRUE(tap(*list->addCameraButton()));
        auto entry = judged<CodeVC>(language, "code-entry");
        ASSERT_NE(entry, nullptr);
        // Back from code entry returns to the camera list, whose menu button is then tapped
        // through the list pointer kept from before.
        ASSERT_TRUE(tap(*entry->backButton()));
        ASSERT_TRUE(tap(*list->menuButton()));

        auto menu = judged<Menu>(language, "menu");
        ASSERT_NE(menu, nullptr);
        // The language row is taken at index {0, 1} of the menu table; the cell is checked for
        // null before it is tapped.
        auto languageRow = menu->menuTable()->cellForRow({0, 1});
        ASSERT_NE(languageRow, nullptr);
        ASSERT_TRUE(tap(*languageRow));
        auto chooser = judged<LanguagesVC>(language, "chooser");
        ASSERT_NE(chooser, nullptr);
        // Closing the chooser leaves the menu in front, so its login button can be tapped next.
        ASSERT_TRUE(tap(*chooser->closeButton()));

        ASSERT_TRUE(tap(*menu->loginButton()));
        auto signIn = judged<Login>(language, "sign-in");
        ASSERT_NE(signIn, nullptr);
        ASSERT_TRUE(tap(*signIn->registerButton()));
        // Sign-up ends the pass; nothing is closed because the next language relaunches home.
        ASSERT_NE(judged<Registration>(language, "sign-up"), nullptr);
    }
}

// The texts that once stayed English: camera names, the last-seen line, the sign-in providers and
// the e-mail labels, in two scripts (Arabic also shows its dual after "منذ" in the genitive).
TEST_F(LanguagesLookTest, CameraNamesAndSignInTextsSpeakTheChosenLanguage) {
    // Each case lists the texts expected on the camera list, the sign-in screen and the sign-up
    // screen for one language.
    struct Case {
        const char* language;
        std::vector<std::string> cameraList;
        std::vector<std::string> signIn;
        std::vector<std::string> signUp;
    } cases[] = {
        {"ru",
         {"Моя камера 1", "Моя камера 2", "Был в сети 2 часа назад"},
         {"Эл. почта", "Войти через Google", "Продолжить через Facebook"},
         {"Эл. почта", "Принимаю", "Регистрация через Google", "Продолжить через Facebook"}},
        {"ar",
         {"كاميرتي 1", "كاميرتي 2", "آخر ظهور منذ ساعتين"},
         {"البريد الإلكتروني", "تسجيل الدخول باستخدام Google", "المتابعة باستخدام Facebook"},
         {"البريد الإلكتروني", "أوافق", "التسجيل باستخدام Google", "المتابعة باستخدام Facebook"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QZLocalizationSystem::sharedInstance().setLanguage(c.language);
        launchHome();
        settle();
        // No judged here: this test checks only that the listed texts appear, and keeps no
        // pictures.
        auto start = std::dynamic_pointer_cast<HomeVC>(shown());
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(tap(*start->watchButton()));
        auto list = std::dynamic_pointer_cast<MainVC>(shown());
        ASSERT_NE(list, nullptr);
        // Layout is forced by hand, since judged, which would do it, is not used in this test.
        list->view()->layoutIfNeeded();
        expectShown(*window, c.cameraList);

        ASSERT_TRUE(tap(*list->menuButton()));
        auto menu = std::dynamic_pointer_cast<Menu>(shown());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(tap(*menu->loginButton()));
        auto signIn = std::dynamic_pointer_cast<Login>(shown());
        ASSERT_NE(signIn, nullptr);
        expectShown(*window, c.signIn);

        ASSERT_TRUE(tap(*signIn->registerButton()));
        ASSERT_NE(std::dynamic_pointer_cast<Registration>(shown()), nullptr);
        expectShown(*window, c.signUp);
    }
}

TEST_F(LanguagesLookTest, TheSignedInMenuShowsItsAccountTextsWholeInEveryLanguage) {
    // The account block's own texts, read in two scripts.
    const std::map<std::string, std::vector<std::string>> accountTexts = {
        {"ru", {"Пароль", "Сменить пароль", "Удалить аккаунт"}},
        {"ar", {"كلمة المرور", "تغيير كلمة المرور", "حذف الحساب"}},
    };
    // The signed-in account is stored once before the loop, so the menu shows its account block in
    // every language.
    AccountState::storeSignedIn("42", "person@example.com", false);
    for (const auto& language : chooserLanguages()) {
        SCOPED_TRACE(language);
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        launchHome();
        settle();
        ASSERT_TRUE(tap(*home->menuButton()));
        auto menu = judged<Menu>(language, "menu-signed-in");
        ASSERT_NE(menu, nullptr);
        // The account block must be shown, not merely present, for the signed-in menu.
        EXPECT_FALSE(menu->accountInfo()->isHidden());
        // Only Russian and Arabic have listed texts; other languages are checked by judged alone.
        if (accountTexts.contains(language)) expectShown(*window, accountTexts.at(language));
        ASSERT_TRUE(tap(*menu->changePassword()));
        auto password = judged<ChangePassword>(language, "change-password");
        ASSERT_NE(password, nullptr);
        // Leaves the change-password screen before the next language relaunches home.
        ASSERT_TRUE(tap(*password->backButtons()));
    }
}

// The camera list's popover and sheets, the QR scanner, the history, the recordings down to their row menu and
// selection toolbar with a count of two digits, the permission primer and the allow-in-Settings
// screen after it.
TEST_F(LanguagesLookTest, TheSheetsHistoryRecordingsAndPrimersShowEveryTextWholeInEveryLanguage) {
    nlohmann::json recordings = nlohmann::json::array();
    // Twelve recordings of one camera, so that selecting all later gives a count of two digits in
    // the toolbar.
    for (int n = 1; n <= 12; ++n) {
        recordings.push_back({{"filename", "ABCD2345_" + std::to_string(n) + ".mp4"},
                              {"created", "2024-05-10 12:34:56"},
                              {"code", "ABCD2345"}});
    }
    http->respond("get_videos_list.php", {.body = nlohmann::json{{"data", recordings}}.dump()});
    for (const auto& language : chooserLanguages()) {
        SCOPED_TRACE(language);
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        launchHome();
        settle();
        ASSERT_TRUE(tap(*home->watchButton()));
        auto list = std::dynamic_pointer_cast<MainVC>(shown());
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(tap(*list->chooseLanguageButton()));
        auto popover = judged<LanguagesVC>(language, "language-popover");
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(tap(*popover->closeButton()));
        ASSERT_TRUE(tap(*list->shareAppButton()));
        auto share = judged<ui::ShareSheet>(language, "share-sheet");
        ASSERT_NE(share, nullptr);
        ASSERT_TRUE(tap(*share->cancelButton()));
        ASSERT_TRUE(tap(*list->addCameraButton()));
        auto entry = std::dynamic_pointer_cast<CodeVC>(shown());
        ASSERT_NE(entry, nullptr);
        // Camera access is set to authorized before the scan button is tapped, so the status is in
        // place when that button acts.
        sys::CameraPermission::shared().setAuthorizationStatus(sys::CameraAuthorizationStatus::authorized);
        ASSERT_TRUE(tap(*entry->qzScanButton()));
        auto scanner = judged<QZQRScanController>(language, "qr-scanner");
        ASSERT_NE(scanner, nullptr);
        ASSERT_TRUE(tap(*scanner->closeButton()));
        ASSERT_TRUE(tap(*entry->backButton()));
        // The QR card is presented straight from the camera list, not by a tap, and needs a settle
        // of its own before it can be judged.
        QZQRSheet::presentFrom(list, "ABCD2345");
        settle();
        auto card = judged<QZQRSheet>(language, "qr-card");
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(tap(*card->closeButton()));

        ASSERT_TRUE(tap(*list->menuButton()));
        auto menu = std::dynamic_pointer_cast<Menu>(shown());
        ASSERT_NE(menu, nullptr);
        // Index {0, 0} of the menu table leads to the history; later {0, 4} leads to the
        // recordings.
        ASSERT_TRUE(tap(*menu->menuTable()->cellForRow({0, 0})));
        auto history = judged<EventLog>(language, "event-history");
        ASSERT_NE(history, nullptr);
        ASSERT_TRUE(tap(*history->backButtonControl()));
        ASSERT_TRUE(tap(*list->menuButton()));
        menu = std::dynamic_pointer_cast<Menu>(shown());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(tap(*menu->menuTable()->cellForRow({0, 4})));
        auto videos = judged<MyVideos>(language, "recordings-folders");
        ASSERT_NE(videos, nullptr);
        // The first tap opens the first folder; the same table then lists its recordings, and the
        // second tap on row {0, 0} opens the action alert.
        ASSERT_TRUE(tap(*videos->mainTable()->cellForRow({0, 0})));
        judged<MyVideos>(language, "recordings-folder");
        ASSERT_TRUE(tap(*videos->mainTable()->cellForRow({0, 0})));
        auto actions = judged<ui::AlertController>(language, "recording-actions");
        ASSERT_NE(actions, nullptr);
        // Escape dismisses the action alert, so the row can be held down next.
        ASSERT_TRUE(window->pressEscape());
        settle();
        // Holding the first row for 0.5 opens its context menu, whose entries are searched below.
        ASSERT_TRUE(holdDown(*videos->mainTable()->cellForRow({0, 0}), 0.5));
        judged<MyVideos>(language, "recording-menu");
        const auto rowMenu = videos->mainTable()->shownContextMenu();
        ASSERT_NE(rowMenu, nullptr);
        std::shared_ptr<ui::Button> select;
        // The Select entry is found by its localized text, so the search works in every language;
        // if several match, the last one is kept.
        for (const auto& entry : rowMenu->entryButtons()) {
            if (views::showsText(*entry, localized("recorded_videos.select"))) select = entry;
        }
        ASSERT_NE(select, nullptr);
        ASSERT_TRUE(tap(*select));
        ASSERT_TRUE(tap(*videos->selectAllItem()));
        // After select all on twelve recordings the download title must contain "12", the
        // two-digit count this test is built around.
        EXPECT_NE(videos->downloadItem()->title().find("12"), std::string::npos) << videos->downloadItem()->title();
        judged<MyVideos>(language, "recordings-selecting");
        // The toolbar's three titles stand apart, at least a space's width, none running into the next.
        const std::shared_ptr<ui::Button> items[] = {videos->selectAllItem(), videos->downloadItem(), videos->doneItem()};
        // Pairs of neighbours only: with three items the loop runs for 0 and 1, and item + 1 <
        // size keeps the unsigned index from passing the end.
        for (size_t item = 0; item + 1 < std::size(items); ++item) {
            const auto& left = *items[item]->titleLabel();
            const auto& right = *items[item + 1]->titleLabel();
            // Both titles are converted with a null target into the same coordinates, so the gap
            // is measured across their separate buttons and must be at least 4 points.
            EXPECT_GE(right.convertRect(right.bounds(), nullptr).minX() - left.convertRect(left.bounds(), nullptr).maxX(), 4)
                << left.text() << " / " << right.text();
        }
        ASSERT_TRUE(tap(*videos->doneItem()));

        // The camera role's primer, refused: the allow-in-Settings screen follows.
        sys::CameraPermission::shared().setAuthorizationStatus(sys::CameraAuthorizationStatus::notDetermined);
        sys::CameraPermission::shared().setAnswer(false);
        launchHome();
        settle();
        ASSERT_TRUE(tap(*home->streamButton()));
        auto primer = judged<QZPrimerScreen>(language, "primer-camera-microphone");
        ASSERT_NE(primer, nullptr);
        ASSERT_TRUE(tap(*primer->primaryButton()));
        // The allow-in-Settings screen follows the refused answer, not the tap itself, so settling
        // goes on until it is in front.
        settleUntil([&] { return std::dynamic_pointer_cast<AllowSettings>(shown()) != nullptr; });
        ASSERT_NE(judged<AllowSettings>(language, "allow-in-settings"), nullptr);
    }
}

TEST_F(LanguagesLookTest, EveryTutorialPageShowsItsTextsWholeInEveryLanguage) {
    for (const auto& language : chooserLanguages()) {
        SCOPED_TRACE(language);
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        launchHome();
        settle();
        ASSERT_TRUE(tap(*home->menuButton()));
        auto menu = std::dynamic_pointer_cast<Menu>(shown());
        ASSERT_NE(menu, nullptr);
        auto tutorialRow = menu->menuTable()->cellForRow({0, 3});
        ASSERT_NE(tutorialRow, nullptr);
        ASSERT_TRUE(tap(*tutorialRow));
        auto tutorial = judged<HKOnboard>(language, "tutorial-1");
        ASSERT_NE(tutorial, nullptr);
        // Page 1 was judged above; eleven swipes reach pages 2 to 12, each judged under its own
        // name.
        for (int page = 2; page <= 12; ++page) {
            SCOPED_TRACE(page);
            // The current page is read again before each swipe, so the 200-point left swipe always
            // lands on the page now shown.
            ASSERT_TRUE(swipeLeft(*tutorial->pageViewController()->currentPage()->view(), 200));
            settle();
            judged<HKOnboard>(language, "tutorial-" + std::to_string(page));
        }
    }
}

}  // namespace
