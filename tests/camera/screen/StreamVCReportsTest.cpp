// What the camera reports about the phone: battery, charging and network type to the service and
// in its MQTT state, the low-battery alert, the brightness baseline and the dim, and the clock.
#include "platform/system/Battery.h"
#include "platform/system/NetworkInfo.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Screen.h"
#include "tests/camera/screen/StreamVCDeviceFixture.h"

namespace {

using sys::BatteryReading;
using sys::BatteryState;

// Device-fixture screen tests with two helpers for driving the battery and reading the latest
// charge report.
class StreamVCReportsTest : public StreamVCDeviceTest {
protected:
    // The loop is drained after the reading changes so the screen's reaction (a charge report,
    // maybe a low-battery alert) has already run when the test checks requests.
    void setBattery(float level, BatteryState state) {
        sys::Battery::current().setReadingForTesting(BatteryReading{level, state});
        loop().runUntilIdle();
    }
    // Returns an empty map when no charge report was sent, so a lookup such as `["level"]` yields
    // an empty string instead of failing.
    std::map<std::string, std::string> lastChargeQuery() {
        auto sent = transport->requestsTo("push/add_charge.php");
        return sent.empty() ? std::map<std::string, std::string>{} : sent.back().query();
    }
};

TEST_F(StreamVCReportsTest, BatteryReportsCarryLevelChargingAndNetworkAndAlertBelowTwentyFive) {
    struct Case {
        float level;
        BatteryState state;
        const char* sentLevel;
        const char* charging;
        bool alert;
    };
    // The 0.24 and 0.25 rows pin the threshold: an alert below 25 %, none at exactly 25. Only
    // `unplugged` is reported as not charging; charging, full and unknown all send "1". A level of
    // -1 sends an empty level and no alert.
    const std::vector<Case> cases = {
        {0.24f, BatteryState::unplugged, "24", "0", true},
        {0.25f, BatteryState::unplugged, "25", "0", false},
        {0.10f, BatteryState::charging, "10", "1", true},
        {0.50f, BatteryState::full, "50", "1", false},
        {0.50f, BatteryState::unknown, "50", "1", false},
        // No battery: no level, and no alert.
        {-1.0f, BatteryState::unknown, "", "1", false},
    };
    // The service never takes the alert, so every report below 25 % sends one.
    transport->respond("send_push.php", failure());
    openScreen();
    loop().runUntilIdle();
    bool lte = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentLevel);
        setBattery(c.level, c.state);
        // The clear drops the report the battery change itself sent, so only the radio-triggered
        // one below is counted. The failure reply is scripted again after it so this row's alert
        // is never taken either.
        transport->clear();
        transport->respond("send_push.php", failure());
        // A change of radio sends the report again.
        lte = !lte;
        sys::NetworkInfo::setRadioAccessTechnology(lte ? sys::RadioAccessTechnology::kLTE : sys::RadioAccessTechnology::kEdge);
        loop().runUntilIdle();
        // Exactly one report per radio change, so each row's query belongs to that row.
        ASSERT_EQ(transport->requestsTo("push/add_charge.php").size(), 1u);
        auto query = lastChargeQuery();
        EXPECT_EQ(query["code"], kCode);
        EXPECT_EQ(query["level"], c.sentLevel);
        EXPECT_EQ(query["is_charging"], c.charging);
        EXPECT_EQ(query["network_type"], "WiFi");
        EXPECT_EQ(query["app_role"], "cam");
        EXPECT_EQ(transport->requestsTo("send_push.php").size(), c.alert ? 1u : 0u);
    }
}

TEST_F(StreamVCReportsTest, TheAlertRepeatsUntilTheServiceTakesItThenNeverAgain) {
    sys::Battery::current().setReadingForTesting(BatteryReading{0.24f, BatteryState::unplugged});
    // The failure is scripted for a single request: the alert sent at load is refused, and the
    // next one gets the default reply, which the screen treats as taken.
    transport->respond("send_push.php", failure(), 1);
    openScreen();
    loop().runUntilIdle();
    ASSERT_EQ(requestsStartingWith("send_push.php"),
              std::vector<std::string>{"send_push.php?translationID=ABCD2345&message=3"});

    // Not taken: the next low reading asks again; taken: no later one asks.
    setBattery(0.23f, BatteryState::unplugged);
    EXPECT_EQ(countRequests("send_push.php"), 2u);

    // After the taken alert, a rise to 90 % and a drop back to 20 % still send no alert (count
    // stays 2), though each change still sends a charge report.
    setBattery(0.9f, BatteryState::charging);
    setBattery(0.2f, BatteryState::unplugged);
    EXPECT_EQ(countRequests("send_push.php"), 2u);
    EXPECT_EQ(countRequests("push/add_charge.php"), 6u) << "every notice reports (level and state each)";
}

