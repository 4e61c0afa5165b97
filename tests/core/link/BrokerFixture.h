#pragma once
// Tests against a real mosquitto over TLS: one broker per test suite, and the configuration
// pointed at it (broker host name under ".localhost", its port, its CA, the test salt).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/system/Device.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/WithoutWebRtcStack.h"

class BrokerTest : public RealClockTest {
protected:
    WithoutWebRtcStack noWebRtcStack;  // the states compared here are those of a phone without it
    static constexpr const char* kSalt = "zv_mqtt_test1";
    static constexpr const char* kBrokerHost = "mqtt.zorvik.localhost";

    static void SetUpTestSuite() {
        broker_ = std::make_unique<MosquittoServer>();
        brokerStarted_ = broker_->start();
    }
    static void TearDownTestSuite() { broker_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(brokerStarted_) << "mosquitto did not start:\n" << broker_->log();
        broker_->configureClients(kSalt);
        sys::Device::current().setShortVersion("3.2.0");
    }


    static MosquittoServer& broker() { return *broker_; }

private:
    static inline std::unique_ptr<MosquittoServer> broker_;
    static inline bool brokerStarted_ = false;
};
