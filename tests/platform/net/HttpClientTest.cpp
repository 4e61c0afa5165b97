/*
 * Tests HttpClient against a scripted FakeTransport on a manually driven run loop. Each test
 * scripts replies by file name, issues requests, then drains or advances the loop. It then
 * inspects what the client handed to HttpOutcome's callbacks and what requests the fake recorded.
 * The cases pin down that completions arrive once and only from the loop, and how status and reply
 * mode decide success or a typed error. They also cover how query, form, JSON and multipart bodies
 * are encoded, which limits each request carries, and that memory taken by a large reply is given
 * back after handling.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/net/FakeTransport.h"
#include "platform/net/HttpClient.h"
#include "platform/net/MultipartBuilder.h"
#include "platform/net/URLSession.h"
#include "tests/platform/net/HttpOutcome.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/ResidentMemory.h"

using net::FakeTransport;
using net::HttpClient;
using net::HttpError;

namespace {

// Each test gets its own fake on the manual clock. Every client() call builds a new client over
// that same fake, so scripts and recorded requests are shared by all clients in one test.
class HttpClientTest : public ManualClockTest {
protected:
    // Options default to {} so a test names only the fields it changes, as {.replyMode = ...}
    // does.
    std::shared_ptr<HttpClient> client(HttpClient::Options options = {}) { return HttpClient::create(options, fake); }

    std::shared_ptr<FakeTransport> fake = FakeTransport::create();
    // Requests go to files under this base, while scripts on the fake name only the file, as
    // "ok.php".
    const std::string api = "http://zorvik.localhost:8080/api";
};

}  // namespace

// The reply is scripted with no delay, yet get() must not complete before returning. The first
// runUntilIdle delivers it, and a further 60 s of clock shows no second call from any timer.
TEST_F(HttpClientTest, CompletesOnceOnTheLoopNeverInsideTheCall) {
    fake->respond("ok.php", {});
    HttpOutcome outcome;
    client()->get(api + "/ok.php", nullptr, outcome.success(), outcome.failure());
    EXPECT_EQ(outcome.calls(), 0);
    loop().runUntilIdle();
    EXPECT_EQ(outcome.successes, 1);
    loop().advance(60);
    EXPECT_EQ(outcome.calls(), 1);
}

// A transport error the fake raises at once still goes through the loop. It keeps kind Transport,
// status 0, and a task naming the URL asked for.
TEST_F(HttpClientTest, EarlyTransportErrorsAlsoArriveLater) {
    fake->respond("ok.php", {.error = HttpError::transport("Could not connect to the server.")});
    HttpOutcome outcome;
    client()->get(api + "/ok.php", nullptr, outcome.success(), outcome.failure());
    EXPECT_EQ(outcome.calls(), 0);
    loop().runUntilIdle();
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.kind, HttpError::Transport);
    EXPECT_EQ(outcome.error.statusCode, 0);
    EXPECT_EQ(outcome.task.url, api + "/ok.php");
}

// Scripted delays count on the manual clock: at 4.9 s nothing has arrived, and at 5.1 s the
// success has.
TEST_F(HttpClientTest, ScriptedDelaysRunOnTheManualClock) {
    fake->respond("slow.php", {.body = "{}", .delay = 5});
    HttpOutcome outcome;
    client()->get(api + "/slow.php", nullptr, outcome.success(), outcome.failure());
    loop().advance(4.9);
    EXPECT_EQ(outcome.calls(), 0);
    loop().advance(0.2);
    EXPECT_EQ(outcome.successes, 1);
}

// Success needs the status and, in Json mode, a body that parses. Each failure carries the status,
// the raw body and a readable description.
TEST_F(HttpClientTest, StatusAndReplyModeDecideSuccess) {
    struct Case {
        int status;
        std::string body;
        net::ReplyMode mode;
        std::optional<HttpError::Kind> failure;
        nlohmann::json json;
        std::string description;
    };
    // The 299 case succeeds with an unparsable body only because Raw skips parsing, and 204 with
    // an empty body gives null JSON. The 500 case fails even with valid JSON, so status is judged
    // before body. 302 is a Status failure like 404.
    const Case cases[] = {
        {200, R"({"code":"0"})", net::ReplyMode::Json, std::nullopt, {{"code", "0"}}, ""},
        {204, "", net::ReplyMode::Json, std::nullopt, nullptr, ""},
        {299, "not json", net::ReplyMode::Raw, std::nullopt, nullptr, ""},
        {200, "not json", net::ReplyMode::Json, HttpError::Parse, nullptr,
         "The data couldn't be read because it isn't in the correct format."},
        {404, "missing", net::ReplyMode::Raw, HttpError::Status, nullptr, "Request failed: not found (404)"},
        {500, R"({"code":"500"})", net::ReplyMode::Json, HttpError::Status, nullptr,
         "Request failed: internal server error (500)"},
        {302, "", net::ReplyMode::Raw, HttpError::Status, nullptr, "Request failed: found (302)"},
        {418, "", net::ReplyMode::Raw, HttpError::Status, nullptr, "Request failed: client error (418)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The same file is scripted again for each case. A final URL that differs from the asked
        // one shows the task keeps both.
        fake->respond("x.php", {.statusCode = c.status, .body = c.body, .finalUrl = api + "/moved.php"});
        HttpOutcome outcome;
        // A new client per case, since reply mode is fixed by its options.
        client({.replyMode = c.mode})->get(api + "/x.php", nullptr, outcome.success(), outcome.failure());
        loop().runUntilIdle();
        ASSERT_EQ(outcome.calls(), 1);
        EXPECT_EQ(outcome.task.statusCode, c.status);
        EXPECT_EQ(outcome.task.url, api + "/x.php");
        EXPECT_EQ(outcome.task.finalUrl, api + "/moved.php");
        if (c.failure) {
            ASSERT_EQ(outcome.failures, 1);
            EXPECT_EQ(outcome.error.kind, *c.failure);
            EXPECT_EQ(outcome.error.statusCode, c.status);
            EXPECT_EQ(outcome.error.body, c.body);
            EXPECT_EQ(outcome.error.localizedDescription, c.description);
        } else {
            ASSERT_EQ(outcome.successes, 1);
            EXPECT_EQ(outcome.reply.data, c.body);
            EXPECT_EQ(outcome.reply.json, c.json);
        }
    }
}

// Checks what reaches the transport for GET, form POST and JSON POST. It covers encoded bodies, a
// header set once on the client, and both timeouts.
TEST_F(HttpClientTest, RequestsCarryTheirEncodedBodiesHeadersAndTimeouts) {
    auto http = client({.requestTimeout = 25, .resourceTimeout = 1800});
    http->setHeader("Accept-Language", "de");
    http->get(api + "/add_bright.php?x=1", {{"code", "AB CD"}, {"bright", "0.500000"}}, nullptr, nullptr);
    http->post(api + "/push/set.php", {{"player_id", "p+1&"}, {"translation_id", "é"}}, nullptr, nullptr);
    http->postJson(api + "/report", {{"event", "cam_start"}, {"bad", std::string("\xff")}}, nullptr, nullptr);
    loop().runUntilIdle();

    // Requests are recorded in the order they were issued.
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    // The existing x=1 stays first. The added parameters follow in key order, bright before code
    // rather than the order written, and the space becomes %20, not +.
    EXPECT_EQ(requests[0].url, api + "/add_bright.php?x=1&bright=0.500000&code=AB%20CD");
    // The header was set as "Accept-Language" and is looked up in lower case here. Content-Type is
    // looked up in mixed case below.
    EXPECT_EQ(requests[0].headers.at("accept-language"), "de");
    // requestTimeout reaches the transport as idleTimeout, and resourceTimeout as totalTimeout.
    EXPECT_EQ(requests[0].idleTimeout, 25);
    EXPECT_EQ(requests[0].totalTimeout, 1800);

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].headers.at("Content-Type"), "application/x-www-form-urlencoded");
    // +, & and the two UTF-8 bytes of é are all percent-encoded, so the server cannot misread
    // field boundaries.
    EXPECT_EQ(requests[1].body, "player_id=p%2B1%26&translation_id=%C3%A9");
    EXPECT_EQ(requests[1].formFields.size(), 2u);

    EXPECT_EQ(requests[2].headers.at("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(requests[2].body)["event"], "cam_start");
}

// The caller's bare multipart Content-Type is replaced by one carrying the builder's boundary. A
// file that fails to append is reported to the build callback, and the request still goes with its
// other parts. Progress stops before completion and ends at the whole body's size.
TEST_F(HttpClientTest, MultipartReplacesTheCallersContentTypeAndReportsProgressToTheTotal) {
    auto http = client();
    http->setHeader("Content-Type", "multipart/form-data");
    std::optional<HttpError> fileError;
    std::vector<std::tuple<double, int64_t, int64_t>> progress;
    HttpOutcome outcome;
    http->postMultipart(
        api + "/upload.php", {{"code", "ABCD1234"}},
        [&](net::MultipartBuilder& body) {
            body.appendPart("frame", "image", "snap.jpg", "image/jpeg");
            // appendPartFromFile returns an error rather than throwing, and this is kept to check
            // after the call.
            fileError = body.appendPartFromFile("/nonexistent/clip.mp4", "video", "clip.mp4", "video/mp4");
        },
        [&](double fraction, int64_t completed, int64_t total) {
            EXPECT_EQ(outcome.calls(), 0) << "progress after completion";
            progress.emplace_back(fraction, completed, total);
        },
        outcome.success(), outcome.failure());
    // The build callback has already run by the time postMultipart returns.
    ASSERT_TRUE(fileError);
    EXPECT_EQ(fileError->kind, HttpError::File);
    loop().runUntilIdle();

    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    auto contentType = requests[0].headers.at("content-type");
    EXPECT_TRUE(contentType.starts_with("multipart/form-data; boundary=Boundary+")) << contentType;
    // Only the in-memory part was sent; the missing file left no part behind.
    ASSERT_EQ(requests[0].parts.size(), 1u);
    EXPECT_EQ(requests[0].parts[0].fileName, "snap.jpg");
    EXPECT_EQ(requests[0].formFields.front().second, "ABCD1234");

    EXPECT_EQ(outcome.successes, 1);
    ASSERT_FALSE(progress.empty());
    auto [fraction, completed, total] = progress.back();
    EXPECT_EQ(fraction, 1.0);
    EXPECT_EQ(completed, total);
    // The total is the full encoded body, boundaries and fields included, not just the part bytes.
    EXPECT_EQ(total, static_cast<int64_t>(requests[0].body.size()));
}

// A client created with no transport uses the process default. Clearing the default before the
// loop runs shows the transport was taken by the time get() returned.
TEST_F(HttpClientTest, ClientsWithoutATransportUseTheSwappableDefault) {
    net::Transport::setDefault(fake);
    HttpOutcome outcome;
    HttpClient::create()->get(api + "/ok.php", nullptr, outcome.success(), outcome.failure());
    net::Transport::setDefault(nullptr);
    loop().runUntilIdle();
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(fake->requestsTo("ok.php").size(), 1u);
}

// Covers HttpClient's get and URLSession's data and download tasks. Each must bound total time and
// reply size so a server sending a trickle cannot hold a request forever.
TEST_F(HttpClientTest, EveryKindOfRequestHasATotalTimeAndAReplySizeLimit) {
    client()->get(api + "/get_info.php", nullptr, nullptr, nullptr);
    auto session = net::URLSession::create(fake);
    session->dataTask({.url = api + "/whep"}, nullptr, nullptr);
    session->downloadTask({.url = "http://zorvik.localhost:8080/uploads/a.mp4"}, nullptr, nullptr);
    loop().runUntilIdle();

    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.url);
        EXPECT_GT(request.totalTimeout, 0) << "a trickle must end";
        EXPECT_GT(request.maxReplyBytes, 0);
    }
    // Service replies are held in memory: a few megabytes at most. Files go to disk.
    EXPECT_LE(requests[0].maxReplyBytes, 16 << 20);
    // 16 << 20 is 16 MiB, for replies kept in memory.
    EXPECT_LE(requests[1].maxReplyBytes, 16 << 20);
    EXPECT_FALSE(requests[0].bodyToFile);
    EXPECT_TRUE(requests[2].bodyToFile);
    // The download streams to a file, so its cap may exceed 100 << 20, that is 100 MiB.
    EXPECT_GT(requests[2].maxReplyBytes, 100 << 20);
}

// A reply of 4 MiB of small values kept 52 MB resident after it was handled: the allocator held
// what its values had taken. It is given back once the steps the handling posts have run.
TEST_F(HttpClientTest, WhatALargeReplyTookIsGivenBackAfterItsHandling) {
    // Builds a JSON array just under 4 MiB made of many small objects, each with a 64-character
    // title. Many small values are what made the allocator hold memory.
    std::string body = "[";
    while (body.size() < (4u << 20) - 128) body += "{\"title\":\"" + std::string(64, 't') + "\"},";
    body += "{}]";
    fake->respond("list.php", {.body = body});
    // Measured after the body string exists, so the test's own 4 MiB copy is not counted as
    // growth.
    [[maybe_unused]] const double before = residentMiB();  // unchecked in the sanitizer tree
    bool handledLater = false;
    client()->get(api + "/list.php", nullptr,
                  [&](const net::HttpTask&, const net::Reply& reply) {
                      ASSERT_TRUE(reply.json.is_array());
                      // Posts a further step from the handler. Memory is expected back only after
                      // the steps the handling posts have run, and handledLater proves they did.
                      base::RunLoop::main().post([&handledLater] { handledLater = true; });
                  },
                  nullptr);
    // Drops the test's reference to the fake. Once the client lets go, the transport and its
    // scripted copy of the body can be freed too.
    fake.reset();
    loop().runUntilIdle();
    EXPECT_TRUE(handledLater);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer holds freed memory back for a while
    // Growth must stay under 10 MiB, compared with the 52 MB that was seen held.
    EXPECT_LT(residentMiB() - before, 10) << "before " << before << " MiB, after " << residentMiB();
#endif
}
