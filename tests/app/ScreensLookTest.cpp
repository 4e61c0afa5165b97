// What a person sees on the screens of the home, the camera list, the menu and the screens it
// opens, the permission primer and the allow-in-Settings screen, and the detection settings with
// pushes refused, opened from the application's own storyboard table: every control drawn where
// it is and its text whole.
#include <gtest/gtest.h>

#include "account/AccountState.h"
#include "account/ChangePassword.h"
#include "account/CodeVC.h"
#include "account/HKOnboard.h"
#include "account/MainCell.h"
#include "account/LanguagesVC.h"
#include "account/Login.h"
#include "account/Menu.h"
#include "account/MenuCell.h"
#include "account/PageContentViewController.h"
#include "account/QZButton.h"
#include "account/PageViewController.h"
#include "account/Registration.h"
#include "app/StoryboardTable.h"
#include "core/QZLocalizationSystem.h"
#include "core/widgets/AllowSettings.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MotionSettings.h"
#include "monitor/SendSound.h"
#include "recordings/EventLog.h"
#include "recordings/MyVideos.h"
#include "platform/system/CameraPermission.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "tests/app/AppScreensFixture.h"
#include "tests/monitor/settings/SettingsScreenFixture.h"
#include "tests/support/look/ScreenLook.h"
#include "tests/support/Views.h"

namespace {

using screen_look::isSeenAndReadable;
using screen_look::tapOn;

// Each test below starts from AppScreensTest's window and navigation, moved past the first start
// before the test body runs.
class ScreensLookTest : public AppScreensTest {
protected:
    // The base SetUp has to run first so that pastFirstStart acts on the fixture it has just
    // built.
    void SetUp() override {
        AppScreensTest::SetUp();
        pastFirstStart();
    }

    // Casts the shown screen to the expected type; only on a match does it keep a picture under
    // the given name and check that every control in the window is big enough to tap. On a
    // mismatch it returns null, and the caller's ASSERT_NE then stops the test.
    template <class Screen>
    std::shared_ptr<Screen> shownAs(const std::string& picture) {
        auto screen = std::dynamic_pointer_cast<Screen>(shown());
        // A wrong screen leaves no picture and no tap-size failure, so the only report is the
        // caller's null check.
        if (!screen) return screen;
        screen_look::keepPicture(*window, picture);
        // EXPECT rather than ASSERT: a control too small to tap is reported, but the screen is
        // still returned and checked further.
        EXPECT_TRUE(screen_look::everyControlIsBigEnoughToTap(*window)) << picture;
        return screen;
    }

    // Taps the control and settles, so the next check sees the screen the tap led to. An ASSERT
    // inside a helper only returns from the helper, so a failed tap is recorded but the test goes
    // on.
    void tap(const std::shared_ptr<ui::View>& control) {
        ASSERT_TRUE(tapOn(*control));
        settle();
    }

