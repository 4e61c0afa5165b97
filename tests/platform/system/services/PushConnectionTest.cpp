// The phone's connection to a push network, on the manual clock against a scripted transport:
// registration, tags, the long poll that hands each push over once, and the back-off.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushConnection.h"
#include "platform/system/PushService.h"
#include "tests/support/ManualClockTest.h"

namespace {

using nlohmann::json;
using Reply = net::FakeTransport::ScriptedReply;
namespace Option = sys::PresentationOption;

// Base address given to the connection. The scripted replies are keyed by a piece of the path, so
// "/pushes" answers a device's poll.
constexpr const char* kBase = "http://push.zorvik.localhost:9/push";

// A silent push has content-available and no alert, and it carries the sound name under custom.a.
// In PushServiceNetworkTest it goes to the received hook, not the presenter.
json silent(const std::string& name) { return {{"aps", {{"content-available", 1}}}, {"custom", {{"a", {{"audioToPlay", name}}}}}}; }
// An alert push with title and body. PushService shows it as the notification "push-<id>".
json alert() {
    return {{"aps", {{"alert", {{"title", "Zorvik"}, {"body", "Motion detected"}}}}},
            {"custom", {{"a", {{"translationID", "ABCD2345"}, {"push_type", "1"}}}}}};
}
// delay postpones the reply on the manual clock; this is how a long poll that waits is modeled.
Reply answer(const json& body, double delay = 0) { return {.body = body.dump(), .delay = delay}; }
// Wraps a list in the {"pushes": [...]} body that a poll answers with.
Reply pushes(const json& list, double delay = 0) { return answer({{"pushes", list}}, delay); }

class PushConnectionTest : public ManualClockTest {
protected:
    void SetUp() override {
        // These defaults hold in every test unless one rescripts them. A delayed empty poll lets
        // runUntilIdle stop while a poll waits, instead of polling again at once.
        transport_ = net::FakeTransport::create();
        // A poll that finds nothing answers when its wait is over.
        transport_->respond("/pushes", pushes(json::array(), sys::PushConnection::kPollWait));
        transport_->respond("/tags", answer({{"code", "0"}}));
    }

    // A connection over plain state of the test's own.
    std::shared_ptr<sys::PushConnection> connect() {
        // All device state lives in the fixture's fields: the stored id, every id handed to
        // subscribed, the last delivered id and the pending answer. storeDelivered also empties
        // pending_, because once the last id is stored the pending answer is done.
        connection_ = sys::PushConnection::create(
            kBase,
            {.subscriptionId = [this] { return id_; },
             .subscribed = [this](const std::string& id) { id_ = id; subscribed_.push_back(id); },
             .tags = [] { return json{{"streamID", "ABCD2345"}}; },
             .lastDelivered = [this] { return handled_; },
             .pending = [this] { return pending_; },
             .storePending = [this](const json& pushes) { pending_ = pushes; },
             .storeDelivered =
                 [this](int64_t lastId) {
                     handled_ = lastId;
                     pending_ = json::array();
                 },
             .deliver = [this](int64_t, const json& payload) { delivered_.push_back(payload); }},
            transport_);
        // start is called here, so each test only drives the loop.
        connection_->start();
        return connection_;
    }
    size_t requestsTo(const std::string& path) const { return transport_->requestsTo(path).size(); }

