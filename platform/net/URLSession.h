#pragma once
// The general-purpose request API (diagnostics reports, WHIP/WHEP signalling, file downloads): any
// method, headers, a body, an idle and a total timeout. A data task's reply comes back whole (up
// to the service reply limit) with its status, header fields and final address; a download task
// streams the body into a fresh private file (up to the file limit) and hands over its path. Any
// status is a response; only transport failures are errors. The completion runs once on the
// queue the caller names (the main queue by default), never inside the call. The task starts at
// once; cancel() makes it complete with a Cancelled error unless it already has.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HttpError.h"
#include "HttpMessage.h"

namespace base {
class Queue;
}

namespace net {

class Transport;
class TransportTask;

struct Request {
    std::string method = "GET";
    std::string url;
    HeaderMap headers;
    std::string body;
    double timeout = 60;  // seconds without progress
    // Seconds for the whole exchange; 0: the task kind's own (kServiceTotalTimeout for data,
    // kFileTotalTimeout for downloads).
    double totalTimeout = 0;
};

using DataTask = TransportTask;

class URLSession {
public:
    using Completion = std::function<void(const Response&, const std::optional<HttpError>&)>;
    // location: the downloaded body's file, owned by the completion from then on (empty after an
    // error); response.data stays empty.
    using DownloadCompletion =
        std::function<void(const std::string& location, const Response&, const std::optional<HttpError>&)>;

    // The process-wide session on the default transport.
    static std::shared_ptr<URLSession> shared();
    // Without a transport the session uses Transport::defaultTransport() at each request.
    static std::shared_ptr<URLSession> create(std::shared_ptr<Transport> transport = nullptr);

    std::shared_ptr<DataTask> dataTask(const Request& request, std::shared_ptr<base::Queue> completionQueue,
                                       Completion completion);
    std::shared_ptr<DataTask> downloadTask(const Request& request, std::shared_ptr<base::Queue> completionQueue,
                                           DownloadCompletion completion);

    explicit URLSession(std::shared_ptr<Transport> transport);
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

private:
    const std::shared_ptr<Transport> transport_;
};

}  // namespace net