    // Checks a named list of controls, so a failure message names the control it is about. A null
    // control ends the loop through ASSERT_NE, and the later controls in the list are not checked.
    void expectSeen(std::initializer_list<std::pair<const char*, std::shared_ptr<ui::View>>> controls) {
        for (const auto& [name, control] : controls) {
            ASSERT_NE(control, nullptr) << name;
            EXPECT_TRUE(isSeenAndReadable(*control)) << name;
        }
    }
};

TEST_F(ScreensLookTest, TheHomeScreenAndTheCameraListShowEveryButton) {
    // A stored camera gives the list its row {0, 0}; without it, as in the code-entry test, the
    // list opens empty.
    store("ABCD2345", 1700000000);
    launchHome();
    settle();
    auto start = shownAs<HomeVC>("home");
    ASSERT_NE(start, nullptr);
    expectSeen({{"menu", start->menuButton()}});
    // Each role card holds its title and explanation, whole, with no empty band of a third of it.
    for (const auto& role : {start->streamButton(), start->watchButton()}) {
        // The card is the role button's parent, and its two labels are siblings of the button.
        const auto card = role->superview();
        const double height = card->bounds().height();
        const auto texts = views::children<ui::Label>(*card);
        // Exactly two labels are expected, with the title first and the explanation second, as the
        // checks below read them.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_TRUE(screen_look::isSeenAndReadable(*texts[0]));
        EXPECT_TRUE(screen_look::isSeenAndReadable(*texts[1]));
        // For a card 150 high, the title must start above 50 and the explanation must end below
        // 100.
        EXPECT_LT(texts[0]->frame().y(), height / 3) << "empty above the title";
        EXPECT_GT(texts[1]->frame().maxY(), height * 2 / 3) << "empty below the explanation";
        EXPECT_TRUE(screen_look::areApart(*texts[0], *texts[1]));
        // The button's frame must equal the card's bounds, so a tap anywhere on the card lands on
        // it.
        EXPECT_EQ(role->frame(), card->bounds()) << "the whole card takes the tap";
    }

    tap(start->watchButton());
    auto list = shownAs<MainVC>("camera-list");
    ASSERT_NE(list, nullptr);
    // Row 0 of section 0 is the camera stored at the start of the test.
    auto row = std::dynamic_pointer_cast<MainCell>(list->mainTable()->cellForRow({0, 0}));
    ASSERT_NE(row, nullptr);
    // The share button has no accessor on the cell and is found by its tag inside the cell's
    // content view.
    auto share = row->contentView()->viewWithTag(MainVC::kShareButtonTag);
    expectSeen({{"camera name", row->titleLabel()}, {"camera code", row->codeLabel()}, {"share", share}});
    // Both frames are compared as given; the share button must not cover the camera's name.
    EXPECT_FALSE(share->frame().intersects(row->titleLabel()->frame()));
    expectSeen({{"event log", list->eventLogButton()},
                {"share", list->shareAppButton()},
                {"menu", list->menuButton()},
                {"edit", list->editButton()}});
}

// No camera or account is stored, so this is the signed-out menu.
TEST_F(ScreensLookTest, TheMenuShowsItsCloseButtonAndEightReadableRows) {
    launchHome();
    settle();
    tap(home->menuButton());
    auto menu = shownAs<Menu>("menu");
    ASSERT_NE(menu, nullptr);
    expectSeen({{"close", menu->closeButton()}});

    // Titles in row order. Other tests press rows 0, 1, 3 and 4 by these positions: history,
    // language, tutorial and recordings.
    const char* titles[] = {"Event history", "Language",       "Help",         "How it works",
                            "Recordings",    "Privacy policy", "Terms of use", "Turn on notifications"};
    // The row count is asserted first, so the loop below never asks for a row the table lacks.
    ASSERT_EQ(menu->menuTable()->numberOfRows(0), 8);
    for (int row = 0; row < 8; ++row) {
        // Names the row in every failure inside this pass of the loop.
        SCOPED_TRACE(row);
        auto cell = std::dynamic_pointer_cast<MenuCell>(menu->menuTable()->cellForRow({0, row}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->titleLabel()->text(), titles[row]);
        EXPECT_TRUE(isSeenAndReadable(*cell->titleLabel()));
        EXPECT_TRUE(screen_look::isVisible(*cell->iconImage()));
        // The title's contrast against its background must be at least 4.5 to 1.
        EXPECT_GE(screen_look::contrastRatio(*cell->titleLabel()), 4.5);
    }
}

TEST_F(ScreensLookTest, ASignedInAccountsBlockHidesTheSignInButtonBelowIt) {
    // Stores a signed-in account, so the menu opens with the account block and its e-mail.
    AccountState::storeSignedIn("42", "a@b.example", false);
    launchHome();
    settle();
    tap(home->menuButton());
    auto menu = shownAs<Menu>("menu-signed-in");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(isSeenAndReadable(*menu->userEmailLabel()));
    for (const auto& button : {menu->changeButton(), menu->exitButton(), menu->deletemeButton()}) {
        EXPECT_TRUE(isSeenAndReadable(*button));
        EXPECT_GE(screen_look::contrastRatio(*button->titleLabel()), 4.5) << button->currentTitle();
    }
    // Visibility alone is checked here, so a sign-in button that is present but hidden passes.
    EXPECT_FALSE(screen_look::isVisible(*menu->loginButton())) << "no sign-in through the account block";

    // Signing out happens on the same menu, with no new screen, and the sign-in button must then
    // appear on it.
    tap(menu->exitButton());
    EXPECT_TRUE(isSeenAndReadable(*menu->loginButton())) << "signed out, the sign-in button shows";
}

// With no stored camera, the list shows its add-camera button, which leads to code entry.
TEST_F(ScreensLookTest, CodeEntryShowsItsScanButtonWholeAndItsTip) {
    launchHome();
    settle();
    tap(home->watchButton());
    auto list = shownAs<MainVC>("camera-list-empty");
    ASSERT_NE(list, nullptr);
    auto addCamera = list->addCameraButton();
    ASSERT_NE(addCamera, nullptr);
    tap(addCamera);
    auto entry = shownAs<CodeVC>("code-entry");
    ASSERT_NE(entry, nullptr);
    expectSeen({{"back", entry->backButton()}, {"scan", entry->qzScanButton()}, {"tip", entry->qzTipImageView()},
                {"start", entry->startMonitoringButton()}});
    // The scan button's image view is checked on its own, because the button can be readable while
    // its picture is not drawn.
    EXPECT_TRUE(screen_look::isVisible(*entry->qzScanButton()->imageView()));
    EXPECT_GE(screen_look::contrastRatio(*entry->startMonitoringButton()->titleLabel()), 4.5) << "START MONITORING";
}

TEST_F(ScreensLookTest, TheHistoryRecordingsAndTutorialFromTheMenuShowTheirControls) {
    launchHome();
    settle();
    tap(home->menuButton());
    auto menu = shownAs<Menu>("menu");
    ASSERT_NE(menu, nullptr);

    // Row 0 is the event history, by the title order in the menu test.
    ASSERT_TRUE(press(menu->menuTable()->cellForRow({0, 0})));
    settle();
    auto history = shownAs<EventLog>("event-history");
    ASSERT_NE(history, nullptr);
    expectSeen({{"back", history->backButtonControl()}});
    // The history's back closes it with the menu under it.
    tap(history->backButtonControl());
    // The history's back returns to the home screen, so the menu is opened again before the next
    // row.
    ASSERT_EQ(shown(), home);
    tap(home->menuButton());
    menu = shownAs<Menu>("menu");
    ASSERT_NE(menu, nullptr);

    // Row 4 opens the recordings; unlike the history, its back returns to the menu (checked
    // below).
    ASSERT_TRUE(press(menu->menuTable()->cellForRow({0, 4})));
    settle();
    auto recordings = shownAs<MyVideos>("recordings");
    ASSERT_NE(recordings, nullptr);
    expectSeen({{"back", recordings->backButtonControl()}});
    tap(recordings->backButtonControl());
    ASSERT_EQ(shown(), menu);

    // Row 3 opens the tutorial. Its content lives in the current page of its page view controller,
    // not in the tutorial screen itself.
    ASSERT_TRUE(press(menu->menuTable()->cellForRow({0, 3})));
    settle();
    auto tutorial = shownAs<HKOnboard>("tutorial");
    ASSERT_NE(tutorial, nullptr);
    ASSERT_NE(tutorial->pageViewController(), nullptr);
    auto page = std::dynamic_pointer_cast<PageContentViewController>(tutorial->pageViewController()->currentPage());
    ASSERT_NE(page, nullptr);
    expectSeen({{"skip", tutorial->skipButton()},
                {"picture", page->backgroundImageView()},
                {"title", page->titleLabel()},
                {"text", page->textLabel()}});
}

TEST_F(ScreensLookTest, TheScreensTheMenuOpensCanBeLeftByTheirBackOrCloseButtons) {
    // Here sign-in comes from two defaults keys, not from AccountState; the menu must still show
    // its signed-in controls.
    defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    defaults().setString("person@example.com", DefaultsKey::kUserEmail);
    launchHome();
    settle();
    tap(home->menuButton());
    auto menu = shownAs<Menu>("menu-signed-in");
    ASSERT_NE(menu, nullptr);

    // Row 1 is the language chooser, which closes back to the same menu.
    ASSERT_TRUE(press(menu->menuTable()->cellForRow({0, 1})));
    settle();
    auto languages = shownAs<LanguagesVC>("languages");
    ASSERT_NE(languages, nullptr);
    expectSeen({{"close", languages->closeButton()}});
    tap(languages->closeButton());
    ASSERT_EQ(shown(), menu);

    // Change password is reached through the signed-in account block, not through a table row.
    tap(menu->changePassword());
    auto password = shownAs<ChangePassword>("change-password");
    ASSERT_NE(password, nullptr);
    expectSeen({{"back", password->backButtons()}, {"change", password->changeButton()}});
    tap(password->backButtons());
    ASSERT_EQ(shown(), menu);

    // Signed out, the menu's sign-in button leads to the sign-in screen.
    tap(menu->exitButton());
    tap(menu->loginButton());
    auto signIn = shownAs<Login>("sign-in");
    ASSERT_NE(signIn, nullptr);
    expectSeen({{"back", signIn->backButtons()}, {"sign in", signIn->loginButton()}, {"sign up", signIn->registerButton()}});
    // Sign-up is reached from the sign-in screen, not from the menu.
    tap(signIn->registerButton());
    auto signUp = shownAs<Registration>("sign-up");
    ASSERT_NE(signUp, nullptr);
    expectSeen({{"back", signUp->backButtons()}, {"sign up", signUp->regButton()}});
}

TEST_F(ScreensLookTest, ThePrimerExplainsInFullAndRefusalEndsOnTheAllowInSettingsScreen) {
    // The camera's answer is still undecided, and the request will be refused, so the primer shows
    // first and the refusal follows it.
    sys::CameraPermission::shared().setAuthorizationStatus(sys::CameraAuthorizationStatus::notDetermined);
    sys::CameraPermission::shared().setAnswer(false);
    launchHome();
    settle();
    tap(home->streamButton());
    auto primer = shownAs<QZPrimerScreen>("primer-camera-microphone");
    ASSERT_NE(primer, nullptr);
    expectSeen({{"title", primer->titleLabel()}, {"body", primer->bodyLabel()}, {"allow", primer->primaryButton()}});

    tap(primer->primaryButton());
    // The refusal arrives after the primer's button, so the test settles until the
    // allow-in-Settings screen is the one shown, not for a single pass.
    settleUntil([&] { return std::dynamic_pointer_cast<AllowSettings>(shown()) != nullptr; });
    auto allow = shownAs<AllowSettings>("allow-in-settings");
    ASSERT_NE(allow, nullptr);
    // This allow-in-Settings screen is the camera's, not the pushes' one that the last test
    // expects.
    EXPECT_FALSE(allow->isAllowSettingsForPushNotifications());
    expectSeen({{"explanation", allow->topLabel()}, {"settings", allow->skipButton()}, {"cancel", allow->cancelButton()}});
    EXPECT_TRUE(screen_look::isVisible(*allow->imageView()));
}

// The settings screens are pushed directly with a translation code, not reached through the menu.
class DetectionSettingsLookTest : public SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // Registering after the base SetUp gives the main storyboard the application's screens, so
        // screens these settings present by identifier can be made.
        StoryboardTable::registerScreens(*ui::Storyboard::main());
    }
};