    std::shared_ptr<net::FakeTransport> transport_;
    std::shared_ptr<sys::PushConnection> connection_;
    std::string id_;
    std::vector<std::string> subscribed_;
    int64_t handled_ = 0;
    json pending_ = json::array();
    std::vector<json> delivered_;
};

TEST_F(PushConnectionTest, ANewDeviceGetsItsIdSendsItsTagsAndHearsEachPushOnce) {
    transport_->respond("/push/devices", answer({{"id", "dev-1"}}));
    // Pushes 4 and 5 come back in one poll answer, due 1 after the poll is sent.
    transport_->respond("/pushes", pushes({{{"id", 4}, {"payload", silent("zorvik_3.m4a")}}, {{"id", 5}, {"payload", alert()}}}), 1);
    // id_ is empty, so the connection first registers at /push/devices.
    connect();
    loop().runUntilIdle();

    EXPECT_EQ(subscribed_, std::vector<std::string>{"dev-1"});
    const auto tags = transport_->requestsTo("/push/devices/dev-1/tags");
    ASSERT_EQ(tags.size(), 1u);
    // The tags request body is the object the tags callback returns.
    EXPECT_EQ(json::parse(tags[0].body), json({{"streamID", "ABCD2345"}}));
    EXPECT_EQ(delivered_, (std::vector<json>{silent("zorvik_3.m4a"), alert()}));
    const auto polls = transport_->requestsTo("/push/devices/dev-1/pushes");
    ASSERT_EQ(polls.size(), 2u);
    // after carries the last delivered id: 0 at first, then 5 once pushes 4 and 5 are handed over.
    EXPECT_EQ(polls[0].query().at("after"), "0");
    EXPECT_EQ(polls[1].query().at("after"), "5");
    // The poll's idle timeout is at least kPollWait, so the transport does not cut off a poll that
    // is waiting for pushes.
    EXPECT_GE(polls[1].idleTimeout, sys::PushConnection::kPollWait);

    // The same pushes again (an answer lost on the way) are not handled twice.
    transport_->respond("/pushes", pushes({{{"id", 5}, {"payload", alert()}}, {{"id", 6}, {"payload", silent("a.m4a")}}}), 1);
    // The waiting poll ends empty after kPollWait, and the next one brings 5 and 6. Only 6 lies
    // past the last delivered id of 5, so delivered_ grows from 2 to 3.
    loop().advance(sys::PushConnection::kPollWait);
    EXPECT_EQ(delivered_.size(), 3u);
    EXPECT_EQ(delivered_.back(), silent("a.m4a"));
}

TEST_F(PushConnectionTest, FailuresAreRetriedAfterABackOffThatDoublesUpToThirtySeconds) {
    transport_->respond("/push/devices", {.statusCode = 503});
    connect();
    loop().runUntilIdle();
    ASSERT_EQ(requestsTo("/push/devices"), 1u);
    // The delay doubles 1, 2, 4, 8, 16 and is then held at 30. Each step checks that no request
    // goes out 0.01 before the deadline and exactly one goes out at it.
    for (double wait : {1, 2, 4, 8, 16, 30, 30}) {
        SCOPED_TRACE(wait);
        const size_t before = requestsTo("/push/devices");
        loop().advance(wait - 0.01);
        EXPECT_EQ(requestsTo("/push/devices"), before);
        loop().advance(0.01);
        EXPECT_EQ(requestsTo("/push/devices"), before + 1);
    }

    // The next answer starts the back-off over.
    transport_->respond("/push/devices", answer({{"id", "dev-2"}}));
    // The poll fails once with 502 right after registration succeeds.
    transport_->respond("/pushes", {.statusCode = 502}, 1);
    loop().advance(30);
    EXPECT_EQ(id_, "dev-2");
    EXPECT_EQ(requestsTo("/push/devices/dev-2/pushes"), 1u);
    // The successful registration reset the back-off, so the poll failure right after waits 1
    // rather than 60.
    EXPECT_EQ(connection_->retryDelay(), 1);
    loop().advance(1);
    EXPECT_EQ(requestsTo("/push/devices/dev-2/tags"), 2u) << "tags are told again at every reconnection";
    EXPECT_EQ(requestsTo("/push/devices/dev-2/pushes"), 2u);
}

TEST_F(PushConnectionTest, ANetworkThatForgotTheDeviceIsAskedForANewId) {
    id_ = "dev-old";
    // A 404 on the tags request for the stored id means the network no longer knows the device.
    transport_->respond("/push/devices/dev-old/tags", {.statusCode = 404});
    transport_->respond("/push/devices", answer({{"id", "dev-new"}}));
    connect();
    loop().runUntilIdle();
    // The connection clears the id by calling subscribed with an empty string. It registers again
    // only after the 1 back-off.
    EXPECT_EQ(subscribed_, std::vector<std::string>{""});
    loop().advance(1);
    EXPECT_EQ(subscribed_, (std::vector<std::string>{"", "dev-new"}));
    EXPECT_EQ(requestsTo("/push/devices/dev-new/pushes"), 1u);
}

TEST_F(PushConnectionTest, AnAnswerOfAnotherShapeIsAFailureNotAnEndlessLoop) {
    id_ = "dev-1";
    // "pushes" comes back as a string instead of an array.
    transport_->respond("/pushes", answer({{"pushes", "none"}}), 1);
    connect();
    loop().runUntilIdle();
    // The bad shape is handled as a failure: only one poll is sent, the back-off is set to 1, and
    // nothing is delivered.
    EXPECT_EQ(requestsTo("/pushes"), 1u);
    EXPECT_EQ(connection_->retryDelay(), 1);
    EXPECT_TRUE(delivered_.empty());
}

TEST_F(PushConnectionTest, StoppedItSendsNothingMoreAndHandsNothingOver) {
    id_ = "dev-1";
    // The answer with push 1 is due 2 after the poll is sent. Stopping at 1 comes before it
    // arrives.
    transport_->respond("/pushes", pushes({{{"id", 1}, {"payload", silent("zorvik_1.m4a")}}}, 2), 1);
    connect();
    loop().advance(1);
    connection_->stop();
    // Over the next 60 the late answer is not handed over and no further request is made.
    loop().advance(60);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(requestsTo("/pushes"), 1u);
}

// The push service client hands what the network sends to the application's entry points.
class PushServiceNetworkTest : public PushConnectionTest {
protected:
    void SetUp() override {
        PushConnectionTest::SetUp();
        // Each test gets its own store file, named after the test and removed first, so no state
        // from an earlier run carries over. The service is pointed at it before initialize.
        std::filesystem::remove(storePath());
        service_.resetForTesting(storePath());
        service_.initialize("app-id", json::object(), {},
                            {.autoPrompt = false, .inFocusDisplay = sys::InFocusDisplay::notification});
        // received gets silent pushes; inFront tells whether the application is in front, which
        // decides how alerts show.
        service_.setRemoteDelivery({.received = [this](const json& userInfo) { received_.push_back(userInfo); },
                                    .inFront = [this] { return inFront_; }});
        transport_->respond("/push/devices", answer({{"id", "dev-9"}}));
    }
    void TearDown() override {
        // The service is pointed away from the per-test store before the base TearDown runs.
        service_.resetForTesting(base::Paths::temporary() + "/push-network-unused.json");
        PushConnectionTest::TearDown();
    }

