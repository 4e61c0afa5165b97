// What a person sees of the sign-in, sign-up and change-password screens and of every variant of
// the push pre-prompt and the allow-in-Settings screen, in English and in German, opened from the
// application's own storyboard table: every label, control and picture on the screen seen, its
// text whole and readable against what lies behind it, and no two of them on top of each other.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <typeinfo>

#include "account/ChangePassword.h"
#include "account/Login.h"
#include "account/Registration.h"
#include "core/QZLocalizationSystem.h"
#include "core/widgets/AllowSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/app/AppScreensFixture.h"
#include "tests/support/look/ScreenLook.h"

namespace {

// The views a person reads or touches: labels with text, controls and pictures. A control is
// judged whole, with its own title and picture.
void collectShown(const std::shared_ptr<ui::View>& view, std::vector<std::shared_ptr<ui::View>>& found) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    if (dynamic_cast<ui::Control*>(view.get())) {
        found.push_back(view);
        return;
    }
    auto label = std::dynamic_pointer_cast<ui::Label>(view);
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(view);
    if ((label && !label->text().empty()) || (picture && picture->image())) found.push_back(view);
    for (const auto& subview : view->subviews()) collectShown(subview, found);
}

// The text a view shows, and the label that draws it; null for a picture or a field.
const ui::Label* textOf(const ui::View& view) {
    if (auto label = dynamic_cast<const ui::Label*>(&view)) return label;
    auto button = dynamic_cast<const ui::Button*>(&view);
    return button && !button->currentTitle().empty() ? button->titleLabel().get() : nullptr;
}

std::string named(const ui::View& view) {
    if (auto text = textOf(view)) return std::string(typeid(view).name()) + " \"" + text->text() + "\"";
    return typeid(view).name();
}

class AccountScreensLookTest : public AppScreensTest {
protected:
    void SetUp() override {
        AppScreensTest::SetUp();
        pastFirstStart();
        launchHome();
        settle();
    }
    void TearDown() override {
        QZLocalizationSystem::sharedInstance().setLanguage("en");
        AppScreensTest::TearDown();
    }

    // Every view the screen shows passes; `givenColours` are those whose colours the application's
    // design fixes (their contrast is not ours to choose), `textLinks` the touch areas laid over a
    // text's own links (judged with that text).
    void expectReadableAndApart(ui::ViewController& screen, const std::string& picture,
                                const std::set<const ui::View*>& givenColours = {},
                                const std::set<const ui::View*>& textLinks = {}) {
        screen_look::keepPicture(*window, picture);
        EXPECT_TRUE(screen_look::everyControlIsBigEnoughToTap(*window)) << picture;
        std::vector<std::shared_ptr<ui::View>> shown;
        collectShown(screen.view(), shown);
        std::erase_if(shown, [&](const auto& view) { return textLinks.count(view.get()) > 0; });
        ASSERT_FALSE(shown.empty());
        for (const auto& view : shown) {
            SCOPED_TRACE(named(*view));
            EXPECT_TRUE(screen_look::isSeenAndReadable(*view));
            const ui::Label* text = textOf(*view);
            if (text && !givenColours.count(view.get())) {
                EXPECT_GE(screen_look::contrastRatio(*text), 4.5);
            }
        }
        for (size_t a = 0; a < shown.size(); ++a) {
            for (size_t b = a + 1; b < shown.size(); ++b) {
                EXPECT_TRUE(screen_look::areApart(*shown[a], *shown[b])) << named(*shown[a]) << " / " << named(*shown[b]);
            }
        }
    }

    template <class Screen>
    std::shared_ptr<Screen> pushed(const char* identifier) {
        auto screen = std::dynamic_pointer_cast<Screen>(ui::Storyboard::main()->instantiateViewController(identifier));
        navigation->pushViewController(screen, false);
        settle();
        return screen;
    }
};

TEST_F(AccountScreensLookTest, TheSignInSignUpAndPasswordScreensShowEveryControlWholeReadableAndApart) {
    // The first sign-in ever offers its skip control in place of the back control.
    defaults().setBool(false, Login::kNoSkipButtonKey);
    auto firstSignIn = pushed<Login>(Login::kStoryboardIdentifier);
    ASSERT_NE(firstSignIn, nullptr);
    ASSERT_FALSE(firstSignIn->skipButton()->isHidden());
    EXPECT_TRUE(screen_look::isSeenAndReadable(*firstSignIn->skipButton())) << "the skip control";
    expectReadableAndApart(*firstSignIn, "sign-in-first");
    navigation->popViewController(false);

    auto signIn = pushed<Login>(Login::kStoryboardIdentifier);
    ASSERT_TRUE(signIn->skipButton()->isHidden());
    expectReadableAndApart(*signIn, "sign-in");

    auto signUp = pushed<Registration>(Registration::kStoryboardIdentifier);
    ASSERT_NE(signUp, nullptr);
    // The footer's green button and its sign-in line keep the colours the design gives them.
    expectReadableAndApart(*signUp, "sign-up", {signUp->footerSkipButton().get(), signUp->footerSignInButton().get()},
                           {signUp->termsLink().get(), signUp->privacyLink().get()});

    auto password = pushed<ChangePassword>(ChangePassword::kStoryboardIdentifier);
    ASSERT_NE(password, nullptr);
    expectReadableAndApart(*password, "change-password");
}

TEST_F(AccountScreensLookTest, EveryPushPromptExplainsInFullInEnglishAndGerman) {
    using Present = std::function<void(const std::shared_ptr<HomeVC>&)>;
    const struct Variant {
        const char* name;
        sys::PushPermission permission;
        Present present;
        bool pushLook;
    } variants[] = {
        {"pre-prompt", sys::PushPermission::notDetermined,
         [](const auto& home) { AllowSettings::presentPushPrePromptIfNeededFromViewContoller(home); }, true},
        {"camera-pre-prompt", sys::PushPermission::notDetermined,
         [](const auto& home) { AllowSettings::presentPushPrePromptBypassingGateFromViewContoller(home, nullptr); }, true},
        {"monitor-pre-prompt", sys::PushPermission::notDetermined,
         [](const auto& home) { AllowSettings::presentMonitorPushPrePromptFromViewContoller(home, nullptr, nullptr); },
         true},
        {"push-in-settings", sys::PushPermission::denied,
         [](const auto& home) { AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(home, nullptr); },
         true},
        {"camera-in-settings", sys::PushPermission::authorized,
         [](const auto& home) {
             home->present(ui::Storyboard::main()->instantiateViewController(AllowSettings::kStoryboardIdentifier), false);
         },
         false},
    };
    for (const char* language : {"en", "de"}) {
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        for (const auto& variant : variants) {
            SCOPED_TRACE(std::string(language) + " " + variant.name);
            AllowSettings::resetLaunchStateForTesting();
            defaults().removeObjectForKey("pushPromptLaunchSeq");
            sys::PushService::shared().changePermissionInSettings(variant.permission);
            variant.present(home);
            settleUntil([&] { return std::dynamic_pointer_cast<AllowSettings>(home->presentedViewController()) != nullptr; });
            auto prompt = std::dynamic_pointer_cast<AllowSettings>(home->presentedViewController());
            ASSERT_NE(prompt, nullptr);
            EXPECT_FALSE(prompt->topLabel()->text().empty());
            // The push look's white on green is the design's.
            std::set<const ui::View*> given;
            if (variant.pushLook) given.insert(prompt->skipButton().get());
            expectReadableAndApart(*prompt, std::string("prompt-") + variant.name + "-" + language, given);
            prompt->dismiss(false);
            settle();
        }
    }
}

}  // namespace
