/*
 * Answers each request on the service listener and reports it. serve() logs the request, answers
 * it, then hands the observer an access line with the outcome. answer() puts a queued fault for
 * the path first, then serves files under /uploads/, and otherwise checks the token and lets the
 * ServiceApi reply. Faults can delay, drop the connection or trickle a body; their waits share one
 * stop flag and condition variable, so setStopping(true) cuts every pending delay and trickle
 * short.
 */
#include "standin/RequestDispatcher.h"

#include <algorithm>
#include <chrono>
#include <istream>
#include <string_view>
#include <vector>

#include "platform/base/Log.h"
#include "standin/AccessLine.h"
#include "standin/RequestRecord.h"
#include "standin/ServerConnections.h"

namespace standin {

namespace {

const Reply kBadToken = {403, {{"code", "403"}, {"message", "bad token"}}};
const Reply kNotFound = {404, {{"code", "404"}, {"message", "not found"}}};
const Reply kServerError = {500, {{"code", "500"}, {"message", "server error"}}};
constexpr std::string_view kUploadsPrefix = "/uploads/";
// An upload goes out in pieces of this size at most, read from its file as they go.
constexpr size_t kServedChunkBytes = 64 * 1024;

// GET and HEAD alike are served from the uploads folder, and neither passes through the token
// check.
bool isUploadRequest(const RecordedRequest& request) {
    return (request.method == "GET" || request.method == "HEAD") && request.path.starts_with(kUploadsPrefix);
}

void setReply(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    response.set_content(reply.body.dump(), "application/json");
}

}  // namespace

RequestDispatcher::RequestDispatcher(std::shared_ptr<ServiceApi> api, RequestToken token,
                                     std::shared_ptr<UploadsFolder> uploads)
    : token_(std::move(token)), api_(std::move(api)), uploads_(std::move(uploads)) {}

void RequestDispatcher::serve(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record = recordOf(request);
    log_.append(record);
    // The outcome is the status as text, or "dropped", for the access line.
    tellObserver(record, answer(record, request, response));
}

std::string RequestDispatcher::answer(const RecordedRequest& record, const httplib::Request& request,
                                      httplib::Response& response) {
    // A fault set for the path takes precedence over uploads and the token check.
    if (auto fault = faults_.take(record.path)) return answerWithFault(*fault, request, response);
    if (isUploadRequest(record)) return std::to_string(serveUpload(record, response));
    const Reply reply = replyFor(record);
    setReply(reply, response);
    return std::to_string(reply.status);
}

// The path arrives decoded, so an encoded separator or ".." is refused like a plain one.
int RequestDispatcher::serveUpload(const RecordedRequest& request, httplib::Response& response) const {
    const std::string name = request.path.substr(kUploadsPrefix.size());
    auto upload = uploads_->open(name);
    if (!upload) {
        setReply(kNotFound, response);
        return kNotFound.status;
    }
    response.status = 200;
    response.set_content_provider(upload->size, UploadsFolder::contentTypeOf(name),
                                  [bytes = upload->bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // At most 64 KiB per call: for a length of 200000 at offset
                                      // 0 this reads 65536 bytes, and the rest is left to further
                                      // calls of the provider.
                                      std::vector<char> chunk(std::min(length, kServedChunkBytes));
                                      bytes->seekg(static_cast<std::streamoff>(offset));
                                      bytes->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                      const auto got = bytes->gcount();
                                      // Returning false when nothing could be read ends the
                                      // response instead of sending an empty piece.
                                      return got > 0 && sink.write(chunk.data(), static_cast<size_t>(got));
                                  });
    return response.status;
}

void RequestDispatcher::setAccessObserver(AccessObserver observer) {
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

void RequestDispatcher::tellObserver(const RecordedRequest& request, const std::string& outcome) {
    AccessObserver observer;
    {
        std::lock_guard lock(observerMutex_);
        // Copied under the lock and called outside it, so a slow observer does not hold up
        // setAccessObserver.
        observer = observer_;
    }
    if (observer) observer(accessLine(request.method, request.target, outcome));
}

Reply RequestDispatcher::replyFor(const RecordedRequest& request) {
    if (!tokenIsRight(request)) return kBadToken;
    try {
        // A request that no API handles gives 404, and any std::exception becomes a logged 500
        // reply instead of escaping the handler.
        return api_->handle(request).value_or(kNotFound);
    } catch (const std::exception& error) {
        base::Log::log(std::string("zorvik-standin: ") + request.path + " failed: " + error.what());
        return kServerError;
    }
}

// Requests without a token pass: some requests carry the user id alone.
bool RequestDispatcher::tokenIsRight(const RecordedRequest& request) const {
    const auto token = fieldOf(request, "token");
    // A token sent without user_id is checked against an empty user id.
    return !token || token_.accepts(fieldOf(request, "user_id").value_or(""), *token);
}

std::string RequestDispatcher::answerWithFault(const Fault& fault, const httplib::Request& request,
                                               httplib::Response& response) {
    // The delay comes first and ends early once stopping is set; the rest of the fault is applied
    // after it either way.
    if (fault.delaySeconds > 0) waitUnlessStopping(fault.delaySeconds);
    if (fault.dropConnection) {
        if (!ServerConnections::drop(request)) base::Log::log("zorvik-standin: could not drop " + request.path);
        return "dropped";
    }
    response.status = fault.status;
    // A body that parses as JSON goes out as JSON, anything else as text. A Content-Type header in
    // the fault, matched in any letter case, overrides either choice.
    std::string contentType = nlohmann::json::accept(fault.body) ? "application/json" : "text/plain";
    for (const auto& [name, value] : fault.headers) {
        if (lowerCaseAscii(name) == "content-type") {
            contentType = value;
        } else {
            response.set_header(name, value);
        }
    }
    if (fault.trickleInterval > 0) {
        // Never a type the server would compress: a compressor would hold the bytes back.
        trickle(fault, "application/octet-stream", response);
    } else {
        response.set_content(fault.body, contentType);
    }
    return std::to_string(fault.status);
}

void RequestDispatcher::trickle(const Fault& fault, const std::string& contentType, httplib::Response& response) {
    response.set_chunked_content_provider(
        contentType, [this, interval = fault.trickleInterval, body = fault.body, sent = size_t{0}](
                         size_t, httplib::DataSink& sink) mutable {
            // Example: body "ok" with an interval of 0.5 sends 'o', waits, sends 'k', waits, then
            // ends about one second in. An empty body never ends: it sends a space after each
            // interval until the client leaves or stopping is set.
            if (!body.empty() && sent == body.size()) {
                sink.done();
                return true;
            }
            const char byte = body.empty() ? ' ' : body[sent];
            ++sent;
            // A client that left or a stopping server ends the run.
            return sink.is_writable() && sink.write(&byte, 1) && !waitUnlessStopping(interval);
        });
}

bool RequestDispatcher::waitUnlessStopping(double seconds) {
    std::unique_lock lock(stopMutex_);
    // True when stopping was already set or became set within the time, false when the time ran
    // out.
    return stopSignal_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

void RequestDispatcher::setStopping(bool stopping) {
    {
        std::lock_guard lock(stopMutex_);
        // setStopping(false) lets later faults wait their full time again.
        stopping_ = stopping;
    }
    stopSignal_.notify_all();
}

}  // namespace standin
