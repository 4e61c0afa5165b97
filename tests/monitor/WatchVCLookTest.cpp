// What a person sees on the monitor's live screen: every round button and header button shows
// its picture, not an empty ring, and in every shipped language each text is whole.
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "core/QZLocalizationSystem.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/look/ScreenLook.h"

namespace {

using WatchVCLookTest = WatchVCTest;

TEST_F(WatchVCLookTest, EveryButtonShowsItsPicture) {
    openScreen();
    screen->view()->layoutIfNeeded();
    // The panel raised, as a person opens it to reach the lower row.
    ASSERT_TRUE(screen_look::tapOn(*screen->moveBottomViewButton()));
    loop().advance(1);
    loop().runUntilIdle();
    screen_look::keepPicture(*window, "monitor");
    EXPECT_TRUE(screen_look::everyControlIsBigEnoughToTap(*window));
    for (const auto& [name, button] : std::initializer_list<std::pair<const char*, std::shared_ptr<ui::Button>>>{
             {"back", screen->backButton()},
             {"panel arrow", screen->moveBottomViewButton()},
             {"screenshot", iconButton("screenshot_icon")},
             {"screen recording", iconButton("recorder_icon")},
             {"sound", soundButton()},
             {"motion", screen->motionButton()},
             {"melodies", screen->selectSoundButton()},
             {"sound detection", screen->soundDetectorButton()},
             {"talk", screen->recordVoiceButton()},
             {"voice message", voiceMessageButton()},
             {"lock", screen->lockButton()},
             {"brightness", screen->brightButton()},
             {"camera switch", iconButton("change_camera")},
             {"night mode", iconButton("night_mode")}}) {
        SCOPED_TRACE(name);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->imageView()->image(), nullptr);
        EXPECT_TRUE(screen_look::isVisible(*button->imageView()));
    }
}

TEST_F(WatchVCLookTest, ThePanelShowsEveryTextWholeInEveryLanguage) {
    const auto languages = base::Bundle(ZORVIK_RESOURCES_DIR, "").localizations();
    ASSERT_GE(languages.size(), 11u);
    for (const auto& language : languages) {
        SCOPED_TRACE(language);
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        openScreen();
        screen->view()->layoutIfNeeded();
        ASSERT_TRUE(screen_look::tapOn(*screen->moveBottomViewButton()));
        loop().advance(1);
        loop().runUntilIdle();
        screen_look::keepPicture(*window, language + "-monitor");
        EXPECT_TRUE(screen_look::everyTextIsWhole(*window));
        // Sound on: its notice, and the hint against echo between phones side by side.
        ASSERT_TRUE(screen_look::tapOn(*soundButton()));
        loop().runUntilIdle();
        screen_look::keepPicture(*window, language + "-monitor-sound");
        EXPECT_TRUE(screen_look::everyTextIsWhole(*window));
        navigation->popViewController(false);
        loop().runUntilIdle();
        screen.reset();
    }
}

// The raised panel with its Reconnect row, as the screen shows it once it gives up on the
// picture: the button's title whole, the button inside the panel, every control a finger's size.
TEST_F(WatchVCLookTest, ThePanelsReconnectShowsWholeInsideThePanel) {
    openScreen();
    screen->view()->layoutIfNeeded();
    // Nothing ever plays: the first deadline gives up with the Reconnect buttons.
    emit(media::kRtmpPlayerError, "Connection refused");
    loop().advance(6);
    ASSERT_TRUE(screen_look::tapOn(*screen->moveBottomViewButton()));
    loop().advance(1);
    loop().runUntilIdle();
    screen_look::keepPicture(*window, "monitor-reconnect");
    const auto reconnect = panelReconnectButton();
    ASSERT_NE(reconnect, nullptr);
    EXPECT_EQ(reconnect->currentTitle(), "Reconnect");
    EXPECT_TRUE(screen_look::isSeenAndReadable(*reconnect));
    const auto panel = panelView()->convertRect(panelView()->bounds(), nullptr);
    EXPECT_TRUE(panel.contains(reconnect->convertRect(reconnect->bounds(), nullptr))) << "inside the panel";
    EXPECT_TRUE(screen_look::everyControlIsBigEnoughToTap(*window));
}

}  // namespace
