// What a person sees on the camera phone's screen: the round buttons' pictures, the connection
// state between them in every language, and on the lock overlay a slider whose knob can be seen and
// pulled down to unlock.
#include "core/QZLocalizationSystem.h"
#include "core/widgets/ZTSlideContainerView.h"
#include "core/widgets/ZTSlideView.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"
#include "tests/camera/screen/StreamVCDeviceFixture.h"
#include "tests/support/look/ScreenLook.h"

namespace {

using StreamVCLookTest = StreamVCDeviceTest;

TEST_F(StreamVCLookTest, TheRoundButtonsShowTheirPicturesAndTheLockOverlayASliderThatUnlocks) {
    transport->respond("send_locked.php", {});
    openPublishingScreen();
    screen->view()->layoutIfNeeded();
    // The code's card of the first start flies into its corner.
    loop().advance(5);
    loop().runUntilIdle();
    screen_look::keepPicture(*window, "camera");
    for (const auto& [name, button] : std::initializer_list<std::pair<const char*, std::shared_ptr<ui::Button>>>{
             {"camera switch", switchButton()},
             {"HD", hdButton()},
             {"lock", screen->lockButton()},
             {"microphone", microphoneButton()}}) {
        EXPECT_TRUE(screen_look::isSeenAndReadable(*button)) << name;
        if (name != std::string("HD")) {
            EXPECT_TRUE(screen_look::isVisible(*button->imageView())) << name;
        }
    }

    ASSERT_TRUE(screen_look::tapOn(*screen->lockButton()));
    loop().runUntilIdle();
    ASSERT_FALSE(screen->lockView()->isHidden());
    screen_look::keepPicture(*window, "camera-locked");
    auto track = screen->dragContainerView();
    auto knob = track->dragView();
    ASSERT_NE(knob, nullptr);
    EXPECT_TRUE(screen_look::isVisible(*knob));

    // A finger pulls the knob from the top of the track to its bottom.
    const ui::Rect knobFrame = knob->convertRect(knob->bounds(), nullptr);
    const ui::Rect trackFrame = track->convertRect(track->bounds(), nullptr);
    ui::TouchSequence finger(window);
    ASSERT_TRUE(finger.begin({knobFrame.midX(), knobFrame.midY()}));
    for (double y = knobFrame.midY(); y <= trackFrame.maxY(); y += 20) finger.move({knobFrame.midX(), y});
    finger.end({knobFrame.midX(), trackFrame.maxY()});
    loop().runUntilIdle();
    EXPECT_TRUE(screen->lockView()->isHidden());
    EXPECT_EQ(requestsStartingWith("send_locked.php").back(), "send_locked.php?code=ABCD2345&is_locked=0");
}

// The state's text is drawn centred across the bar: in every language it stays clear of the HD and
// lock buttons on either side of it.
TEST_F(StreamVCLookTest, TheConnectionStateSitsBetweenTheRoundButtonsInEveryLanguage) {
    openPublishingScreen();
    screen->view()->layoutIfNeeded();
    // The one label of the bar the round buttons sit in.
    const auto barLabels = views::children<ui::Label>(*hdButton()->superview());
    ASSERT_EQ(barLabels.size(), 1u);
    const auto label = barLabels.front();
    const ui::Rect hd = hdButton()->convertRect(hdButton()->bounds(), nullptr);
    const ui::Rect lock = screen->lockButton()->convertRect(screen->lockButton()->bounds(), nullptr);
    const auto languages = base::Bundle::main()->localizations();
    ASSERT_EQ(languages.size(), 23u);
    for (const auto& language : languages) {
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        for (uint64_t state : {YMLiveStateConnecting, YMLiveStateConnected, YMLiveStateStopped, YMLiveStateError}) {
            socket()->report(state);
            loop().runUntilIdle();
            SCOPED_TRACE(language + " \"" + label->text() + "\"");
            EXPECT_TRUE(screen_look::textIsWhole(*label));
            const double width = label->sizeThatFits(label->bounds().size).width;
            const double middle = label->convertRect(label->bounds(), nullptr).midX();
            EXPECT_GE(middle - width / 2, hd.maxX());
            EXPECT_LE(middle + width / 2, lock.minX());
        }
    }
}

}  // namespace
