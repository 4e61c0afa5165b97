/*
 * Checks ServerManager's push-translation and brightness requests against a FakeTransport
 * installed as the default transport. The clock is manual, so requests and their completions run
 * only inside loop().runUntilIdle(). Console lines are captured, and the recording completion logs
 * a line of its own. That lets a test see whether the manager's console output comes before or
 * after the completion. The tests pin the HTTP method, URL, form fields, idle timeout,
 * locale-independent query values, and the way replies and failures reach the callbacks.
 */
#include <gtest/gtest.h>

#include "core/ServerManager.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/net/FakeTransport.h"
#include "platform/net/HttpError.h"
#include "tests/support/CommaDecimalLocale.h"
#include "tests/support/ManualClockTest.h"

namespace {

using net::FakeTransport;

class ServerManagerTest : public ManualClockTest {
protected:
    void SetUp() override {
        // Every expected URL below starts with this base; the fake answers, so nothing is sent on
        // the network.
        base::Config::shared().set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        // Installed before any request is made, so ServerManager's requests go to the fake.
        net::Transport::setDefault(fake);
        base::Log::startCapture();
    }
    // Console lines, with what each completion saw written in between as "completion: ...".
    std::vector<std::string> console() { return base::Log::captured(); }
    static void note(const std::string& line) { base::Log::log("completion: " + line); }

    ServerManager::Completion recordingCompletion() {
        // Writes one line per call, for example `completion: reply {"code":"0"}, no error`, or "no
        // reply" when the reply is empty.
        return [](const std::optional<nlohmann::json>& reply, const net::HttpError* error) {
            note(std::string(reply ? "reply " + reply->dump() : "no reply") + (error ? ", error" : ", no error"));
        };
    }

    std::shared_ptr<FakeTransport> fake = FakeTransport::create();
    ServerManager server;
};

TEST_F(ServerManagerTest, PushRegistrationIsAFormPostOfPlayerAndCode) {
    // Null completions are accepted; only the requests are checked here.
    server.setPushTranslationWithPlayerID("player-7", "ABCD2345", nullptr);
    server.deletePushTranslationWithPlayerID("player-7", "ABCD2345", nullptr);
    loop().runUntilIdle();

    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "http://zorvik.localhost:9/api/push/set_push_translation.php");
    EXPECT_EQ(requests[1].url, "http://zorvik.localhost:9/api/push/delete_push_translation.php");
    for (const auto& request : requests) {
        using Field = std::pair<std::string, std::string>;
        EXPECT_EQ(request.formFields, (std::vector<Field>{{"player_id", "player-7"}, {"translation_id", "ABCD2345"}}));
        EXPECT_EQ(request.idleTimeout, 25);
    }
}

TEST_F(ServerManagerTest, ConsoleLinesComeBeforeTheCompletion) {
    // Expected console lines for each case. An empty or non-JSON body logs the manager's fixed
    // message and the completion gets no reply. A JSON body is logged instead of that message. A
    // 500 logs an error line naming the URL and status, then the fixed message, then a completion
    // that has the error.
    struct Case {
        const char* name;
        bool deleting;
        FakeTransport::ScriptedReply reply;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty reply", false, {},
         {"Did set push translation!", "completion: no reply, no error"}},
        {"JSON reply", false, {.body = R"({"code":"0"})"},
         {R"({"code":"0"})", R"(completion: reply {"code":"0"}, no error)"}},
        {"reply that is no JSON", false, {.body = "<html>"},
         {"Did set push translation!", "completion: no reply, no error"}},
        {"failure", false, {.statusCode = 500, .body = "boom"},
         {"Error [http://zorvik.localhost:9/api/push/set_push_translation.php]: Request failed: internal server error (500)",
          "Did set push translation!", "completion: no reply, error"}},
        {"withdrawal, empty reply", true, {},
         {"Did delete Translations!", "completion: no reply, no error"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture restarts for each case, so each case compares only its own lines.
        base::Log::startCapture();
        // Scripts one reply for this request only.
        fake->respond(c.deleting ? "delete_push_translation.php" : "set_push_translation.php", c.reply, 1);
        if (c.deleting) {
            server.deletePushTranslationWithPlayerID("p", "ABCD2345", recordingCompletion());
        } else {
            server.setPushTranslationWithPlayerID("p", "ABCD2345", recordingCompletion());
        }
        // Nothing may be logged before the loop runs, which shows the completion never runs inside
        // the call itself.
        EXPECT_TRUE(console().empty()) << "completion ran inside the call";
        loop().runUntilIdle();
        EXPECT_EQ(console(), c.expected);
    }
}

TEST_F(ServerManagerTest, BrightnessGoesOutAsSixDecimalsWhateverTheLocale) {
    // With a locale whose decimal mark is a comma, the brightness must still go out as "0.500000"
    // for 0.5.
    CommaDecimalLocale german;
    ASSERT_TRUE(german.active());
    std::optional<std::string> received;
    bool succeeded = false;
    server.setBrightnessLevelWithTranslationCode(
        "ABCD2345", 0.5, [&](const std::optional<std::string>& text) { succeeded = true, received = text; }, nullptr);
    // Zero goes out as "0.000000", and null success and failure callbacks are allowed.
    server.setBrightnessLevelWithTranslationCode("ABCD2345", 0, nullptr, nullptr);
    loop().runUntilIdle();

    auto requests = fake->requestsTo("add_bright.php");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path(), "http://zorvik.localhost:9/api/add_bright.php");
    EXPECT_EQ(requests[0].query(), (std::map<std::string, std::string>{{"code", "ABCD2345"}, {"bright", "0.500000"}}));
    EXPECT_EQ(requests[1].query().at("bright"), "0.000000");
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(received, std::nullopt) << "an empty reply hands no text";
}

TEST_F(ServerManagerTest, BrightnessRepliesAndFailures) {
    // The latest script answers first.
    fake->respond("add_bright.php", {.error = net::HttpError::timeout()}, 1);
    // Scripts stack, so this "stored" reply answers the first request and the timeout answers the
    // second.
    fake->respond("add_bright.php", {.body = "stored"}, 1);
    std::vector<std::string> outcomes;
    auto success = [&](const std::optional<std::string>& text) { outcomes.push_back("ok " + text.value_or("nil")); };
    auto failure = [&](const net::HttpError& error) { outcomes.push_back("failed " + error.localizedDescription); };
    server.setBrightnessLevelWithTranslationCode("ABCD2345", 1, success, failure);
    loop().runUntilIdle();
    server.setBrightnessLevelWithTranslationCode("ABCD2345", 1, success, failure);
    loop().runUntilIdle();

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], "ok stored");
    EXPECT_EQ(outcomes[1], "failed " + net::HttpError::timeout().localizedDescription);
    // Only the failure logs a line. The rfind at position 0 checks it begins with the full URL,
    // including the query.
    ASSERT_EQ(console().size(), 1u);
    EXPECT_EQ(console()[0].rfind("Error [http://zorvik.localhost:9/api/add_bright.php?", 0), 0u) << console()[0];
}

TEST_F(ServerManagerTest, PushInfoSendsNothing) {
    // This call makes no request at all.
    server.sendPushInfoToServerWithStreamCode("ABCD2345");
    loop().runUntilIdle();
    EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
