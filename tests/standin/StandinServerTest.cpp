/*
 * Checks the StandinServer's own machinery: how each request is recorded, how scripted faults
 * replace, delay or drop answers, how stop() and port binding behave, and which user tokens pass
 * the check. answering, delayed and dropping build the Fault values handed to scriptFault.
 * scriptFault takes a path, a fault and an optional count of requests it applies to.
 */
#include <chrono>
#include <future>

#include "tests/standin/StandinFixture.h"

namespace {

using standin::Fault;

// A Fault that answers with the given status, body and headers; every other field keeps its
// default.
Fault answering(int status, std::string body, std::map<std::string, std::string> headers = {}) {
    Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.headers = std::move(headers);
    return fault;
}

// Answers 200 with the body after waiting the given number of seconds.
Fault delayed(double seconds, std::string body) {
    Fault fault = answering(200, std::move(body));
    fault.delaySeconds = seconds;
    return fault;
}

// Closes the connection without writing any reply.
Fault dropping() {
    Fault fault;
    fault.dropConnection = true;
    return fault;
}

class StandinRecordingTest : public StandinFixture {};

TEST_F(StandinRecordingTest, KeepsRawTargetDecodedQueryAndLowerCaseHeaders) {
    auto raw = client();
    // With the client's encoding off, the target goes out exactly as written, so the server's own
    // decoding is what gets checked.
    raw.set_url_encode(false);
    auto result = raw.Get("/api/check_code.php?code=ab%2Bcd%201&note=a+b&code=SECOND",
                          httplib::Headers{{"X-Trace-Id", "t-1"}});
    ASSERT_TRUE(result);

    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/check_code.php");
    EXPECT_EQ(request.target, "/api/check_code.php?code=ab%2Bcd%201&note=a+b&code=SECOND");
    // %2B decodes to '+', while %20 and a bare '+' decode to a space. Of the two code values, only
    // the first is kept.
    EXPECT_EQ(request.query, (std::map<std::string, std::string>{{"code", "ab+cd 1"}, {"note", "a b"}}));
    EXPECT_TRUE(request.form.empty());
    EXPECT_EQ(request.headers.at("x-trace-id"), "t-1");
    // Header names are stored lower-cased only; the original spelling is not a key.
    EXPECT_EQ(request.headers.count("X-Trace-Id"), 0u);
}

TEST_F(StandinRecordingTest, KeepsFormFieldsApartFromTheQuery) {
    // The client encodes the form, so the '&' in "u&1" arrives inside the value, and the URL's
    // query string is recorded apart from the form.
    ASSERT_TRUE(client().Post("/api/update_user.php?from=query", httplib::Params{{"user_id", "u&1"}, {"country", "DE"}}));

    const auto request = server().requestsTo("/api/update_user.php").at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query, (std::map<std::string, std::string>{{"from", "query"}}));
    EXPECT_EQ(request.form, (std::map<std::string, std::string>{{"user_id", "u&1"}, {"country", "DE"}}));
    // A form body leaves json null.
    EXPECT_TRUE(request.json.is_null());
}

TEST_F(StandinRecordingTest, ParsesJsonBodiesAndLeavesOtherBodiesRaw) {
    // json is filled only when the body parses and is sent as application/json. The broken body
    // and the JSON sent as text/plain both leave it null and keep the raw body.
    ASSERT_TRUE(client().Post("/api/metrics_report.php", R"({"kind":"crash","n":[1,2]})", "application/json"));
    ASSERT_TRUE(client().Post("/api/metrics_report.php", "{not json", "application/json"));
    ASSERT_TRUE(client().Post("/api/metrics_report.php", R"({"kind":"x"})", "text/plain"));

    const auto requests = server().requestsTo("/api/metrics_report.php");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].json, (nlohmann::json{{"kind", "crash"}, {"n", {1, 2}}}));
    EXPECT_TRUE(requests[1].json.is_null());
    EXPECT_EQ(requests[1].body, "{not json");
    EXPECT_TRUE(requests[2].json.is_null());
}