    static std::string storePath() {
        return base::Paths::temporary() + "/push-network-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
               ".json";
    }

    // Built on a path no test reads; SetUp moves it to the per-test store.
    sys::PushService service_{base::Paths::temporary() + "/push-network-unused.json"};
    std::vector<json> received_;
    bool inFront_ = false;
};

TEST_F(PushServiceNetworkTest, SilentPushesAreReceivedAndAlertsShowAsTheApplicationStands) {
    std::vector<sys::SubscriptionChange> changes;
    // The observer sees exactly one change, when the network assigns dev-9.
    service_.addSubscriptionObserver(this, [&](const sys::SubscriptionChange& change) { changes.push_back(change); });
    // A tag set before connecting goes out with the first tags request.
    service_.sendTag("translationID", "ABCD2345");
    transport_->respond("/pushes", pushes({{{"id", 1}, {"payload", silent("zorvik_2.m4a")}}, {{"id", 2}, {"payload", alert()}}}), 1);
    service_.connectToNetwork(kBase, transport_);
    loop().runUntilIdle();

    EXPECT_EQ(service_.subscriptionId(), "dev-9");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].currentId, "dev-9");
    EXPECT_EQ(json::parse(transport_->requestsTo("/tags").at(0).body), json({{"translationID", "ABCD2345"}}));
    EXPECT_EQ(received_, std::vector<json>{silent("zorvik_2.m4a")});
    // Not in front, so the alert is recorded as push-2 with banner, list and sound, while the
    // silent push 1 went to received.
    auto shown = sys::NotificationPresenter::shared().presentations();
    ASSERT_EQ(shown.size(), 1u) << "not in front: the system shows it";
    EXPECT_EQ(shown[0].notification.identifier, "push-2");
    EXPECT_EQ(shown[0].notification.body, "Motion detected");
    EXPECT_EQ(shown[0].options, Option::banner | Option::list | Option::sound);
    // lastHandledPush counts both the silent and the alert push.
    EXPECT_EQ(service_.lastHandledPush(), 2);

    // In front the in-focus display decides: here the presenter's delegate, and there is none.
    inFront_ = true;
    transport_->respond("/pushes", pushes({{{"id", 3}, {"payload", alert()}}}), 1);
    // Waits out the poll that is pending empty, so the next poll brings push 3.
    loop().advance(sys::PushConnection::kPollWait);
    shown = sys::NotificationPresenter::shared().presentations();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].options, Option::none);

    // A tag changed later reaches the network with the whole set.
    service_.sendTag("streamID", "QRST6789");
    loop().runUntilIdle();
    EXPECT_EQ(json::parse(transport_->requestsTo("/tags").back().body),
              json({{"translationID", "ABCD2345"}, {"streamID", "QRST6789"}}));
    service_.removeSubscriptionObserver(this);
}

