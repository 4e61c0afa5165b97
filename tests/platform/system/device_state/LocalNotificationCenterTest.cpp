/*
 * Tests the shared LocalNotificationCenter driven by a manual clock loop. A request with an
 * interval is delivered once that many seconds have passed, and one without an interval is
 * delivered when the loop next runs. Delivered notifications stay until they are removed by
 * identifier. Removing a pending request cancels it, adding the same identifier again replaces the
 * request and its timer, and invalid requests are reported through the completion callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/LocalNotificationCenter.h"
#include "tests/support/ManualClockTest.h"

using sys::LocalNotificationCenter;
using sys::NotificationRequest;

namespace {

class LocalNotificationCenterTest : public ManualClockTest {
protected:
    static LocalNotificationCenter& center() { return LocalNotificationCenter::shared(); }
    static NotificationRequest request(const std::string& identifier, std::optional<double> after,
                                       const std::string& body = "body") {
        // A request holds an identifier, content (title "Zorvik", the body, a flag and an empty
        // JSON object), and an interval in seconds, where nullopt means no delay.
        return {identifier, {"Zorvik", body, true, nlohmann::json::object()}, after};
    }
    static std::vector<std::string> pendingIds() {
        std::vector<std::string> ids;
        for (const auto& r : center().pendingRequests()) ids.push_back(r.identifier);
        return ids;
    }
    static std::vector<std::string> deliveredBodies() {
        std::vector<std::string> bodies;
        for (const auto& d : center().deliveredNotifications()) bodies.push_back(d.request.content.body);
        return bodies;
    }
};

TEST_F(LocalNotificationCenterTest, DeliversAfterItsIntervalAndKeepsItUntilRemoved) {
    center().add(request("later", 60.0));
    center().add(request("now", std::nullopt, "at once"));
    // Even the request without an interval needs the loop to run before it shows as delivered.
    loop().runUntilIdle();
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"later"});
    EXPECT_EQ(deliveredBodies(), std::vector<std::string>{"at once"});

    // At 59 seconds the request is still pending, and at 60 it is delivered, so delivery happens
    // at exactly the interval.
    loop().advance(59.0);
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"later"});
    loop().advance(1.0);
    EXPECT_TRUE(pendingIds().empty());
    EXPECT_EQ(deliveredBodies(), (std::vector<std::string>{"at once", "body"}));

    // Removing the delivered "later" leaves only the immediate one.
    center().removeDeliveredNotifications({"later"});
    EXPECT_EQ(deliveredBodies(), std::vector<std::string>{"at once"});
}

TEST_F(LocalNotificationCenterTest, RemovedPendingRequestIsNeverDelivered) {
    center().add(request("qz.cam.bg", 60.0));
    loop().advance(30.0);
    // The request is removed at 30 seconds, and advancing past its original 60 delivers nothing.
    center().removePendingNotificationRequests({"qz.cam.bg"});
    loop().advance(60.0);
    EXPECT_TRUE(pendingIds().empty());
    EXPECT_TRUE(deliveredBodies().empty());
}

TEST_F(LocalNotificationCenterTest, SameIdentifierReplacesThePendingRequest) {
    center().add(request("qz.cam.bg", 60.0, "first"));
    loop().advance(30.0);
    // Replacing at t = 30 starts a new 60 second timer. Nothing fires at 75, and "second" fires at
    // 90.
    center().add(request("qz.cam.bg", 60.0, "second"));
    loop().advance(45.0);
    EXPECT_TRUE(deliveredBodies().empty()) << "the first request's timer must be gone";
    loop().advance(15.0);
    EXPECT_EQ(deliveredBodies(), std::vector<std::string>{"second"});
}

TEST_F(LocalNotificationCenterTest, RefusesAnEmptyIdentifierOrAnIntervalNotAboveZero) {
    std::vector<std::string> answers;
    // The callback receives an error string, which is empty when the request was accepted.
    auto record = [&](const std::string& error) { answers.push_back(error); };
    center().add(request("", 5.0), record);
    // An interval of 0 is refused because it must be above zero, and the empty identifier is
    // refused as well, so only "fine" stays pending.
    center().add(request("zero", 0.0), record);
    center().add(request("fine", 5.0), record);
    loop().runUntilIdle();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0].empty());
    EXPECT_FALSE(answers[1].empty());
    EXPECT_EQ(answers[2], "");
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"fine"});
}

}  // namespace
