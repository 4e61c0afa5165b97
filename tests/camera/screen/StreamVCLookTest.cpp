// What a person sees on the camera phone's screen: the round buttons' pictures, and on the lock
// overlay a slider whose knob can be seen and pulled down to unlock.
#include "core/widgets/ZTSlideContainerView.h"
#include "core/widgets/ZTSlideView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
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
             {"camera switch", screen->cameraModeButton()},
             {"HD", screen->hdButton()},
             {"lock", screen->lockButton()},
             {"microphone", screen->disableAudioButton()}}) {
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

}  // namespace
