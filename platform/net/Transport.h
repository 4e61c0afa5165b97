#pragma once
// The seam between the HTTP client and URL session and whatever carries their requests: the real
// libcurl worker (CurlTransport) or a scripted fake for unit tests (FakeTransport). A transport
// hands each result to the queue the caller names, exactly once and never inside start(), so
// callers can rely on one completion path. setDefault() swaps the process-wide transport in tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HttpError.h"
#include "HttpMessage.h"
#include "MultipartBuilder.h"
#include "RequestBody.h"
#include "RequestLimits.h"

namespace base {
class Queue;
}

namespace net {

struct TransportRequest {
    std::string method = "GET";
    std::string url;
    HeaderMap headers;
    RequestBody body;
    // What the body holds, for fakes and logs; the transport sends `body`.
    std::vector<std::pair<std::string, std::string>> formFields;
    std::vector<MultipartPart> parts;
    double idleTimeout = 60;  // seconds without progress (and the connect limit)
    double totalTimeout = 0;  // seconds for the whole exchange, redirects included; 0: none
    // A longer body (after gzip, deflate or brotli decoding) fails with a TooLarge error.
    int64_t maxReplyBytes = kServiceReplyLimit;
    // The body goes into a fresh private file (TransportResult::bodyFile) instead of memory.
    bool bodyToFile = false;
};

struct TransportResult {
    Response response;
    std::optional<HttpError> error;  // transport failures only; any status is a response
    // With bodyToFile and no error: the body's file, which the completion then owns.
    std::string bodyFile;
};

using TransportProgress = std::function<void(int64_t sent, int64_t total)>;
using TransportCompletion = std::function<void(const TransportResult&)>;

// One request in flight. The first of finish() and cancel() wins; its result is posted to the
// queue. A cancelled request completes with a Cancelled error. Progress reports that reach the
// queue after the completion are dropped.
class TransportTask : public std::enable_shared_from_this<TransportTask> {
public:
    TransportTask(std::shared_ptr<base::Queue> queue, TransportProgress progress, TransportCompletion completion,
                  std::function<void()> onCancel = nullptr);
    TransportTask(const TransportTask&) = delete;
    TransportTask& operator=(const TransportTask&) = delete;

    // From any thread.
    void cancel();
    // True once a result has been handed to the queue.
    bool isFinished() const { return claimed_; }

    // For transports, from any thread. False when the task had already finished (the result,
    // and any file it names, stay the transport's).
    bool finish(TransportResult result);
    void reportProgress(int64_t sent, int64_t total);
    bool wantsProgress() const { return static_cast<bool>(progress_); }

private:
    void deliver(TransportResult result);

    std::shared_ptr<base::Queue> queue_;
    TransportProgress progress_;
    TransportCompletion completion_;
    std::function<void()> onCancel_;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> completed_{false};  // the completion has run on the queue
};

class Transport {
public:
    virtual ~Transport() = default;
    // Starts the request; progress (when given) and then the completion run on `queue`.
    virtual std::shared_ptr<TransportTask> start(TransportRequest request, std::shared_ptr<base::Queue> queue,
                                                 TransportProgress progress, TransportCompletion completion) = 0;

    // The shared libcurl transport unless a test has set another one.
    static std::shared_ptr<Transport> defaultTransport();
    // nullptr restores the libcurl transport.
    static void setDefault(std::shared_ptr<Transport> transport);
};

}  // namespace net