TEST_F(DetectionSettingsLookTest, EachSettingsScreenShowsItsBackArrowAndWholeTexts) {
    // Each screen is pushed, pictured, checked and left before the next one, so only one settings
    // screen is on the stack at a time.
    auto detection = std::make_shared<MotionSettings>();
    detection->setTranslationCode(kCode);
    // The kind of detection, "motion" or "audio", picks which set of controls the screen shows.
    detection->setWhat("motion");
    push(detection);
    screen_look::keepPicture(*window, "settings-detection");
    for (const auto& [name, control] : std::initializer_list<std::pair<const char*, std::shared_ptr<ui::View>>>{
             {"back", detection->backArrow()}, {"title", detection->titleLabel()}, {"switch", detection->videoMotionSwitch()}}) {
        EXPECT_TRUE(isSeenAndReadable(*control)) << "detection " << name;
    }
    leave();

    auto brightness = std::make_shared<BrightnessSettings>();
    brightness->setTranslationCode(kCode);
    push(brightness);
    screen_look::keepPicture(*window, "settings-brightness");
    for (const auto& [name, control] : std::initializer_list<std::pair<const char*, std::shared_ptr<ui::View>>>{
             {"back", brightness->backArrow()}, {"title", brightness->titleLabel()}}) {
        EXPECT_TRUE(isSeenAndReadable(*control)) << "brightness " << name;
    }
    leave();

    auto melodies = std::make_shared<SendSound>();
    melodies->setTranslationCode(kCode);
    push(melodies);
    screen_look::keepPicture(*window, "settings-melodies");
    for (const auto& [name, control] : std::initializer_list<std::pair<const char*, std::shared_ptr<ui::View>>>{
             {"back", melodies->backArrow()}, {"title", melodies->titleLabel()}}) {
        EXPECT_TRUE(isSeenAndReadable(*control)) << "melodies " << name;
    }
}

