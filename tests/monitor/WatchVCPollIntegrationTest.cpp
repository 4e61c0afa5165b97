// The info poll beside a healthy MQTT link: the monitor's client logs in to a real mosquitto over
// TLS, and only every sixth tick of the process-wide count still queries the service.
#include <gtest/gtest.h>

#include "core/QZUserSettingsManager.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/MosquittoServer.h"

namespace {

class WatchVCPollIntegrationTest : public WatchVCTest {
protected:
    static constexpr const char* kSalt = "zv_mqtt_test1";

    static void SetUpTestSuite() {
        broker_ = std::make_unique<MosquittoServer>();
        brokerStarted_ = broker_->start() && broker_->addCameraCode(kCode, kSalt);
    }
    static void TearDownTestSuite() { broker_.reset(); }

    void SetUp() override {
        WatchVCTest::SetUp();
        ASSERT_TRUE(brokerStarted_) << "mosquitto did not start:\n" << broker_->log();
        broker_->configureClients(kSalt);
    }

    static inline std::unique_ptr<MosquittoServer> broker_;
    static inline bool brokerStarted_ = false;
};

TEST_F(WatchVCPollIntegrationTest, AHealthyLinkThinsThePollToEverySixthTickOfTheProcess) {
    QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(true);
    QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(1);
    openScreen();
    ASSERT_TRUE(loop().runUntil([] { return QZMqttSync::shared()->isHealthy(); }, 10)) << broker_->log();

    for (int tick = 0; tick < 13; ++tick) {
        const auto before = http->requestsTo("get_info.php").size();
        loop().advance(1);
        const bool queried = http->requestsTo("get_info.php").size() > before;
        EXPECT_EQ(queried, WatchCameraState::pollTicks() % 6 == 1)
            << "tick " << WatchCameraState::pollTicks();
        // The answer arrives before the next tick: a query still out would hold the poll back.
        loop().runUntilIdle();
    }

    QZMqttSync::shared()->stop();
    const auto before = http->requestsTo("get_info.php").size();
    loop().advance(1);
    loop().runUntilIdle();
    loop().advance(1);
    EXPECT_EQ(http->requestsTo("get_info.php").size(), before + 2) << "an unhealthy link polls on every tick";
}

}  // namespace
