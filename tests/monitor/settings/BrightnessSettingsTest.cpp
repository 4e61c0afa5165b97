// The brightness screen: the level is sent once the slider has rested for 0.4 s, even when the
// person has left the screen by then.
#include <gtest/gtest.h>

#include "monitor/BrightnessSettings.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "tests/monitor/settings/SettingsScreenFixture.h"

namespace {

class BrightnessSettingsTest : public SettingsScreenTest {
protected:
    // Creates the screen, gives it the camera code kCode and the starting slider level, and shows
    // it through the fixture's push, which returns the same screen for the test to inspect.
    std::shared_ptr<BrightnessSettings> open(float level) {
        auto screen = std::make_shared<BrightnessSettings>();
        screen->setTranslationCode(kCode);
        screen->setSliderValue(level);
        return push(screen);
    }

    // A person's slide on the slider to the place of the level on its track.
    static bool slideTo(const ui::Slider& slider, double level) {
        // The slide ends where the thumb's centre would sit for the given level. That point is
        // worked out in slider coordinates and converted into the window's, because slide works in
        // window coordinates. Its bool result is what the tests assert on.
        return slide(slider, slider.convertPoint(slider.thumbRectForValue(level).center(), slider.window().get()));
    }

    // The "bright" values sent for this camera, in order.
    std::vector<std::string> sentLevels() const {
        std::vector<std::string> levels;
        // Each request to add_bright.php must be a GET that carries code kCode. Its "bright" field
        // is collected in the order sent, as the screen formats it with six decimals; for example,
        // level 7 gives "7.000000".
        for (const auto& request : http->requestsTo("add_bright.php")) {
            EXPECT_EQ(request.method, "GET");
            auto query = request.query();
            EXPECT_EQ(query["code"], kCode);
            levels.push_back(query["bright"]);
        }
        return levels;
    }
};

TEST_F(BrightnessSettingsTest, OpensOnTheCamerasLevelWithItsTexts) {
    auto screen = open(7);
    EXPECT_DOUBLE_EQ(screen->brightnessSlider()->value(), 7);
    EXPECT_DOUBLE_EQ(screen->brightnessSlider()->maximumValue(), 10);
    EXPECT_EQ(screen->titleLabel()->text(), text("monitoring.brightness_title"));
    EXPECT_EQ(screen->defLabel()->text(), text("monitoring.brightness_subtitle"));
    // A full second with no slide still sends nothing, so opening the screen on its level is not a
    // change.
    loop().advance(1);
    EXPECT_TRUE(sentLevels().empty());
}

TEST_F(BrightnessSettingsTest, OnlyARestOf0Point4SecondsSendsTheLevelThen) {
    struct Move {
        double at;
        double level;
    };
    const struct Case {
        const char* name;
        std::vector<Move> moves;
        std::vector<std::string> levels;
    } cases[] = {
        {"two moves 0.3 s apart", {{0, 3}, {0.3, 7}}, {"7.000000"}},
        {"two moves 0.5 s apart", {{0, 3}, {0.5, 7}}, {"3.000000", "7.000000"}},
        {"a fractional level", {{0, 2.5}}, {"2.500000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(5);
        double now = 0;
        for (const auto& move : c.moves) {
            // Time moves on by the gap since the previous slide. In the "0.3 s apart" case, the
            // slide to 3 is followed 0.3 s later by the slide to 7. The first rest never reaches
            // 0.4 s, so only "7.000000" is sent.
            loop().advance(move.at - now);
            now = move.at;
            ASSERT_TRUE(slideTo(*screen->brightnessSlider(), move.level));
        }
        // This is 0.35 s after the last slide, so its send is still waiting. In the "0.5 s apart"
        // case, the slide to 3 has already sent at 0.4 s, which leaves one of the two expected
        // levels.
        loop().advance(0.4 - 0.05);
        EXPECT_EQ(sentLevels().size(), c.levels.size() - 1) << "the last move still waits";
        // This brings the wait to 0.45 s after the last slide, past the 0.4 s rest, so the last
        // level has gone out.
        loop().advance(0.1);
        EXPECT_EQ(sentLevels(), c.levels);
        leave();
        // Recorded requests are cleared so the next case counts only its own sends.
        http->clear();
    }
}

TEST_F(BrightnessSettingsTest, AContinuousDragSendsTheFinalLevelOnceAndConfirms) {
    auto screen = open(0);
    ASSERT_TRUE(slideTo(*screen->brightnessSlider(), 7));
    loop().advance(0.4 + 0.05);
    EXPECT_EQ(sentLevels(), (std::vector<std::string>{"7.000000"}));
    EXPECT_TRUE(shows("monitoring.brightness_alert"));
    // The confirmation is checked 3 s later: its 2 s display plus a one-second margin.
    loop().advance(2.0 + 1);
    EXPECT_FALSE(shows("monitoring.brightness_alert"));
}

TEST_F(BrightnessSettingsTest, LeavingRightAfterAMoveStillSendsTheLevel) {
    auto screen = open(5);
    ASSERT_TRUE(slideTo(*screen->brightnessSlider(), 8));
    loop().advance(0.2);
    leave();
    // Only a weak reference is kept after the test drops its own. That lets the test see whether
    // the pending send alone keeps the screen alive.
    std::weak_ptr<BrightnessSettings> weakScreen = screen;
    screen.reset();
    EXPECT_FALSE(weakScreen.expired()) << "the pending send holds the screen";
    // This is 0.3 s after the slide, still short of the rest, even though the screen has already
    // left.
    loop().advance(0.1);
    EXPECT_TRUE(sentLevels().empty());
    loop().advance(0.15);
    EXPECT_EQ(sentLevels(), (std::vector<std::string>{"8.000000"}));
    // Running the loop to idle lets the send's reply finish, after which nothing should hold the
    // screen.
    loop().runUntilIdle();
    EXPECT_TRUE(weakScreen.expired()) << "released once sent";
}

TEST_F(BrightnessSettingsTest, AFailedSendShowsNothingAndKeepsTheLevel) {
    http->respond("add_bright.php", {.statusCode = 500});
    auto screen = open(5);
    ASSERT_TRUE(slideTo(*screen->brightnessSlider(), 9));
    loop().advance(0.4 + 0.05);
    EXPECT_EQ(sentLevels(), (std::vector<std::string>{"9.000000"}));
    EXPECT_FALSE(shows("monitoring.brightness_alert"));
    // A 500 reply leaves the slider where the person put it instead of moving it back.
    EXPECT_NEAR(screen->brightnessSlider()->value(), 9, 1e-9);
}

}  // namespace
