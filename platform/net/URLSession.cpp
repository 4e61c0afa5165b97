/*
 * Turns a session Request into a TransportRequest and starts it on the session's own transport, or
 * on Transport::defaultTransport() when the session was made without one. Data tasks keep the
 * service reply limit and the service total timeout. Download tasks switch to the file limit and
 * the file timeout and ask for the body in a file. Each caller's callback is wrapped so it sees
 * only the response and error. A download whose caller gave no callback deletes its body file.
 */
#include "URLSession.h"

#include <cstdio>

#include "Transport.h"
#include "platform/base/Queue.h"

namespace net {

// The function-local static is built once, on first use; it has no transport of its own, so each
// request resolves the default transport anew.
std::shared_ptr<URLSession> URLSession::shared() {
    static auto session = create();
    return session;
}

std::shared_ptr<URLSession> URLSession::create(std::shared_ptr<Transport> transport) {
    return std::make_shared<URLSession>(std::move(transport));
}

URLSession::URLSession(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

namespace {

// request.timeout becomes the idle timeout; a totalTimeout of 0 (or below) takes the kind's
// default, e.g. 0 for a data task gives kServiceTotalTimeout, 30 stays 30. maxReplyBytes and
// bodyToFile keep their TransportRequest defaults.
TransportRequest transportRequestFor(const Request& request, double defaultTotalTimeout) {
    TransportRequest transportRequest;
    transportRequest.method = request.method;
    transportRequest.url = request.url;
    transportRequest.headers = request.headers;
    transportRequest.body = RequestBody(request.body);
    transportRequest.idleTimeout = request.timeout;
    transportRequest.totalTimeout = request.totalTimeout > 0 ? request.totalTimeout : defaultTotalTimeout;
    return transportRequest;
}

}  // namespace

std::shared_ptr<DataTask> URLSession::dataTask(const Request& request, std::shared_ptr<base::Queue> completionQueue,
                                               Completion completion) {
    // Looked up per request, so a test's setDefault() reaches sessions made without a transport
    // even after they exist.
    auto transport = transport_ ? transport_ : Transport::defaultTransport();
    // A null queue means the main queue; progress is nullptr, so the task's wantsProgress() is
    // false.
    return transport->start(transportRequestFor(request, kServiceTotalTimeout),
                            completionQueue ? completionQueue : base::Queue::main(), nullptr,
                            [completion = std::move(completion)](const TransportResult& result) {
                                if (completion) completion(result.response, result.error);
                            });
}

std::shared_ptr<DataTask> URLSession::downloadTask(const Request& request,
                                                   std::shared_ptr<base::Queue> completionQueue,
                                                   DownloadCompletion completion) {
    auto transportRequest = transportRequestFor(request, kFileTotalTimeout);
    // Set after transportRequestFor so these override its defaults.
    transportRequest.maxReplyBytes = kFileReplyLimit;
    transportRequest.bodyToFile = true;
    auto transport = transport_ ? transport_ : Transport::defaultTransport();
    return transport->start(std::move(transportRequest), completionQueue ? completionQueue : base::Queue::main(),
                            nullptr, [completion = std::move(completion)](const TransportResult& result) {
                                if (completion) {
                                    completion(result.bodyFile, result.response, result.error);
                                } else if (!result.bodyFile.empty()) {
                                    std::remove(result.bodyFile.c_str());
                                }
                            });
}

}  // namespace net
