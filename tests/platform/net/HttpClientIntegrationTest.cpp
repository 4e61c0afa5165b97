#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/base/Paths.h"
#include "platform/net/HttpClient.h"
#include "platform/net/MultipartBuilder.h"
#include "platform/net/QueryBuilder.h"
#include "tests/platform/net/HttpOutcome.h"
#include "tests/platform/net/SlowReadingServer.h"
#include "tests/platform/net/StandinNetTest.h"

using net::HttpClient;
using net::HttpError;

namespace {

class HttpClientIntegrationTest : public StandinNetTest {
protected:
    // Pumps the main loop until every outcome has completed, then a little longer so a second
    // completion would show.
    static bool waitForAll(std::vector<HttpOutcome*> outcomes, double seconds = 5) {
        // Any outcome with no call yet keeps the loop running; `done` is false if the limit passes
        // first, and the extra 0.1 s runs either way.
        bool done = loop().runUntil(
            [&] {
                for (auto* outcome : outcomes) {
                    if (outcome->calls() == 0) return false;
                }
                return true;
            },
            seconds);
        loop().runUntil([] { return false; }, 0.1);
        return done;
    }
};

// Measured on the steady clock, so changes to the system time cannot skew the timing checks.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// One client per case, all started before the loop runs, so the six requests are in flight
// together and each must still reach its own outcome exactly once.
TEST_F(HttpClientIntegrationTest, StatusesMapToOneCompletionOnTheMainThread) {
    struct Case {
        std::string path;
        std::optional<standin::Fault> fault;
        net::ReplyMode mode;
        std::optional<HttpError::Kind> failure;
        std::string body;
    };
    // Any 2xx is a success, even the unusual 299 and the bodiless 204; a 200 whose body is not
    // JSON fails as Parse in Json mode, and 404 and 500 fail as Status with their body kept.
    const std::vector<Case> cases = {
        {"/api/t/200", standin::Fault{200, R"({"code":"0"})"}, net::ReplyMode::Json, std::nullopt, R"({"code":"0"})"},
        {"/api/t/204", standin::Fault{204, ""}, net::ReplyMode::Json, std::nullopt, ""},
        {"/api/t/299", standin::Fault{299, "odd"}, net::ReplyMode::Raw, std::nullopt, "odd"},
        {"/api/t/text", standin::Fault{200, "plain"}, net::ReplyMode::Json, HttpError::Parse, "plain"},
        {"/api/t/404", standin::Fault{404, "missing"}, net::ReplyMode::Raw, HttpError::Status, "missing"},
        {"/api/t/500", standin::Fault{500, R"({"code":"500"})"}, net::ReplyMode::Raw, HttpError::Status,
         R"({"code":"500"})"},
    };
    std::vector<HttpOutcome> outcomes(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].fault) server->scriptFault(cases[i].path, *cases[i].fault);
        HttpClient::create({.replyMode = cases[i].mode})
            ->get(url(cases[i].path), nullptr, outcomes[i].success(), outcomes[i].failure());
    }
    std::vector<HttpOutcome*> pending;
    for (auto& outcome : outcomes) pending.push_back(&outcome);
    ASSERT_TRUE(waitForAll(pending));

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& outcome = outcomes[i];
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outcome.calls(), 1);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.task.url, url(c.path));
        // The task records the scripted status for failures as well as successes.
        EXPECT_EQ(outcome.task.statusCode, c.fault->status);
        if (c.failure) {
            ASSERT_EQ(outcome.failures, 1);
            EXPECT_EQ(outcome.error.kind, *c.failure);
            EXPECT_EQ(outcome.error.statusCode, c.fault->status);
            EXPECT_EQ(outcome.error.body, c.body);
        } else {
            ASSERT_EQ(outcome.successes, 1);
            EXPECT_EQ(outcome.reply.data, c.body);
        }
    }
    EXPECT_EQ(outcomes[0].reply.json, (nlohmann::json{{"code", "0"}}));
    // An empty 204 body in Json mode gives a null JSON value, not a parse failure.
    EXPECT_TRUE(outcomes[1].reply.json.is_null());
    EXPECT_EQ(outcomes[4].error.localizedDescription, "Request failed: not found (404)");
    EXPECT_EQ(outcomes[5].error.localizedDescription, "Request failed: internal server error (500)");
}