// 0.579 becomes 57.9: the service query rounds it to 58, while the MQTT state truncates it to 57.
TEST_F(StreamVCReportsTest, TheServiceGetsTheLevelRoundedAndMqttTruncated) {
    openScreen();
    connectMqtt();
    // Discards what the connect wrote, so the searches below only see bytes written for the
    // battery changes.
    streams.last().takeWritten();
    setBattery(0.579f, BatteryState::unplugged);
    EXPECT_EQ(lastChargeQuery()["level"], "58");
    auto written = streams.last().takeWritten();
    EXPECT_NE(written.find("\"battery\":57"), std::string::npos) << written;
    EXPECT_NE(written.find("\"charging\":0"), std::string::npos) << written;

    // 24 % is 24 in float arithmetic, as on the phone, not 23.
    setBattery(0.24f, BatteryState::charging);
    written = streams.last().takeWritten();
    EXPECT_NE(written.find("\"battery\":24"), std::string::npos) << written;
}

TEST_F(StreamVCReportsTest, NetworkTypeTexts) {
    openScreen();
    struct Case {
        net::NetworkStatus status;
        std::optional<std::string> radio;
        const char* version;
        const char* text;
    };
    using net::NetworkStatus;
    namespace radio = sys::RadioAccessTechnology;
    const std::vector<Case> cases = {
        {NetworkStatus::NotReachable, radio::kLTE, "16.4", "No network"},
        {NetworkStatus::ReachableViaWiFi, radio::kLTE, "16.4", "WiFi"},
        {NetworkStatus::ReachableViaWWAN, radio::kGPRS, "16.4", "GPRS"},
        {NetworkStatus::ReachableViaWWAN, radio::kEdge, "16.4", "EDGE"},
        {NetworkStatus::ReachableViaWWAN, radio::kCDMAEVDORevB, "16.4", "CDMAEVDOREVB"},
        {NetworkStatus::ReachableViaWWAN, radio::kEHRPD, "16.4", "EHRPD"},
        {NetworkStatus::ReachableViaWWAN, radio::kLTE, "16.4", "LTE"},
        {NetworkStatus::ReachableViaWWAN, radio::kNR, "14.0", "UNKNOWN"},
        {NetworkStatus::ReachableViaWWAN, radio::kNR, "14.1", "5G"},
        {NetworkStatus::ReachableViaWWAN, radio::kNRNSA, "16.4", "5G"},
        {NetworkStatus::ReachableViaWWAN, "RadioAccessTechnologySomethingNew", "16.4", "UNKNOWN"},
        {NetworkStatus::ReachableViaWWAN, std::nullopt, "16.4", "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        network->setStatus(c.status);
        sys::Device::current().setSystemVersion(c.version);
        // Each change of radio sends a report that names the network.
        sys::NetworkInfo::setRadioAccessTechnology(c.radio ? std::nullopt : std::optional<std::string>(radio::kLTE));
        sys::NetworkInfo::setRadioAccessTechnology(c.radio);
        loop().runUntilIdle();
        EXPECT_EQ(lastChargeQuery()["network_type"], c.text);
    }
}

TEST_F(StreamVCReportsTest, NoNetworkTravelsPercentEncoded) {
    network->setStatus(net::NetworkStatus::NotReachable);
    openScreen();
    loop().runUntilIdle();
    auto sent = transport->requestsTo("push/add_charge.php");
    ASSERT_FALSE(sent.empty());
    // The space in "No network" must arrive as %20 in the URL.
    EXPECT_NE(sent.back().url.find("network_type=No%20network"), std::string::npos) << sent.back().url;
}

TEST_F(StreamVCReportsTest, BatteryAndRadioChangesSendAReport) {
    openScreen();
    loop().runUntilIdle();
    auto before = countRequests("push/add_charge.php");
    setBattery(0.8f, BatteryState::unplugged);
    setBattery(0.7f, BatteryState::unplugged);
    sys::NetworkInfo::setRadioAccessTechnology(sys::RadioAccessTechnology::kLTE);
    // Battery changes report synchronously, but the radio change is only handled once the main
    // queue runs. So the count is +2 before `runUntilIdle` and +3 after.
    EXPECT_EQ(countRequests("push/add_charge.php"), before + 2) << "the radio's report waits for the main queue";
    loop().runUntilIdle();
    EXPECT_EQ(countRequests("push/add_charge.php"), before + 3);
}

TEST_F(StreamVCReportsTest, TheBaselineRetriesEveryFiveSecondsThenEveryThirty) {
    transport->respond("add_bright.php", failure());
    openScreen();
    loop().runUntilIdle();
    const auto sent = [&] { return transport->requestsTo("add_bright.php").size(); };
    ASSERT_EQ(sent(), 1u) << "sent as the screen loads";
    // The next request comes exactly `seconds` after the last one failed: none a moment before.
    constexpr double kMoment = 1.0 / 1024;  // exact in binary, so the clock lands on the due time
    const auto nextComesAfter = [&](double seconds) {
        const size_t before = sent();
        loop().advance(seconds - kMoment);
        EXPECT_EQ(sent(), before) << "a moment before " << seconds << " s";
        loop().advance(kMoment);
        EXPECT_EQ(sent(), before + 1) << "at " << seconds << " s";
    };
    // Eleven retries 5 s apart; then 30 s.
    for (int retry = 1; retry <= 13; ++retry) {
        SCOPED_TRACE("retry " + std::to_string(retry));
        // Retries 1–11 wait 5 s each; retries 12 and 13 wait 30 s.
        nextComesAfter(retry <= 11 ? 5 : 30);
    }
    auto query = transport->requestsTo("add_bright.php").front().query();
    EXPECT_EQ(query["code"], kCode);
    // The baseline brightness is sent formatted with six decimals.
    EXPECT_EQ(query["bright"], "5.000000");
    // Without a baseline a record's brightness is not applied.
    postMqttInfo({{"bright_level", 3}});
    // While no baseline was accepted, the record's level 3 is ignored and the brightness stays at
    // 0.5.
    EXPECT_DOUBLE_EQ(ui::Screen::main().brightness(), 0.5);

    transport->respond("add_bright.php", body("ok"));
    // The next 30 s retry is the one that gets "ok". Afterwards level 3 maps to 0.3, and no
    // further baseline request follows in the next 120 s.
    loop().advance(30);
    postMqttInfo({{"bright_level", 3}});
    EXPECT_DOUBLE_EQ(ui::Screen::main().brightness(), 0.3);
    auto count = transport->requestsTo("add_bright.php").size();
    loop().advance(120);
    EXPECT_EQ(transport->requestsTo("add_bright.php").size(), count);
}

TEST_F(StreamVCReportsTest, BaselineRetriesEndWhenTheScreenIsLeft) {
    transport->respond("add_bright.php", failure());
    openScreen();
    loop().runUntilIdle();
    // Leaving the screen cancels the pending 5 s retry, so nothing more is sent in 100 s.
    leave();
    auto count = transport->requestsTo("add_bright.php").size();
    loop().advance(100);
    EXPECT_EQ(transport->requestsTo("add_bright.php").size(), count);
}

TEST_F(StreamVCReportsTest, TenMinutesOnTheScreenAskTheServiceToDim) {
    openScreen();
    loop().runUntilIdle();
    transport->clear();
    // The dim request goes out at exactly 600 s after load, not a second earlier, and asks for a
    // brightness of "0.000000".
    loop().advance(600 - 1);
    EXPECT_EQ(countRequests("add_bright.php"), 0u);
    loop().advance(1);
    ASSERT_EQ(transport->requestsTo("add_bright.php").size(), 1u);
    EXPECT_EQ(transport->requestsTo("add_bright.php")[0].query()["bright"], "0.000000");
}

TEST_F(StreamVCReportsTest, NoDimOnceTheScreenDisappeared) {
    openScreen();
    loop().runUntilIdle();
    transport->clear();
    // Only `viewWillDisappear` is called; that alone is enough to cancel the 600 s dim timer.
    screen->viewWillDisappear(false);
    loop().advance(600 + 1);
    EXPECT_EQ(countRequests("add_bright.php"), 0u);
}

TEST_F(StreamVCReportsTest, TheClockCountsFromTheLoadAndWrapsAfterADay) {
    const double loadedAt = base::Clock::wallTime();
    openScreen();
    loop().advance(0.1);
    EXPECT_EQ(clockLabel()->text(), "00:00:00");
    loop().advance(2.0);
    EXPECT_EQ(clockLabel()->text(), "00:00:02");
    // Long visits, without ticking through them (the phone slept).
    for (const auto& [elapsed, text] :
         std::vector<std::pair<double, std::string>>{{3723, "01:02:03"}, {25 * 3600, "01:00:00"}}) {
        // Subtracts the time already elapsed since load, so the total becomes exactly `elapsed`.
        // 3723 s reads 01:02:03. 25 h wraps past a day to 01:00:00. The wall clock jumps without
        // ticking the loop through the gap.
        base::Clock::advanceManual(elapsed - (base::Clock::wallTime() - loadedAt));
        // The short advance lets the label refresh from the new wall time.
        loop().advance(0.1);
        EXPECT_EQ(clockLabel()->text(), text);
    }
}

}  // namespace