// The settings screens in every language the chooser offers: every text whole.
TEST_F(DetectionSettingsLookTest, EachSettingsScreenShowsEveryTextWholeInEveryLanguage) {
    // The chooser's view is loaded before its language keys are read, so the list of languages
    // comes from the loaded screen.
    auto chooser = std::make_shared<LanguagesVC>();
    chooser->loadViewIfNeeded();
    for (const auto& language : chooser->languageKeys()) {
        SCOPED_TRACE(language);
        // The language is shared state, so each pass sets it before any of its screens are made.
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        // Each name is copied into a string so it can be joined into a picture name, such as
        // "en-settings-audio".
        for (const std::string what : {"motion", "audio"}) {
            auto detection = std::make_shared<MotionSettings>();
            detection->setTranslationCode(kCode);
            detection->setWhat(what);
            push(detection);
            screen_look::keepPicture(*window, language + "-settings-" + what);
            // A text that is cut short in any language fails with the screen's kind named.
            EXPECT_TRUE(screen_look::everyTextIsWhole(*window)) << what;
            leave();
        }
        auto brightness = std::make_shared<BrightnessSettings>();
        brightness->setTranslationCode(kCode);
        push(brightness);
        screen_look::keepPicture(*window, language + "-settings-brightness");
        EXPECT_TRUE(screen_look::everyTextIsWhole(*window)) << "brightness";
        leave();
        auto melodies = std::make_shared<SendSound>();
        melodies->setTranslationCode(kCode);
        push(melodies);
        screen_look::keepPicture(*window, language + "-settings-melodies");
        EXPECT_TRUE(screen_look::everyTextIsWhole(*window)) << "melodies";
        leave();
    }
    // Sets English back, so later tests don't inherit the last language in the list.
    QZLocalizationSystem::sharedInstance().setLanguage("en");
}

