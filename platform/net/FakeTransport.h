#pragma once
// A scripted transport for unit tests of code that makes requests: it records every request
// (method, address, headers, body, form fields, multipart parts, timeouts) and answers from a
// script: a status, body and headers, or a transport error, after a delay on the loop's clock
// (the manual clock in tests). Answers arrive the way real ones do: on the caller's queue, once,
// never inside the call that started the request, with the limits and file bodies of the real
// one (a body over the request's limit fails as too large). Unscripted requests get an empty 200
// reply.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Transport.h"

namespace net {

class FakeTransport : public Transport {
public:
    struct ScriptedReply {
        int statusCode = 200;
        std::string body;
        HeaderMap headers;
        std::string finalUrl;              // empty: the request's own address
        std::optional<HttpError> error;    // a transport failure instead of a reply
        double delay = 0;                  // seconds on the loop's clock
    };

    struct RecordedRequest {
        std::string method;
        std::string url;
        HeaderMap headers;
        std::string body;  // with file parts read in
        std::vector<std::pair<std::string, std::string>> formFields;
        std::vector<MultipartPart> parts;
        double idleTimeout = 0;
        double totalTimeout = 0;
        int64_t maxReplyBytes = 0;
        bool bodyToFile = false;

        // The address without its query.
        std::string path() const;
        // The decoded query items of the address.
        std::map<std::string, std::string> query() const;
    };

    static std::shared_ptr<FakeTransport> create();

    // Requests whose address (without the query) ends with `path` get the reply; the latest script
    // for a request answers, `times` times or (times < 0) for good.
    void respond(const std::string& path, ScriptedReply reply, int times = -1);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    void clear();

    std::shared_ptr<TransportTask> start(TransportRequest request, std::shared_ptr<base::Queue> queue,
                                         TransportProgress progress, TransportCompletion completion) override;

private:
    struct Script {
        std::string path;
        ScriptedReply reply;
        int timesLeft;
    };

    ScriptedReply takeReply(const std::string& path);

    mutable std::mutex mutex_;
    std::vector<Script> scripts_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace net
