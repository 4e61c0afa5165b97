// The first start's video guide as a person meets it: Play, pressed through the window's
// hit-testing, plays the guide's clip in the application's own player, its pictures changing
// every second in the player's place; a bundle without the clip draws no Play.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/VideoInstructionViewController.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/look/ScreenLook.h"
#include "tests/support/Views.h"

namespace {

// The clip is watched for four seconds of real time, and each of those seconds must bring at least
// five new pictures to the player's place.
constexpr double kWatchSeconds = 4;
constexpr int kNewPicturesEachSecond = 5;

class VideoGuidePlayTest : public RealClockTest {
protected:
    // The resource root is set before the main bundle is reset, so the rebuilt bundle reads from
    // that root. Each call then shows the controller in a fresh window.
    std::shared_ptr<VideoInstructionViewController> showGuide(const std::string& resourceRoot) {
        base::Config::shared().set(base::ConfigKey::kResourceRoot, resourceRoot);
        base::Bundle::resetMainForTesting();
        auto guide = std::make_shared<VideoInstructionViewController>();
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        window_->setRootViewController(guide);
        window_->makeKeyAndVisible();
        return guide;
    }

    // The player's place as drawn on the screen, one string of pixels.
    std::string playerPlace(const VideoInstructionViewController& guide) const {
        const auto screen = screen_look::draw(*window_);
        const auto box = guide.playerView()->frame();
        const double scale = screen->scale();
        const int rowBytes = screen->pixelWidth() * 4;
        std::string pixels;
        // Points are scaled to pixels at four bytes each. A player box 100 points wide on a
        // scale-3 screen gives 300 pixels, or 1200 bytes per row.
        for (int y = int(box.origin.y * scale); y < int((box.origin.y + box.size.height) * scale); ++y) {
            const auto* row = screen->pixels().data() + size_t(y) * rowBytes;
            pixels.append(reinterpret_cast<const char*>(row) + int(box.origin.x * scale) * 4, size_t(box.size.width * scale) * 4);
        }
        return pixels;
    }

    std::shared_ptr<ui::Window> window_;
};

TEST_F(VideoGuidePlayTest, PlayPlaysTheGuidesClipInTheApplicationsOwnPlayer) {
    auto guide = showGuide(ZORVIK_TEST_BUNDLE);
    ASSERT_NE(guide->playButton(), nullptr);
    const auto poster = playerPlace(*guide);
    ASSERT_TRUE(screen_look::tapOn(*guide->playButton()));

    std::vector<int> newPictures(int(kWatchSeconds), 0);
    std::string last = poster;
    const double start = base::Clock::now();
    while (base::Clock::now() - start < kWatchSeconds) {
        // The loop runs in 20 ms slices and the screen is redrawn after each one, so a picture
        // change is seen at most one slice late.
        loop().runFor(0.02);
        auto shown = playerPlace(*guide);
        // The elapsed time is floored to pick the second. A last sample taken just past four
        // seconds is clamped into the fourth counter instead of indexing past the vector.
        if (shown != last) ++newPictures[std::min(int(kWatchSeconds) - 1, int(base::Clock::now() - start))];
        last = std::move(shown);
    }
    for (int second = 0; second < int(kWatchSeconds); ++second) {
        EXPECT_GE(newPictures[second], kNewPicturesEachSecond) << "second " << second;
    }
    // The final picture must differ from the poster that was drawn before Play was tapped.
    EXPECT_NE(last, poster);
}

TEST_F(VideoGuidePlayTest, ABundleWithoutTheClipDrawsNoPlay) {
    // A freshly made temporary directory holds no clip, so the bundle has nothing to play.
    const auto empty = std::filesystem::path(base::Paths::temporary()) / "guide-without-clip";
    std::filesystem::create_directories(empty);
    auto guide = showGuide(empty.string());
    EXPECT_EQ(guide->playButton(), nullptr);
    // Besides the accessor returning null, no button anywhere in the view may carry the play.fill
    // image.
    EXPECT_TRUE(views::all<ui::Button>(*guide->view(), [](const ui::Button& button) {
                    return button.image() && button.image()->name() == "play.fill";
                }).empty());
}

}  // namespace