// Each screen is about one kind of detection: its switches stand beside the two labels that name
// them, its length under them, and the other kind's controls are nowhere to be seen.
TEST_F(DetectionSettingsLookTest, EachDetectionScreenShowsItsOwnKindsControlsBesideTheirLabels) {
    for (const std::string what : {"motion", "audio"}) {
        SCOPED_TRACE(what);
        // Each check below takes the shown kind's control or the other kind's control by this one
        // flag.
        const bool motion = what == "motion";
        auto screen = std::make_shared<MotionSettings>();
        screen->setTranslationCode(kCode);
        screen->setWhat(what);
        // Both detection switches are on, and each server flag is on only for the kind shown, so
        // both kinds have settings stored while only one kind is drawn.
        screen->setVideoMotion(true);
        screen->setAudioMotion(true);
        screen->setAutoVideoOnServer(motion);
        screen->setAutoAudioOnServer(!motion);
        push(screen);
        screen_look::keepPicture(*window, "detection-" + what);

        const std::shared_ptr<ui::View> detection = motion ? screen->videoMotionSwitch() : screen->audioMotionSwitch();
        const std::shared_ptr<ui::View> recording = motion ? screen->saveSwitch() : screen->saveSwitchAudio();
        const std::shared_ptr<ui::SegmentedControl> length = motion ? screen->segmentControl() : screen->segmentControlAudio();
        const std::shared_ptr<ui::View> others[] = {motion ? screen->audioMotionSwitch() : screen->videoMotionSwitch(),
                                                    motion ? screen->saveSwitchAudio() : screen->saveSwitch(),
                                                    std::shared_ptr<ui::View>(motion ? screen->segmentControlAudio() : screen->segmentControl())};
        for (const auto& other : others) EXPECT_FALSE(screen_look::isVisible(*other)) << "the other kind's control";

        const std::pair<std::shared_ptr<ui::View>, std::shared_ptr<ui::Label>> rows[] = {{detection, screen->mainLabel()},
                                                                                        {recording, screen->secLabel()}};
        for (const auto& [control, label] : rows) {
            EXPECT_TRUE(screen_look::isVisible(*control));
            EXPECT_TRUE(isSeenAndReadable(*label));
            // Both rectangles are converted with a null target into one shared space, so controls
            // in different parents can be compared.
            const ui::Rect row = label->convertRect(label->bounds(), nullptr);
            const ui::Rect beside = control->convertRect(control->bounds(), nullptr);
            // A label spanning 100 to 130 passes with a switch centred at 115, and fails with one
            // centred at 140.
            EXPECT_TRUE(beside.midY() > row.minY() && beside.midY() < row.maxY()) << label->text() << ": its switch is not beside it";
        }
        EXPECT_TRUE(screen_look::isVisible(*length));
        EXPECT_TRUE(isSeenAndReadable(*screen->defLabel()));
        // Six views give 15 pairs; a failure prints the two indices into this array.
        const std::shared_ptr<ui::View> shown[] = {screen->mainLabel(), detection, screen->secLabel(), recording, length,
                                                   screen->defLabel()};
        for (size_t a = 0; a < std::size(shown); ++a) {
            for (size_t b = a + 1; b < std::size(shown); ++b) {
                EXPECT_TRUE(screen_look::areApart(*shown[a], *shown[b])) << a << " / " << b;
            }
        }
        // Leaves the screen before the next kind is pushed, so the checks never see two screens at
        // once.
        leave();
    }
}

