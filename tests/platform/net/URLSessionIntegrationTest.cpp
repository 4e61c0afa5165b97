/*
 * Runs URLSession over a real transport against a local scriptable server. Responses are scripted
 * per path, tasks are issued on the shared session, and the test runs the real-clock loop until
 * SessionOutcome records a completion. It checks that any status, 404 included, arrives as a
 * response, and that dropped or stalled connections become Transport or Timeout errors. It also
 * checks that cancel ends a stalled task with one Cancelled completion, and that a completion runs
 * on the queue it names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/base/Queue.h"
#include "platform/net/URLSession.h"
#include "tests/platform/net/StandinNetTest.h"

using net::HttpError;

namespace {

// Counts completions and keeps the last response and error, so a second completion shows in calls.
struct SessionOutcome {
    int calls = 0;
    net::Response response;
    std::optional<HttpError> error;

    net::URLSession::Completion completion() {
        return [this](const net::Response& r, const std::optional<HttpError>& e) {
            ++calls;
            response = r;
            error = e;
        };
    }
};

class URLSessionIntegrationTest : public StandinNetTest {
protected:
    // Waits for the first completion, then a little longer so a second one would show.
    static bool waitFor(const SessionOutcome& outcome, double seconds = 5) {
        bool done = loop().runUntil([&] { return outcome.calls > 0; }, seconds);
        // The extra 0.1 s gives a duplicate completion time to raise calls.
        loop().runUntil([] { return false; }, 0.1);
        return done;
    }

    std::shared_ptr<net::URLSession> session = net::URLSession::shared();
};

}  // namespace

TEST_F(URLSessionIntegrationTest, PostCarriesHeadersAndBodyAndAnyStatusIsAResponse) {
    // Scripts status 201, a body and two response headers for this path.
    server->scriptFault("/whip/cam", {201, "v=0 answer", {{"Location", "/whip/cam/session-1"}, {"Content-Type", "application/sdp"}}});
    SessionOutcome created, missing;
    // The request's fields are method, URL, headers, body and a 5 s timeout.
    session->dataTask({"POST", url("/whip/cam"), {{"Content-Type", "application/sdp"}, {"Authorization", "Bearer t"}},
                       "v=0 offer", 5},
                      nullptr, created.completion());
    // This path is not scripted, so the server answers 404.
    session->dataTask({"DELETE", url("/whip/cam/session-1")}, nullptr, missing.completion());
    ASSERT_TRUE(waitFor(created));
    ASSERT_TRUE(waitFor(missing));

    EXPECT_EQ(created.calls, 1);
    EXPECT_FALSE(created.error);
    EXPECT_EQ(created.response.statusCode, 201);
    EXPECT_EQ(created.response.data, "v=0 answer");
    // Response header names are looked up in lower case, though scripted as "Location" and
    // "Content-Type".
    EXPECT_EQ(created.response.headerFields.at("location"), "/whip/cam/session-1");
    EXPECT_EQ(created.response.headerFields.at("content-type"), "application/sdp");
    EXPECT_EQ(created.response.finalUrl, url("/whip/cam"));

    EXPECT_EQ(missing.calls, 1);
    EXPECT_FALSE(missing.error) << "a 404 is a response, not an error";
    EXPECT_EQ(missing.response.statusCode, 404);

    auto posted = server->requestsTo("/whip/cam").at(0);
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.body, "v=0 offer");
    EXPECT_EQ(posted.headers.at("content-type"), "application/sdp");
    EXPECT_EQ(posted.headers.at("authorization"), "Bearer t");
    EXPECT_EQ(server->requestsTo("/whip/cam/session-1").at(0).method, "DELETE");
}

TEST_F(URLSessionIntegrationTest, TransportFailuresAreErrors) {
    server->scriptFault("/t/drop", {.dropConnection = true});
    // A 3 s stall before the reply; the 1 s request timeout below ends the wait first.
    server->scriptFault("/t/stall", {200, "late", {}, 3.0});
    SessionOutcome dropped, stalled;
    session->dataTask({"GET", url("/t/drop")}, nullptr, dropped.completion());
    session->dataTask({"GET", url("/t/stall"), {}, "", 1}, nullptr, stalled.completion());
    ASSERT_TRUE(waitFor(dropped));
    ASSERT_TRUE(waitFor(stalled));
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->kind, HttpError::Transport);
    ASSERT_TRUE(stalled.error);
    EXPECT_EQ(stalled.error->kind, HttpError::Timeout);
}

TEST_F(URLSessionIntegrationTest, CancelStopsAStalledRequestWithOneCancelledCompletion) {
    server->scriptFault("/t/stall", {200, "late", {}, 3.0});
    SessionOutcome outcome;
    auto start = std::chrono::steady_clock::now();
    auto task = session->dataTask({"GET", url("/t/stall")}, nullptr, outcome.completion());
    // Waits until the server has seen the request, so cancel hits a request in flight.
    loop().runUntil([&] { return !server->requestsTo("/t/stall").empty(); }, 5);
    task->cancel();
    ASSERT_TRUE(waitFor(outcome));
    // Only a request left to run would take the stall's 3 s.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, HttpError::Cancelled);
}

TEST_F(URLSessionIntegrationTest, CompletesOnTheNamedQueue) {
    auto queue = base::SerialQueue::create("test.report");
    std::atomic<int> calls{0};
    std::atomic<bool> onQueue{false};
    std::atomic<int> status{0};
    // An unscripted path: the server answers 404 but still records the JSON body.
    session->dataTask({"POST", url("/t/report"), {{"Content-Type", "application/json"}}, R"({"event":"launch"})"},
                      queue, [&](const net::Response& response, const std::optional<HttpError>&) {
                          onQueue = queue->isCurrent();
                          status = response.statusCode;
                          ++calls;
                      });
    // The completion runs on the queue's thread, not the loop's, so its results are atomics.
    ASSERT_TRUE(loop().runUntil([&] { return calls > 0; }, 5));
    // An empty sync block returns only after the queue has finished the completion.
    queue->sync([] {});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(server->requestsTo("/t/report").at(0).json["event"], "launch");
}
