/*
 * Each test drives a URLSession over a FakeTransport under the manual test clock. The test scripts
 * replies on the fake, starts a data task and pumps loop() until the completion arrives. It then
 * checks what the completion saw and what the fake recorded as sent. The fixture builds a new fake
 * and session for every test, so scripts and recorded requests never carry over between tests.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/Queue.h"
#include "platform/net/FakeTransport.h"
#include "platform/net/Transport.h"
#include "platform/net/URLSession.h"
#include "tests/support/ManualClockTest.h"

using net::FakeTransport;
using net::HttpError;

namespace {

class URLSessionTest : public ManualClockTest {
protected:
    std::shared_ptr<FakeTransport> fake = FakeTransport::create();
    // The session is built on the fake above, so every request in a test meets that test's
    // scripts; this relies on fake being declared first, since members initialise in declaration
    // order.
    std::shared_ptr<net::URLSession> session = net::URLSession::create(fake);
};

}  // namespace

TEST_F(URLSessionTest, AnyStatusIsAResponseWithItsHeadersAndBody) {
    // A 404 is scripted to show that an HTTP error status still arrives as a response, with no
    // HttpError.
    fake->respond("/whip", {.statusCode = 404, .body = "no stream", .headers = {{"Content-Type", "text/plain"}}});
    net::Response response;
    std::optional<HttpError> error;
    int calls = 0;
    // The trailing 10 is the request's idle timeout, which the fake records as idleTimeout below.
    net::Request request{"POST", "http://stream.zorvik.localhost/whip", {{"Content-Type", "application/sdp"}}, "v=0", 10};
    session->dataTask(request, nullptr, [&](const net::Response& r, const std::optional<HttpError>& e) {
        ++calls;
        response = r;
        error = e;
    });
    // Nothing is delivered until the loop runs, so the checks below come only after it is idle.
    loop().runUntilIdle();
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(error);
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.data, "no stream");
    // The header set as "Content-Type" is read back under "content-type", while the sent request
    // keeps its header name as given.
    EXPECT_EQ(response.headerFields.at("content-type"), "text/plain");
    EXPECT_EQ(response.finalUrl, request.url);

    auto sent = fake->requestsTo("/whip");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, "v=0");
    EXPECT_EQ(sent[0].headers.at("Content-Type"), "application/sdp");
    EXPECT_EQ(sent[0].idleTimeout, 10);
}

TEST_F(URLSessionTest, CancelCompletesOnceWithACancelledError) {
    // The reply comes 2 clock units late, so the task is still running when it is cancelled.
    fake->respond("/slow", {.body = "late", .delay = 2});
    std::vector<std::optional<HttpError>> errors;
    auto task = session->dataTask({"DELETE", "http://h/slow"}, nullptr,
                                  [&](const net::Response&, const std::optional<HttpError>& e) { errors.push_back(e); });
    task->cancel();
    // A second cancel must not add a second completion.
    task->cancel();
    EXPECT_TRUE(errors.empty()) << "completed inside cancel()";
    // Advancing to 5 goes past the scripted 2-unit delay, so the late reply gets its chance to add
    // a second completion; it must not.
    loop().advance(5);
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]);
    EXPECT_EQ(errors[0]->kind, HttpError::Cancelled);
    EXPECT_TRUE(task->isFinished());
}

TEST_F(URLSessionTest, CancelAfterTheResultIsDeliveredChangesNothing) {
    std::vector<std::optional<HttpError>> errors;
    // "/ok" has no script, yet the test expects a completion without error.
    auto task = session->dataTask({"GET", "http://h/ok"}, nullptr,
                                  [&](const net::Response&, const std::optional<HttpError>& e) { errors.push_back(e); });
    loop().runUntilIdle();
    // The result is already delivered, so this cancel must not report Cancelled afterwards.
    task->cancel();
    loop().runUntilIdle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0]);
}

TEST_F(URLSessionTest, CompletesOnTheQueueTheCallerNames) {
    auto queue = base::SerialQueue::create("test.session");
    // The completion runs on the serial queue's thread, so these are atomic.
    std::atomic<int> calls{0};
    std::atomic<bool> onQueue{false};
    session->dataTask({"GET", "http://h/ok"}, queue, [&](const net::Response&, const std::optional<HttpError>&) {
        onQueue = queue->isCurrent();
        ++calls;
    });
    ASSERT_TRUE(loop().runUntil([&] { return calls > 0; }, 5));
    // An empty sync waits for anything still on the queue, so a second completion would be counted
    // before the check.
    queue->sync([] {});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onQueue);
}

TEST_F(URLSessionTest, FakeScriptsAnswerLatestFirstForTheirNumberOfUses) {
    fake->respond("/state", {.body = "always"});
    // The later script, limited to 1 use, answers first; after that the unlimited earlier one
    // answers. Three requests give once, always, always.
    fake->respond("/state", {.body = "once"}, 1);
    std::vector<std::string> bodies;
    for (int i = 0; i < 3; ++i) {
        // The path is /api/state with a query, yet the /state scripts answer it.
        session->dataTask({"GET", "http://h/api/state?i=1"}, nullptr,
                          [&](const net::Response& r, const std::optional<HttpError>&) { bodies.push_back(r.data); });
    }
    loop().runUntilIdle();
    EXPECT_EQ(bodies, (std::vector<std::string>{"once", "always", "always"}));
    EXPECT_EQ(fake->requests()[0].query().at("i"), "1");
}