TEST_F(DetectionSettingsLookTest, SwitchingADetectionOnWithPushesRefusedSaysWhy) {
    // Pushes are refused in Settings before the screen opens, so turning a detection on cannot go
    // ahead.
    sys::PushService::shared().changePermissionInSettings(sys::PushPermission::denied);
    auto screen = std::make_shared<MotionSettings>();
    screen->setTranslationCode(kCode);
    screen->setWhat("motion");
    push(screen);

    ASSERT_TRUE(screen_look::isVisible(*screen->videoMotionSwitch()));
    ASSERT_TRUE(press(*screen->videoMotionSwitch()));
    settle();
    // The clock is moved on by one presentation's length and the loop is run until idle, so the
    // presented screen has finished appearing before it is checked.
    loop().advance(ui::ViewController::kPresentationDuration);
    loop().runUntilIdle();
    // The refused switch goes back to off rather than staying on.
    EXPECT_FALSE(screen->videoMotionSwitch()->isOn());
    auto allow = std::dynamic_pointer_cast<AllowSettings>(screen->presentedViewController());
    ASSERT_NE(allow, nullptr);
    // This is the pushes' variant of the screen, presented over the settings screen itself.
    EXPECT_TRUE(allow->isAllowSettingsForPushNotifications());
    screen_look::keepPicture(*window, "detection-pushes-refused");
    for (const auto& [name, control] : std::initializer_list<std::pair<const char*, std::shared_ptr<ui::View>>>{
             {"explanation", allow->topLabel()}, {"open settings", allow->skipButton()}}) {
        EXPECT_TRUE(isSeenAndReadable(*control)) << name;
    }
    // The explanation must hold text as well as being visible, so an empty label that is drawn
    // still fails.
    EXPECT_FALSE(allow->topLabel()->text().empty());
}

}  // namespace