TEST_F(StandinRecordingTest, SplitsMultipartIntoTextFieldsAndFileParts) {
    // The length constructor keeps the embedded zero byte, where a plain C string would end.
    const std::string video("\x00\x01mp4\xff", 6);
    // Each item is name, content, filename and content type. The item without a filename becomes a
    // form field and the one with a filename becomes a part.
    httplib::MultipartFormDataItems items = {
        {"code", "ABCD2345", "", ""},
        {"file", video, "clip 1.mp4", "video/mp4"},
    };
    ASSERT_TRUE(client().Post("/api/upload_video.php", items));

    const auto request = server().requestsTo("/api/upload_video.php").at(0);
    EXPECT_EQ(request.form, (std::map<std::string, std::string>{{"code", "ABCD2345"}}));
    ASSERT_EQ(request.parts.size(), 1u);
    EXPECT_EQ(request.parts[0].name, "file");
    EXPECT_EQ(request.parts[0].filename, "clip 1.mp4");
    EXPECT_EQ(request.parts[0].contentType, "video/mp4");
    EXPECT_EQ(request.parts[0].data, video);
}

TEST_F(StandinRecordingTest, UnknownPathsAnswerNotFoundAndAreRecorded) {
    auto result = client().Get("/api/no_such.php?x=1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    // An unknown path gets a JSON 404 and is still recorded.
    EXPECT_EQ(jsonOf(result), (nlohmann::json{{"code", "404"}, {"message", "not found"}}));
    EXPECT_EQ(server().requestsTo("/api/no_such.php").size(), 1u);

    server().clearRequests();
    EXPECT_TRUE(server().requests().empty());
}

class StandinFaultTest : public StandinFixture {};

TEST_F(StandinFaultTest, AnswersInPlaceOfTheEndpointForAsManyRequestsAsScripted) {
    // The count of 2 covers exactly two requests; the third reaches the endpoint as usual.
    server().scriptFault("/api/check_code.php", answering(503, R"({"code":"9"})"), 2);

    for (int i = 0; i < 2; ++i) {
        auto result = client().Get("/api/check_code.php?code=ABCD2345");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 503);
        EXPECT_EQ(result->body, R"({"code":"9"})");
        // With no Content-Type header in the fault, the JSON body is sent as application/json.
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    }
    auto third = client().Get("/api/check_code.php?code=ABCD2345");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
    EXPECT_EQ(jsonOf(third).value("status", ""), "success");
    // The faulted requests reached no endpoint: the code was free for the third.
    EXPECT_EQ(jsonOf(third).value("code", ""), "ABCD2345");
    EXPECT_EQ(server().requestsTo("/api/check_code.php").size(), 3u);
}

TEST_F(StandinFaultTest, UnlimitedFaultLastsUntilCleared) {
    // Without a count, the fault applies to every request until clearFaults.
    server().scriptFault("/api/add_bright.php", answering(200, "<html>busy</html>"));
    for (int i = 0; i < 3; ++i) {
        auto result = client().Get("/api/add_bright.php?code=ABCD2345&bright=0.5");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->body, "<html>busy</html>");
        // The non-JSON body goes out as text/plain.
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain");
    }
    // The faulted requests never reached the endpoint, so no brightness was stored.
    EXPECT_FALSE(store().cameraFields("ABCD2345").contains("bright_level"));

    server().clearFaults();
    EXPECT_EQ(get("/api/add_bright.php?code=ABCD2345&bright=0.5"), (nlohmann::json{{"code", "0"}}));
}

TEST_F(StandinFaultTest, RedirectCarriesItsLocation) {
    server().scriptFault("/api/check_code.php",
                         answering(302, "", {{"Location", "http://elsewhere.localhost/x"}}), 1);
    auto result = client().Get("/api/check_code.php?code=ABCD2345");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->get_header_value("Location"), "http://elsewhere.localhost/x");
}