// A relative Location resolves against the request's URL; the task keeps the first URL and reports
// where it landed in finalUrl.
TEST_F(HttpClientIntegrationTest, RedirectsAreFollowedUpToALimit) {
    server->scriptFault("/api/t/old", {302, "", {{"Location", "/api/t/new"}}});
    server->scriptFault("/api/t/new", {200, R"({"moved":true})"});
    server->scriptFault("/api/t/loop", {302, "", {{"Location", "/api/t/loop"}}});
    HttpOutcome moved, looping;
    auto client = HttpClient::create();
    client->get(url("/api/t/old"), nullptr, moved.success(), moved.failure());
    client->get(url("/api/t/loop"), nullptr, looping.success(), looping.failure());
    ASSERT_TRUE(waitForAll({&moved, &looping}));

    ASSERT_EQ(moved.successes, 1);
    EXPECT_EQ(moved.reply.json["moved"], true);
    EXPECT_EQ(moved.task.url, url("/api/t/old"));
    EXPECT_EQ(moved.task.finalUrl, url("/api/t/new"));
    EXPECT_EQ(moved.task.statusCode, 200);

    // A redirect to itself is followed until the redirect limit and then fails as Transport.
    ASSERT_EQ(looping.failures, 1);
    EXPECT_EQ(looping.error.kind, HttpError::Transport);
    EXPECT_EQ(server->requestsTo("/api/t/loop").size(), 11u);  // the request and ten redirects
}

TEST_F(HttpClientIntegrationTest, StalledServerTimesOutOnTheIdleOrTheTotalLimit) {
    struct Case {
        double requestTimeout;
        double resourceTimeout;
    };
    // The first case trips the 1 s idle limit, the second the 1 s total limit under a 30 s idle
    // one; the trace tells them apart by the idle value.
    for (auto c : {Case{1, 0}, Case{30, 1}}) {
        SCOPED_TRACE(c.requestTimeout);
        server->scriptFault("/api/t/stall", {200, "late", {}, 3.0});
        HttpOutcome outcome;
        auto start = std::chrono::steady_clock::now();
        HttpClient::create({.requestTimeout = c.requestTimeout, .resourceTimeout = c.resourceTimeout})
            ->get(url("/api/t/stall"), nullptr, outcome.success(), outcome.failure());
        ASSERT_TRUE(waitForAll({&outcome}));
        // The reply is held for 3.0 s, so finishing under 2.8 s proves a timeout, not the reply,
        // ended the request.
        EXPECT_LT(secondsSince(start), 2.8);
        ASSERT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.error.kind, HttpError::Timeout);
        EXPECT_EQ(outcome.error.statusCode, 0);
        EXPECT_EQ(outcome.error.localizedDescription, "The request timed out.");
    }
}

// The server reads 64 KiB a second and the file part is 163,840 bytes, so the upload takes about
// 2.5 s; with an idle limit of 1 s it must still succeed because bytes keep moving.
TEST_F(HttpClientIntegrationTest, SlowButSteadyUploadOutlivesTheIdleTimeout) {
    constexpr int64_t kRate = 64 * 1024;
    SlowReadingServer slow(kRate);
    ASSERT_GT(slow.port(), 0);
    std::vector<int64_t> sent;
    int64_t total = 0;
    HttpOutcome outcome;
    auto start = std::chrono::steady_clock::now();
    HttpClient::create({.requestTimeout = 1, .replyMode = net::ReplyMode::Raw})
        ->postMultipart(
            "http://127.0.0.1:" + std::to_string(slow.port()) + "/upload", nullptr,
            [&](net::MultipartBuilder& body) {
                body.appendPart(std::string(static_cast<size_t>(kRate * 5 / 2), 'v'), "video", "clip.mp4",
                                "video/mp4");
            },
            [&](double, int64_t completed, int64_t of) {
                sent.push_back(completed);
                total = of;
            },
            outcome.success(), outcome.failure());
    ASSERT_TRUE(waitForAll({&outcome}, 10));
    ASSERT_EQ(outcome.successes, 1) << outcome.error.localizedDescription;
    EXPECT_EQ(outcome.reply.data, "ok");
    EXPECT_GT(secondsSince(start), 1.5) << "the upload was not slow; the test proves nothing";
    // The server read exactly the byte count progress gave as the total, so the total includes the
    // multipart framing.
    EXPECT_EQ(slow.bodyBytesRead(), total);
    ASSERT_GT(sent.size(), 2u);
    EXPECT_EQ(sent.back(), total);
    // Progress reports more than two steps, never goes back and ends at the total.
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
}

