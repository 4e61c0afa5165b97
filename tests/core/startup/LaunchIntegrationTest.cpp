/*
 * Runs the application's launch against a local HTTP server that is started for each test, on real
 * time, so requests and replies go through the network stack. SetUp points the API and files bases
 * at the server before the phone is set up. freshInstall then builds a new phone on the same
 * server and clears the recorded requests and scripted faults, so each table case starts clean.
 * Tests wait up to kWait for a console line or a request count, then check the stored code, the
 * push tags, the journal events and the request bodies.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/AppDelegate.h"
#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/Device.h"
#include "platform/system/PushService.h"
#include "standin/StandinServer.h"
#include "tests/core/startup/AppFixture.h"
#include "tests/support/ManualClockTest.h"

namespace {

// Time limit handed to runUntil for every wait.
constexpr double kWait = 10;

class LaunchAgainstService : public RealClockTest, protected AppFixture {
protected:
    void SetUp() override {
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        setUpPhoneOnServer();
    }
    void TearDown() override {
        tearDownPhone();
        server_->stop();
        RealClockTest::TearDown();
    }

    // Tearing the phone down takes the configuration back to its file's.
    void setUpPhoneOnServer() {
        // Both bases are set before setUpPhone, so the process started there reads the server's
        // addresses.
        base::Config::shared().set(base::ConfigKey::kApiBase, server_->apiBase());
        base::Config::shared().set(base::ConfigKey::kFilesBase, server_->filesBase());
        setUpPhone();
    }

    void freshInstall() {
        tearDownPhone();
        setUpPhoneOnServer();
        // Requests and faults are cleared after the new phone is up, so a case sees only its own
        // requests and its own scripted fault.
        server_->clearRequests();
        server_->clearFaults();
    }

    // Returns false if the condition is still unmet after kWait; callers wrap it in ASSERT_TRUE.
    bool waitFor(const std::function<bool()>& condition) { return loop().runUntil(condition, kWait); }

    bool waitForConsole(const std::function<bool(const std::string&)>& matches) {
        return waitFor([&] {
            // The console is read again on every poll, because lines are added while the loop
            // runs.
            const auto lines = consoleLines();
            return std::any_of(lines.begin(), lines.end(), matches);
        });
    }

    // Endpoints are named without the /api prefix; for example, "send_recording.php" counts the
    // requests to "/api/send_recording.php".
    size_t requestsTo(const std::string& endpoint) const { return server_->requestsTo("/api/" + endpoint).size(); }

    std::unique_ptr<standin::StandinServer> server_;
};

TEST_F(LaunchAgainstService, CheckCodeRepliesReplaceTheCodeOnlyWithAValidOne) {
    struct Case {
        const char* name;
        std::optional<standin::Fault> fault;  // none: the service's own answer
        const char* replacement;              // the service hands out another code
        const char* expectedCode;             // null: the code made on the phone stays
        bool refusalJournaled;
    } cases[] = {
        {"another valid code", std::nullopt, "QRST2345", "QRST2345", false},
        {"another code in lower case", standin::Fault{200, R"({"code":"zx9q8w7v","status":"success"})"}, nullptr,
         "ZX9Q8W7V", false},
        {"the same code", std::nullopt, nullptr, nullptr, false},
        {"an empty code", standin::Fault{200, R"({"code":"","status":"success"})"}, nullptr, nullptr, false},
        {"no code", standin::Fault{200, R"({"status":"success"})"}, nullptr, nullptr, false},
        {"a number", standin::Fault{200, R"({"code":12345678})"}, nullptr, nullptr, false},
        {"no JSON", standin::Fault{200, "<html>busy</html>"}, nullptr, nullptr, false},
        {"a server error", standin::Fault{500, R"({"code":"QRST2345"})"}, nullptr, nullptr, false},
        {"a path", standin::Fault{200, R"({"code":"../../x/AB"})"}, nullptr, nullptr, true},
        {"nine symbols", standin::Fault{200, R"({"code":"ABCD23456"})"}, nullptr, nullptr, true},
        {"a query in it", standin::Fault{200, R"({"code":"AB&x=1/C"})"}, nullptr, nullptr, true},
    };
    // Each case gets a fresh install, so the code made on its launch, the tags and the journal
    // belong to that case alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshInstall();
        // The fault is scripted for a single reply (the trailing 1), so only this launch's check
        // sees it.
        if (c.fault) server_->scriptFault("/api/check_code.php", *c.fault, 1);
        if (c.replacement) server_->replaceNextCheckedCode(c.replacement);

        launch();
        // Read right after launch(), this is the code the phone made before any check reply
        // arrived.
        const std::string madeCode = phoneCode();
        // Either outcome ends the wait: a check_code line on success, or an Error line naming
        // check_code on failure.
        ASSERT_TRUE(waitForConsole([](const std::string& line) {
            return line.starts_with("check_code:") ||
                   (line.starts_with("Error [") && line.find("check_code failed") != std::string::npos);
        }));

        // With no expected code, the made code must stay; for example, "an empty code" keeps
        // madeCode.
        const std::string expected = c.expectedCode ? c.expectedCode : madeCode;
        EXPECT_EQ(phoneCode(), expected);
        // A replacement is tagged after the made code, giving two tags in that order; for example,
        // the lower-case case expects {madeCode, "ZX9Q8W7V"}. Otherwise there is only the made
        // code.
        const auto expectedTags = c.expectedCode ? std::vector<std::string>{madeCode, expected}
                                                 : std::vector<std::string>{madeCode};
        EXPECT_EQ(streamIdTags(), expectedTags);
        const auto events = journalEvents();
        // Only the cases flagged as refused (a path, nine symbols, a query) must journal one
        // refusal; malformed replies and the server error journal none.
        EXPECT_EQ(std::count(events.begin(), events.end(), "check_code_refused"), c.refusalJournaled ? 1 : 0);
        // Only the 500 case has its error line checked word for word, including the made code in
        // the URL.
        if (c.fault && c.fault->status == 500) {
            EXPECT_TRUE(consoleHasLineStartingWith("Error [" + server_->apiBase() + "/check_code.php?code=" +
                                                   madeCode + "]: check_code failed"));
        }
    }
}

// A phone with a region and one without, each in a process of its own: when the report is in, the
// launch's code check and guest account are still on their way, and in a shared process they
// would land in the next phone.
class UserReportRegion : public LaunchAgainstService, public testing::WithParamInterface<const char*> {};

TEST_P(UserReportRegion, UserReportCarriesTheRegionWhenThePhoneHasOneThenTheRecordingFlag) {
    const std::string region = GetParam();
    sys::Device::current().setRegion(region);
    launch();
    // The test waits for the recording flag, which comes after the report, so once the flag is
    // seen the report is already in the server's log.
    ASSERT_TRUE(waitFor([&] { return requestsTo("send_recording.php") == 1; }));

    const auto report = server_->requestsTo("/api/update_user.php").front();
    std::map<std::string, std::string> expected = {{"user_id", phoneCode()}};
    // An empty region leaves the country field out rather than sending it empty.
    if (!region.empty()) expected["country"] = region;
    EXPECT_EQ(report.form, expected);
    const auto flag = server_->requestsTo("/api/send_recording.php").front();
    // The flag carries the same code that the report sent as user_id.
    EXPECT_EQ(flag.query, (std::map<std::string, std::string>{{"code", phoneCode()}, {"enabled", "0"}}));
}

INSTANTIATE_TEST_SUITE_P(LaunchAgainstService, UserReportRegion, testing::Values("DE", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // An empty parameter is named "NoRegion", because a test name cannot
                             // be empty.
                             return std::string(info.param).empty() ? std::string("NoRegion") : std::string(info.param);
                         });

TEST_F(LaunchAgainstService, RecordingFlagFollowsOnlyAReportTheServiceTook) {
    // The service answers update_user with status 500 even though the body looks like JSON.
    server_->scriptFault("/api/update_user.php", {500, R"({"code":"1"})"});
    // Being signed in with an ID makes the launch send update_user straight away, without making a
    // guest account.
    defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    defaults().setString("77", DefaultsKey::kUserID);
    launch();
    ASSERT_TRUE(waitForConsole([&](const std::string& line) {
        return line.starts_with("Error [" + server_->apiBase() + "/update_user.php]: ");
    }));
    EXPECT_EQ(requestsTo("update_user.php"), 1u);
    // A refused report is not followed by a send_recording request.
    EXPECT_EQ(requestsTo("send_recording.php"), 0u);
}

}  // namespace