TEST_F(StandinFaultTest, ContentTypeHeaderOfAFaultWins) {
    // The fault's own content-type header, given here in lower case, replaces the default rather
    // than adding a second one.
    server().scriptFault("/api/check_code.php", answering(200, "{}", {{"content-type", "text/html"}}), 1);
    auto result = client().Get("/api/check_code.php");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(result->get_header_value_count("Content-Type"), 1u);
}

TEST_F(StandinFaultTest, DelayOutlastsAShortReadTimeout) {
    // 0.4 s is longer than the first client's 0.1 s read timeout but well within the second
    // client's 3 s. The count of 2 covers both requests.
    server().scriptFault("/api/check_code.php", delayed(0.4, R"({"late":true})"), 2);

    auto impatient = client(0.1).Get("/api/check_code.php");
    EXPECT_FALSE(impatient);
    EXPECT_EQ(impatient.error(), httplib::Error::Read);

    const auto started = std::chrono::steady_clock::now();
    auto patient = client(3).Get("/api/check_code.php");
    ASSERT_TRUE(patient);
    EXPECT_EQ(patient->body, R"({"late":true})");
    // 350 ms allows 50 ms of slack under the scripted 0.4 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(350));
}

TEST_F(StandinFaultTest, DropClosesTheConnectionWithoutAReply) {
    // The dropped request is still recorded but reaches no endpoint, and the count of 1 lets the
    // next one through.
    server().scriptFault("/api/update_user.php", dropping(), 1);

    auto dropped = client().Post("/api/update_user.php", httplib::Params{{"user_id", "u1"}});
    EXPECT_FALSE(dropped);
    EXPECT_EQ(server().requestsTo("/api/update_user.php").size(), 1u);
    EXPECT_FALSE(store().userReport("u1"));

    EXPECT_EQ(postForm("/api/update_user.php", {{"user_id", "u1"}}).value("status", ""), "success");
}

class StandinLifecycleTest : public StandinFixture {};