// The network carries at most 4 KiB a push: a larger one in its answer is none of its, and is
// passed over as handled, so the next poll does not bring it back. The size is the push's text:
// a control character there takes six bytes (\u0001), so a payload of few characters can be over.
TEST_F(PushServiceNetworkTest, APushOver4KiBIsDroppedAndNotAskedForAgain) {
    // Pads a silent payload until its JSON text is exactly bytes long. Each 'p' is one byte of
    // text and each \x01 is six. For example, with 'p' and base text of D bytes, 4096 − D copies
    // of 'p' fill it. With \x01, (4096 − D) / 6 control characters are followed by the remainder
    // in 'p'.
    auto sized = [](size_t bytes, char filler) {
        json payload = silent("x");
        // pad is added empty first, so its key and quotes count toward the base size.
        payload["pad"] = "";
        const size_t left = bytes - payload.dump().size();
        const size_t width = filler == 'p' ? 1 : 6;
        payload["pad"] = std::string(left / width, filler) + std::string(left % width, 'p');
        return payload;
    };
    for (const size_t bytes : {4096u, 4097u}) {
        ASSERT_EQ(sized(bytes, 'p').dump().size(), bytes);
        ASSERT_EQ(sized(bytes, '\x01').dump().size(), bytes);
        // Fewer than 700 characters, yet the text reaches 4096 or 4097 bytes: the limit is
        // measured on the dumped text.
        ASSERT_LT(sized(bytes, '\x01')["pad"].get<std::string>().size(), 700u);
    }
    transport_->respond("/pushes",
                        pushes({{{"id", 1}, {"payload", sized(4096, 'p')}}, {{"id", 2}, {"payload", sized(4097, 'p')}},
                                {{"id", 3}, {"payload", sized(4096, '\x01')}}, {{"id", 4}, {"payload", sized(4097, '\x01')}}}),
                        1);
    service_.connectToNetwork(kBase, transport_);
    loop().runUntilIdle();

    // Only the two payloads of exactly 4096 bytes reach the application; pushes 2 and 4 are
    // dropped.
    EXPECT_EQ(received_, (std::vector<json>{sized(4096, 'p'), sized(4096, '\x01')}));
    // The dropped push 4 still counts as handled, so the next poll asks for pushes after 4.
    EXPECT_EQ(service_.lastHandledPush(), 4);
    loop().advance(1);
    EXPECT_EQ(transport_->requestsTo("/pushes").back().query().at("after"), "4");
}

// A flood of pushes in one answer is two durable writes of the device state: the pushes as pending
// before the first of them is handed over, the last one as delivered once all are; every push
// still reaches the application once.
TEST_F(PushServiceNetworkTest, AnAnswerOf60000PushesIsTwoWritesOfTheDeviceState) {
    json list = json::array();
    // 60000 empty payloads, each of which goes to the received hook.
    for (int id = 1; id <= 60000; ++id) list.push_back({{"id", id}, {"payload", json::object()}});
    transport_->respond("/pushes", pushes(list, 1), 1);
    service_.connectToNetwork(kBase, transport_);
    loop().runUntilIdle();
    // The answer is due 1 later, so no write for it has happened yet when this count is taken.
    const uint64_t writesBefore = service_.storeFileWrites();
    int64_t deliveredOnDisk = -1;
    json pendingOnDisk;
    size_t receivedCount = 0;
    // When the first push reaches the application, the hook reads the store file as it is on disk
    // at that moment.
    service_.setRemoteDelivery({.received = [&](const json&) {
        if (receivedCount++ > 0) return;
        const base::UserDefaults onDisk(storePath());
        deliveredOnDisk = onDisk.integerForKey("last_handled_push");
        pendingOnDisk = onDisk.objectForKey("pending_pushes");
    }});
    loop().advance(1);

    EXPECT_EQ(receivedCount, 60000u);
    EXPECT_EQ(service_.storeFileWrites() - writesBefore, 2u);
    // At that moment nothing was marked delivered yet, while all 60000 were already stored as
    // pending.
    EXPECT_EQ(deliveredOnDisk, 0);
    ASSERT_EQ(pendingOnDisk.size(), 60000u) << "the answer is stored before it is handed over";
    EXPECT_EQ(pendingOnDisk.back()["id"], 60000);
    const base::UserDefaults stored(storePath());
    EXPECT_EQ(stored.integerForKey("last_handled_push"), 60000);
    // After the final write, the pending list is gone and the last id is stored.
    EXPECT_TRUE(stored.objectForKey("pending_pushes").is_null());
}

