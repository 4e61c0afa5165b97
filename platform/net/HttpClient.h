#pragma once
// The client the application's service requests go through: GET with a query, URL-encoded form
// POST, JSON POST and multipart uploads with progress. Exactly one of success and failure runs,
// on the main queue, never inside the call. A status outside 200-299 is a failure that carries
// the status, a description and the reply body; in JSON reply mode a body that is not JSON is a
// failure too (an empty body is a success with a null value). A reply longer than the options'
// limit, or a request over the total time, fails. Requests may start on any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "HttpError.h"
#include "HttpMessage.h"
#include "RequestLimits.h"

namespace net {

class MultipartBuilder;
class Transport;
struct TransportRequest;

enum class ReplyMode { Raw, Json };

// The request as it went out, for "Error [address]: ..." lines and status checks.
struct HttpTask {
    std::string url;       // the address the request was sent to
    std::string finalUrl;  // after redirects
    int statusCode = 0;    // 0 when no reply arrived
};

struct Reply {
    std::string data;
    nlohmann::json json;  // parsed in Json mode; null for an empty body
};

struct HttpClientOptions {
    double requestTimeout = 60;                      // seconds without progress
    double resourceTimeout = kServiceTotalTimeout;   // seconds for the whole request
    int64_t replyLimit = kServiceReplyLimit;         // bytes of reply body, after decoding
    ReplyMode replyMode = ReplyMode::Json;
};

class HttpClient {
public:
    using Options = HttpClientOptions;

    using Success = std::function<void(const HttpTask&, const Reply&)>;
    using Failure = std::function<void(const HttpTask&, const HttpError&)>;
    // Upload progress: the fraction done, bytes sent and the body's size; the last call has sent == total.
    using Progress = std::function<void(double fraction, int64_t completed, int64_t total)>;

    // Without a transport the client uses Transport::defaultTransport() at each request.
    static std::shared_ptr<HttpClient> create(Options options = {}, std::shared_ptr<Transport> transport = nullptr);

    // A header sent with every request, e.g. "Accept-Language". The body methods set their own
    // "Content-Type"; for multipart it always carries the boundary.
    void setHeader(const std::string& name, const std::string& value);

    // parameters: a JSON object appended to the address's query (see QueryBuilder::fromParameters).
    void get(const std::string& url, const nlohmann::json& parameters, Success success, Failure failure);
    // formFields: a JSON object sent as application/x-www-form-urlencoded.
    void post(const std::string& url, const nlohmann::json& formFields, Success success, Failure failure);
    void postJson(const std::string& url, const nlohmann::json& body, Success success, Failure failure);
    // formFields go first as text parts; `build` appends file parts before the request is sent.
    void postMultipart(const std::string& url, const nlohmann::json& formFields,
                       const std::function<void(MultipartBuilder&)>& build, Progress progress, Success success,
                       Failure failure);

    HttpClient(Options options, std::shared_ptr<Transport> transport);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    TransportRequest makeRequest(const std::string& method, const std::string& url) const;
    void send(TransportRequest request, Progress progress, Success success, Failure failure);

    const Options options_;
    const std::shared_ptr<Transport> transport_;
    mutable std::mutex headersMutex_;
    HeaderMap headers_;
};

}  // namespace net