TEST_F(StandinLifecycleTest, StopEndsAPendingDelayAtOnce) {
    // With no count, every request would wait 30 s. The client's 40 s read timeout is longer
    // still, so only stop() can end the wait within the test.
    server().scriptFault("/api/check_code.php", delayed(30, ""));
    auto pending = std::async(std::launch::async, [port = server().port()] {
        httplib::Client slow("127.0.0.1", port);
        slow.set_read_timeout(std::chrono::seconds(40));
        return slow.Get("/api/check_code.php").error();
    });
    // The request is under way once it is recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for at most 5 s until the server has recorded the request, which shows it is inside
    // the delay.
    while (server().requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // leaves the cores to the server
    }
    ASSERT_EQ(server().requests().size(), 1u);

    const auto started = std::chrono::steady_clock::now();
    // stop() has to interrupt the delay rather than wait it out. Afterwards the pending client
    // must get its answer or error within 5 s.
    server().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "not the delay's 30 s";
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(StandinLifecycleTest, BaseUrlUsesTheWebDomainAndTheBoundPort) {
    const std::string domain = base::Config::shared().string(base::ConfigKey::kWebDomain, "127.0.0.1");
    const std::string base = "http://" + domain + ":" + std::to_string(server().port());
    EXPECT_GT(server().port(), 0);
    EXPECT_EQ(server().baseUrl(), base);
    EXPECT_EQ(server().apiBase(), base + "/api");
    EXPECT_EQ(server().filesBase(), base + "/uploads");
}

TEST_F(StandinLifecycleTest, TakenPortFailsToStart) {
    standin::Options options;
    // Asking for the port the fixture's server already holds makes start() return false.
    options.port = server().port();
    standin::StandinServer second(options);
    EXPECT_FALSE(second.start());
}

class StandinTokenTest : public StandinFixture {};

// One token check: which identifiers to send, whether they travel in a form or a query, and
// whether the service should accept them.
struct TokenCase {
    const char* name;
    std::optional<std::string> userId;
    std::optional<std::string> token;
    bool inForm;
    bool accepted;
};

// Expected tokens are SHA-1 of user id + "standin_salt1" + "@" + user id, worked out by hand.
const TokenCase kTokenCases[] = {
    {"RightTokenInQuery", "user42", "e3e8726c28c269bf1ac80dff206f3a7b89681c52", false, true},
    {"RightTokenInForm", "user42", "e3e8726c28c269bf1ac80dff206f3a7b89681c52", true, true},
    {"TokenOfAnotherUser", "user43", "e3e8726c28c269bf1ac80dff206f3a7b89681c52", false, false},
    {"UpperCaseToken", "user42", "E3E8726C28C269BF1AC80DFF206F3A7B89681C52", true, false},
    {"EmptyToken", "user42", "", false, false},
    {"UserIdAlone", "user42", std::nullopt, false, true},
    {"TokenWithoutUserIdIsTheEmptyIdentifiers", std::nullopt, "5a7a7b97bd34390433e2238cf743c50ce0985cae", true, true},
};

// Query cases go to send_recording.php, form cases to push/set_push_translation.php; a request that
// passes the check leaves its record in the store, one that fails leaves none.
TEST_F(StandinTokenTest, ChecksTheTokenWhereOneIsCarried) {
    // A distinct code per case keeps one case's record from satisfying the next case's check.
    int index = 0;
    for (const auto& testCase : kTokenCases) {
        // Taken together, the cases show a token is checked whenever one is present, even an empty
        // one, and compared case-sensitively. When no user id is sent, the token is checked
        // against an empty user id. A user id without a token passes.
        SCOPED_TRACE(testCase.name);
        const std::string code = "TOKENCA" + std::to_string(index++);
        httplib::Params fields;
        if (testCase.userId) fields.emplace("user_id", *testCase.userId);
        if (testCase.token) fields.emplace("token", *testCase.token);

        auto send = [&] {
            if (testCase.inForm) {
                fields.emplace("player_id", "player-1");
                fields.emplace("translation_id", code);
                // Form cases post to set_push_translation, with the player and the code as
                // translation_id.
                return client().Post("/api/push/set_push_translation.php", fields);
            }
            fields.emplace("code", code);
            fields.emplace("enabled", "1");
            // Query cases hand the fields to Get, which puts them into the query string of
            // send_recording.php.
            return client().Get("/api/send_recording.php", fields, httplib::Headers{});
        };
        auto result = send();
        ASSERT_TRUE(result);
        // The request's effect is read from the store: a push registration for form cases, and an
        // is_recording camera field for query cases.
        const bool acted = testCase.inForm ? !store().pushRegistrations(code).empty()
                                           : store().cameraFields(code).contains("is_recording");
        if (testCase.accepted) {
            EXPECT_EQ(result->status, 200);
            EXPECT_EQ(jsonOf(result).value("code", ""), "0");
            EXPECT_TRUE(acted);
        } else {
            // A refused token answers 403 with a fixed JSON message and changes nothing.
            EXPECT_EQ(result->status, 403);
            EXPECT_EQ(jsonOf(result), (nlohmann::json{{"code", "403"}, {"message", "bad token"}}));
            EXPECT_FALSE(acted);
        }
    }
}

TEST_F(StandinTokenTest, WithoutAConfiguredSaltNoTokenIsRight) {
    // The fixture's server was started with the salt, so a second server is started after removing
    // it; TearDown puts the saved salt back.
    base::Config::shared().remove(base::ConfigKey::kRequestTokenSalt);
    standin::StandinServer unsalted;
    ASSERT_TRUE(unsalted.start());
    httplib::Client plain("127.0.0.1", unsalted.port());
    plain.set_read_timeout(std::chrono::seconds(3));

    // What the token would be with an empty salt: SHA-1 of "user42@user42".
    auto result = plain.Get("/api/send_recording.php?code=ABCD2345&enabled=1&user_id=user42"
                            "&token=5b71f53d7c509717dd652a8af1c07625eedfe407");
    ASSERT_TRUE(result);
    // Even the token that would match an empty salt is refused, and nothing is stored.
    EXPECT_EQ(result->status, 403);
    EXPECT_TRUE(unsalted.store().cameraFields("ABCD2345").empty());
}

}  // namespace