// The process ends while it hands an answer over (here: the device state on disk as it was when the
// first push reached the application). The next launch hands every push of that answer over, and
// the network sending them again changes nothing: each shows once.
TEST_F(PushServiceNetworkTest, PushesOfAnAnswerCutShortComeAtTheNextLaunchAndEachOnce) {
    const std::string atTheEnd = storePath() + ".at-the-end";
    const json answer = {{{"id", 1}, {"payload", silent("zorvik_1.m4a")}}, {{"id", 2}, {"payload", alert()}},
                         {{"id", 3}, {"payload", alert()}}};
    transport_->respond("/pushes", pushes(answer, 1), 1);
    service_.setRemoteDelivery({.received = [&](const json&) {
        // The store file is copied when the first push is received, so the copy shows the state at
        // the moment the process would have ended.
        if (!std::filesystem::exists(atTheEnd)) std::filesystem::copy_file(storePath(), atTheEnd);
    }});
    service_.connectToNetwork(kBase, transport_);
    loop().advance(1);
    ASSERT_TRUE(std::filesystem::exists(atTheEnd));

    sys::NotificationPresenter::shared().resetForTesting();
    // The restart reads that copy: three pushes pending, none delivered. The first run's hook did
    // not fill received_, so received_ holds only what this launch delivers.
    service_.resetForTesting(atTheEnd);
    service_.setRemoteDelivery({.received = [this](const json& userInfo) { received_.push_back(userInfo); },
                                .inFront = [] { return false; }});
    json again = answer;
    again.push_back({{"id", 4}, {"payload", silent("zorvik_4.m4a")}});
    // The network sends 1 to 3 again, plus 4.
    transport_->respond("/pushes", pushes(again, 1), 1);
    service_.connectToNetwork(kBase, transport_);
    loop().advance(1);

    // Silent pushes 1 and 4 reach the application once each, and alerts 2 and 3 are shown once
    // each, so the repeated 1 to 3 added nothing.
    EXPECT_EQ(received_, (std::vector<json>{silent("zorvik_1.m4a"), silent("zorvik_4.m4a")}));
    std::vector<std::string> shown;
    for (const auto& presentation : sys::NotificationPresenter::shared().presentations()) {
        shown.push_back(presentation.notification.identifier);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"push-2", "push-3"}));
    EXPECT_EQ(service_.lastHandledPush(), 4);
    std::filesystem::remove(atTheEnd);
}

// A push's thread is the sender the centre groups by: a flood from two threads keeps the newest
// few of each.
TEST_F(PushServiceNetworkTest, AFloodOfAlertsKeepsTheNewestFewOfEachThread) {
    json list = json::array();
    for (int id = 1; id <= 40; ++id) {
        json payload = alert();
        // Odd ids go to one thread and even ids to the other, 20 each.
        payload["aps"]["thread-id"] = id % 2 ? "ABCD2345" : "EFGH6789";
        list.push_back({{"id", id}, {"payload", payload}});
    }
    transport_->respond("/pushes", pushes(list), 1);
    service_.connectToNetwork(kBase, transport_);
    loop().runUntilIdle();

    std::vector<std::string> shown;
    for (const auto& presentation : sys::NotificationPresenter::shared().presentations()) {
        shown.push_back(presentation.notification.threadIdentifier + "/" + presentation.notification.identifier);
    }
    std::vector<std::string> expected;
    // Each thread keeps its newest 8: odd 25 to 39 and even 26 to 40, which together are ids 25 to
    // 40 in order.
    for (int id = 25; id <= 40; ++id) expected.push_back(std::string(id % 2 ? "ABCD2345" : "EFGH6789") + "/push-" + std::to_string(id));
    EXPECT_EQ(shown, expected);
}

}  // namespace
