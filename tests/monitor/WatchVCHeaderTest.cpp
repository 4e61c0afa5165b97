// The header line (title, network and battery) and the offline and camera-in-background plates.
#include <gtest/gtest.h>

#include "core/CodesHistory.h"
#include "platform/store/Database.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/monitor/WatchVCFixture.h"

namespace {

class WatchVCHeaderTest : public WatchVCTest {
protected:
    void TearDown() override {
        store::Database::resetDefaultForTesting();
        WatchVCTest::TearDown();
    }

    // The camera list's stored records, as the application's database holds them.
    void storeCameraTitle(const std::string& code, const std::string& title) {
        store::Configuration configuration;
        configuration.path = phone.dataRoot + "/default.store";
        configuration.objectTypes = {&CodesHistory::schema()};
        store::Database::setDefaultConfiguration(configuration);
        auto database = store::Database::defaultDatabase();
        database->write([&] {
            auto record = std::make_shared<CodesHistory>();
            record->setCode(code);
            record->setTitleString(title);
            database->add(record);
        });
    }

    bool statusLineHidden() const {
        return screen->batteryValue()->isHidden() && batteryOutline()->isHidden() && batteryEndCap()->isHidden() &&
               batteryFill()->isHidden();
    }
    // The camera's record with these header fields (absent when not given).
    void recordWith(const std::optional<std::string>& network, std::optional<double> battery, bool charging = false) {
        nlohmann::json record = {{"online", "1"}, {"is_charging", charging ? "1" : "0"}};
        if (network) record["network_type"] = *network;
        if (battery) record["bat_level"] = std::to_string(*battery);
        pushRecord(record);
    }
};

TEST_F(WatchVCHeaderTest, TheTitleIsTheKnownNameElseTheStoredNameElseTheCode) {
    openScreen(kCode, [](WatchVC& screen) { screen.setQzKnownName("Nursery"); });
    EXPECT_EQ(screen->streamCode()->text(), "Nursery");

    openScreen();
    EXPECT_EQ(screen->streamCode()->text(), kCode) << "no stored records";

    storeCameraTitle(kCode, "Hall");
    storeCameraTitle("QRST6789", "QRST6789");
    openScreen();
    EXPECT_EQ(screen->streamCode()->text(), "Hall");
    openScreen("QRST6789");
    EXPECT_EQ(screen->streamCode()->text(), "QRST6789") << "a stored title equal to the code";
}

TEST_F(WatchVCHeaderTest, TheStatusLineShowsWhatIsKnownWithACappedRedOrWhiteFill) {
    struct Case {
        std::optional<std::string> network;
        std::optional<double> battery;
        const char* text;
        bool red;
        double fillWidth;
    };
    const Case cases[] = {
        {std::nullopt, 15, "— | 15% ", true, 2.4},
        {"WiFi", std::nullopt, "WiFi | —% ", true, 0},
        {"LTE", 19.6, "LTE | 20% ", true, 19.6 * 0.16},
        {"LTE", 100, "LTE | 100% ", false, 16},
        {"5G", 150, "5G | 150% ", false, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        openScreen();
        ASSERT_TRUE(statusLineHidden());
        recordWith(c.network, c.battery);
        EXPECT_FALSE(statusLineHidden());
        EXPECT_EQ(screen->batteryValue()->text(), c.text);
        EXPECT_EQ(batteryFill()->backgroundColor(), c.red ? ui::Color::red() : ui::Color::white());
        EXPECT_DOUBLE_EQ(batteryFill()->frame().width(), c.fillWidth);
    }
}

TEST_F(WatchVCHeaderTest, KnownValuesAreNeverClearedAndTheFirstShowingIsJournalledOnce) {
    openScreen(kCode, [](WatchVC& screen) {
        screen.setQzKnownNetwork("3G");
        screen.setQzKnownBattery(80);
    });
    EXPECT_EQ(screen->batteryValue()->text(), "3G | 80% ");
    EXPECT_TRUE(phone.journalHas("mon_status_line_shown_list"));

    recordWith(std::string(), 0);
    EXPECT_EQ(screen->batteryValue()->text(), "3G | 80% ");
    pushState({{"battery", 64}});
    EXPECT_EQ(screen->batteryValue()->text(), "3G | 64% ");
    EXPECT_FALSE(phone.journalHas("mon_status_line_shown_mqtt")) << "journalled the first time only";

    openScreen();
    recordWith(std::nullopt, -5);
    EXPECT_TRUE(statusLineHidden()) << "nothing known yet";
    pushState({{"battery", 30}});
    EXPECT_EQ(screen->batteryValue()->text(), "— | 30% ");
    EXPECT_TRUE(phone.journalHas("mon_status_line_shown_mqtt"));
}

TEST_F(WatchVCHeaderTest, HidingTheLineAlsoHidesTheChargingMarkButShowingLeavesIt) {
    // A charging camera whose network and battery are not known yet: the mark shows alone.
    openScreen();
    recordWith(std::nullopt, std::nullopt, true);
    ASSERT_DOUBLE_EQ(chargingMark()->alpha(), 1);
    pushState({{"battery", 0}});
    EXPECT_TRUE(statusLineHidden());
    EXPECT_DOUBLE_EQ(chargingMark()->alpha(), 0);

    recordWith("LTE", std::nullopt, true);
    ASSERT_DOUBLE_EQ(chargingMark()->alpha(), 1);
    pushState({{"battery", 50}});
    EXPECT_FALSE(statusLineHidden());
    EXPECT_DOUBLE_EQ(chargingMark()->alpha(), 1);
}

TEST_F(WatchVCHeaderTest, TheHeaderIsLaidOutBelowTheSafeAreaAndThePanelHoldsIt) {
    openScreen();
    recordWith("LTE", 50);
    const auto title = screen->streamCode()->frame();
    EXPECT_DOUBLE_EQ(title.y(), 56.5) << "safe top 47 + 6 is below the minimum";
    EXPECT_DOUBLE_EQ(title.width(), std::max(iconButton("torch")->frame().minX() - 10 - title.x(), 120.0));

    const auto status = screen->batteryValue()->frame();
    EXPECT_DOUBLE_EQ(status.y(), title.maxY() + 6);
    EXPECT_GE(status.height(), 13);
    EXPECT_LE(status.width(), 220);
    EXPECT_GT(status.width(), 0);

    const auto outline = batteryOutline()->frame();
    EXPECT_DOUBLE_EQ(outline.x(), status.maxX());
    EXPECT_DOUBLE_EQ(outline.y(), std::round(status.midY() - outline.height() / 2));
    EXPECT_EQ(batteryEndCap()->frame().origin, (ui::Point{outline.maxX() - 1, outline.y() + 2}));
    EXPECT_EQ(chargingMark()->frame().origin, (ui::Point{outline.maxX() + 3, outline.y() + 1}));
    EXPECT_EQ(batteryFill()->frame().origin, (ui::Point{outline.x() + 2, outline.y() + 2}));

    const double panel = headerView()->frame().height();
    EXPECT_GE(panel, std::max(outline.maxY(), status.maxY()) + 9);
    const auto label = recordingLabel()->frame();
    EXPECT_DOUBLE_EQ(label.y(), panel + 12);
    EXPECT_DOUBLE_EQ(recordingDot()->frame().x(), label.x() - 15);
}

TEST_F(WatchVCHeaderTest, TheOfflinePlateIsRedrawnOnlyWhenTheLastSeenTimeMovesAMinute) {
    openScreen();
    pushRecord({{"online", "0"}, {"last_online_ago", "600"}});
    const auto first = screen->qzOfflinePlate();
    ASSERT_TRUE(first);
    EXPECT_EQ(lastSeenShown(), "Last seen 10 minutes ago");
    EXPECT_EQ(first->superview(), screen->view());
    EXPECT_EQ(screen->view()->subviews().back(), first) << "on top of everything";
    EXPECT_FALSE(first->isUserInteractionEnabled());
    EXPECT_EQ(first->center(), screen->view()->bounds().center());
    EXPECT_TRUE(screen->playerView()->isHidden());
    EXPECT_FALSE(showsWaitingText());
    EXPECT_FALSE(spinner()->isAnimating());

    pushRecord({{"online", "0"}, {"last_online_ago", "630"}});
    EXPECT_EQ(screen->qzOfflinePlate(), first);
    EXPECT_EQ(lastSeenShown(), "Last seen 10 minutes ago");
    pushRecord({{"online", "0"}, {"last_online_ago", "660"}});
    EXPECT_NE(screen->qzOfflinePlate(), first);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(lastSeenShown(), "Last seen 11 minutes ago");
    EXPECT_EQ(screen->view()->subviews().back(), screen->qzOfflinePlate());

    pushRecord({{"online", "1"}});
    EXPECT_FALSE(showsOfflinePlate());
    EXPECT_TRUE(phone.journalHas("mon_offline_hidden"));
    EXPECT_TRUE(showsWaitingText()) << "the waiting state is back";
}

// The camera's MQTT state says its application went to the background, and later that it is back.
TEST_F(WatchVCHeaderTest, TheBackgroundPlateStopsTheWaitAndItsEndArmsTheStallDeadline) {
    openScreen();
    emit(media::kRtmpPlayerBuffering);  // the stall deadline waits: nothing ever played, so it would give up
    pushState({{"online", 1}, {"bg", 1}});
    ASSERT_TRUE(showsBackgroundPlate());
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_FALSE(showsWaitingText());
    EXPECT_TRUE(screen->reconnectBtn()->isHidden());
    EXPECT_TRUE(phone.journalHas("mon_cam_bg_shown"));

    loop().advance(3);
    pushState({{"online", 1}});
    EXPECT_FALSE(showsBackgroundPlate());
    EXPECT_TRUE(phone.journalHas("mon_cam_bg_hidden"));
    EXPECT_TRUE(showsWaitingText());
    EXPECT_TRUE(spinner()->isAnimating());
    // The plate dropped the first deadline; the return armed a new one, 6 s from it.
    loop().advance(6 - 0.1);
    EXPECT_FALSE(phone.journalHas("mon_stall_nostream"));
    loop().advance(0.1);
    EXPECT_TRUE(phone.journalHas("mon_stall_nostream"));
}

TEST_F(WatchVCHeaderTest, APlayedPictureStaysUnderTheBackgroundPlate) {
    openScreen();
    playLive();
    pushState({{"online", 1}, {"bg", 1}});
    ASSERT_TRUE(showsBackgroundPlate());
    EXPECT_FALSE(screen->playerView()->isHidden());
    // The picture plays on: it takes the plate down, once.
    emit(media::kRtmpPlayerPlaying);
    EXPECT_FALSE(showsBackgroundPlate());
    emit(media::kRtmpPlayerPlaying);
    EXPECT_EQ(phone.journalCount("mon_cam_bg_hidden"), 1u);
    // The camera's return then finds no plate, so it sends the picture into no stall recovery.
    loop().advance(10);
    pushState({{"online", 1}});
    loop().advance(30);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_EQ(player->stops.size(), 0u);
}

TEST_F(WatchVCHeaderTest, OnlyOnePlateAtATime) {
    openScreen();
    pushState({{"online", 1}, {"bg", 1}});
    ASSERT_TRUE(showsBackgroundPlate());
    pushRecord({{"online", "0"}});
    EXPECT_FALSE(showsBackgroundPlate());
    ASSERT_TRUE(showsOfflinePlate());

    pushState({{"online", 1}, {"bg", 1}});
    EXPECT_NE(showsBackgroundPlate(), showsOfflinePlate());
}

}  // namespace