TEST_F(HttpClientIntegrationTest, MultipartPartsArriveWithTheirNamesFileNamesAndTypes) {
    auto path = base::Paths::temporary() + "/thumb-" + std::to_string(getpid()) + ".jpg";
    // The length argument keeps all 15 bytes, including those after the embedded NUL.
    std::ofstream(path, std::ios::binary) << std::string("\xff\xd8 jpeg \0 bytes", 15);
    server->scriptFault("/api/t/upload", {200, R"({"status":"success"})"});
    std::optional<HttpError> missing;
    std::vector<std::pair<int64_t, int64_t>> progress;
    HttpOutcome outcome;
    auto client = HttpClient::create();
    // The bare multipart Content-Type set here is sent with a boundary added, as the header check
    // below shows.
    client->setHeader("Content-Type", "multipart/form-data");
    client->postMultipart(
        url("/api/t/upload"), {{"code", "ABCD1234"}, {"note", "a b&c"}},
        [&](net::MultipartBuilder& body) {
            body.appendPart(std::string("\0\1video", 7), "video", "clip.mp4", "video/mp4");
            // appendPartFromFile returns no error when the file is read and a File error for a
            // missing path; the failed part is not sent, so only two parts arrive.
            EXPECT_FALSE(body.appendPartFromFile(path, "thumb", "thumb.jpg", "image/jpeg"));
            missing = body.appendPartFromFile(path + ".gone", "extra", "gone.jpg", "image/jpeg");
        },
        [&](double, int64_t completed, int64_t total) { progress.emplace_back(completed, total); },
        outcome.success(), outcome.failure());
    ASSERT_TRUE(waitForAll({&outcome}));
    unlink(path.c_str());

    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, HttpError::File);
    ASSERT_EQ(outcome.successes, 1) << outcome.error.localizedDescription;
    EXPECT_EQ(outcome.reply.json["status"], "success");

    auto requests = server->requestsTo("/api/t/upload");
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_TRUE(request.headers.at("content-type").starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(request.form.at("code"), "ABCD1234");
    EXPECT_EQ(request.form.at("note"), "a b&c");
    ASSERT_EQ(request.parts.size(), 2u);
    // Gives an empty RecordedPart when no part has the name, so the checks below fail instead of
    // reading past the end.
    auto part = [&](const std::string& name) {
        auto found = std::find_if(request.parts.begin(), request.parts.end(), [&](auto& p) { return p.name == name; });
        return found == request.parts.end() ? standin::RecordedPart{} : *found;
    };
    auto video = part("video");
    EXPECT_EQ(video.filename, "clip.mp4");
    EXPECT_EQ(video.contentType, "video/mp4");
    EXPECT_EQ(video.data, std::string("\0\1video", 7));
    auto thumb = part("thumb");
    EXPECT_EQ(thumb.filename, "thumb.jpg");
    EXPECT_EQ(thumb.contentType, "image/jpeg");
    EXPECT_EQ(thumb.data, std::string("\xff\xd8 jpeg \0 bytes", 15));

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, progress.back().second);
    // The two parts carry 7 + 15 = 22 bytes of data, so a total above 22 shows boundaries, part
    // headers and form fields are counted too.
    EXPECT_GT(progress.back().second, 22);
}

TEST_F(HttpClientIntegrationTest, FormAndQueryTextSurviveTheRoundTrip) {
    // A space, &, =, +, a non-ASCII letter and % all need escaping in form and query encoding.
    const std::string text = " &=+é%";
    server->scriptFault("/api/t/form", {200, "{}"});
    server->scriptFault("/api/t/query", {200, "{}"});
    HttpOutcome form, query;
    auto client = HttpClient::create();
    client->post(url("/api/t/form"), {{"text", text}}, form.success(), form.failure());
    net::QueryBuilder built;
    built.add("built", text);
    // The query carries the text twice: once already in the URL QueryBuilder built, once from the
    // parameters the client adds.
    client->get(net::QueryBuilder::url(server->apiBase(), "t/query", built), {{"text", text}}, query.success(),
                query.failure());
    ASSERT_TRUE(waitForAll({&form, &query}));
    ASSERT_EQ(form.successes, 1);
    ASSERT_EQ(query.successes, 1);

    auto formRequest = server->requestsTo("/api/t/form").at(0);
    EXPECT_EQ(formRequest.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(formRequest.form.at("text"), text);
    auto queryRequest = server->requestsTo("/api/t/query").at(0);
    EXPECT_EQ(queryRequest.query.at("text"), text);
    EXPECT_EQ(queryRequest.query.at("built"), text);
}

// A connection closed without a reply fails as Transport, with status 0 on both the error and the
// task since no status line arrived.
TEST_F(HttpClientIntegrationTest, DroppedConnectionIsATransportError) {
    server->scriptFault("/api/t/drop", {.dropConnection = true});
    HttpOutcome outcome;
    HttpClient::create()->get(url("/api/t/drop"), nullptr, outcome.success(), outcome.failure());
    ASSERT_TRUE(waitForAll({&outcome}));
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.kind, HttpError::Transport);
    EXPECT_EQ(outcome.error.statusCode, 0);
    EXPECT_EQ(outcome.error.localizedDescription, "The network connection was lost.");
    EXPECT_EQ(outcome.task.statusCode, 0);
}

TEST_F(HttpClientIntegrationTest, RequestsStartedOnOtherThreadsCompleteOnTheMainThread) {
    server->scriptFault("/api/t/ok", {200, "{}"});
    HttpOutcome outcome;
    // The thread is joined before the loop runs, so the thread that started the request is gone
    // before any completion can be delivered; the completion still comes on the main thread.
    std::thread([&] { HttpClient::create()->get(url("/api/t/ok"), nullptr, outcome.success(), outcome.failure()); })
        .join();
    ASSERT_TRUE(waitForAll({&outcome}));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_TRUE(outcome.onMainThread);
}
