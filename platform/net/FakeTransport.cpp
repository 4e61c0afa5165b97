/*
 * Answers requests from scripted replies instead of the network. start records each request and
 * takes its reply under one lock, then checks the body limit. It posts the answer to the caller's
 * queue, either at once or after the script's delay. The answer reports upload progress once in
 * full, writes the body to a download file when asked, and finishes the task.
 */
#include "FakeTransport.h"

#include <cerrno>
#include <cstdio>

#include "DownloadFile.h"
#include "QueryBuilder.h"
#include "platform/base/Queue.h"

namespace net {
namespace {

// Without a '?', find gives npos and the whole address is kept.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

// As the real transport does: the body only in a fresh file of the receiver's.
void keepBodyInFile(TransportResult& result) {
    auto file = DownloadFile::create();
    if (!file || !file->write(result.response.data.data(), result.response.data.size())) {
        // When create fails there is no path, and errno still holds its reason.
        result.error = HttpError::file(file ? file->path() : "", file ? file->lastErrno() : errno);
        return;
    }
    result.bodyFile = file->release();
    result.response.data.clear();
}

}  // namespace

std::string FakeTransport::RecordedRequest::path() const { return withoutQuery(url); }

std::map<std::string, std::string> FakeTransport::RecordedRequest::query() const {
    size_t mark = url.find('?');
    if (mark == std::string::npos) return {};
    auto items = QueryBuilder::parse(std::string_view(url).substr(mark + 1));
    return {items.begin(), items.end()};
}

std::shared_ptr<FakeTransport> FakeTransport::create() { return std::make_shared<FakeTransport>(); }

void FakeTransport::respond(const std::string& path, ScriptedReply reply, int times) {
    std::lock_guard lock(mutex_);
    scripts_.push_back({path, std::move(reply), times});
}

std::vector<FakeTransport::RecordedRequest> FakeTransport::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeTransport::RecordedRequest> FakeTransport::requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (auto& request : requests()) {
        if (request.path().ends_with(path)) matching.push_back(std::move(request));
    }
    return matching;
}

void FakeTransport::clear() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    requests_.clear();
}

FakeTransport::ScriptedReply FakeTransport::takeReply(const std::string& path) {
    // Scripts are tried newest first. respond("/a", r, 2) answers two requests and is then erased,
    // while a negative count never runs out. When nothing matches, the result is a default
    // ScriptedReply: an empty 200.
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
        if (!path.ends_with(it->path)) continue;
        ScriptedReply reply = it->reply;
        // std::next(it).base() is the forward iterator to the element that it points at.
        if (it->timesLeft > 0 && --it->timesLeft == 0) scripts_.erase(std::next(it).base());
        return reply;
    }
    return {};
}

std::shared_ptr<TransportTask> FakeTransport::start(TransportRequest request, std::shared_ptr<base::Queue> queue,
                                                    TransportProgress progress, TransportCompletion completion) {
    if (!queue) queue = base::Queue::main();
    auto task = std::make_shared<TransportTask>(queue, std::move(progress), std::move(completion));
    ScriptedReply reply;
    {
        std::lock_guard lock(mutex_);
        // The body is read in full here, so file parts are recorded with their contents.
        requests_.push_back({request.method, request.url, request.headers, request.body.readAll().value_or(""),
                             request.formFields, request.parts, request.idleTimeout, request.totalTimeout,
                             request.maxReplyBytes, request.bodyToFile});
        reply = takeReply(withoutQuery(request.url));
    }

    TransportResult result;
    result.error = reply.error;
    // A scripted error takes precedence over the size check, and an error leaves the response
    // empty.
    if (!result.error && static_cast<int64_t>(reply.body.size()) > request.maxReplyBytes) {
        result.error = HttpError::tooLarge(request.maxReplyBytes);
    }
    if (!result.error) {
        result.response = {reply.body, reply.statusCode, reply.headers,
                           reply.finalUrl.empty() ? request.url : reply.finalUrl};
    }
    int64_t bodySize = request.body.size();
    // The posted answer owns the result. When finish returns false the task has already ended, so
    // a file nobody took is removed.
    auto answer = [task, result = std::move(result), bodySize, toFile = request.bodyToFile]() mutable {
        if (!result.error && bodySize > 0) task->reportProgress(bodySize, bodySize);
        if (!result.error && toFile) keepBodyInFile(result);
        if (!task->finish(result) && !result.bodyFile.empty()) std::remove(result.bodyFile.c_str());
    };
    if (reply.delay > 0) {
        queue->asyncAfter(reply.delay, std::move(answer));
    } else {
        queue->async(std::move(answer));
    }
    return task;
}

}  // namespace net
