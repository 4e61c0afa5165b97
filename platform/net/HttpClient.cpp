/*
 * Turns each public request call into a TransportRequest, hands it to a transport and maps the
 * transport's result onto at most one of the caller's callbacks. Each request method starts from
 * makeRequest, which copies the shared headers under headersMutex_ along with the options'
 * timeouts and reply limit, then sets its own body and Content-Type before calling send. send
 * picks the transport for that request, wraps upload progress as a fraction, and builds a
 * completion that checks the transport error first, then the status, then JSON parsing. The
 * completion is handed to the transport together with base::Queue::main().
 */
#include "HttpClient.h"

#include "MultipartBuilder.h"
#include "QueryBuilder.h"
#include "Transport.h"
#include "platform/base/FreedMemory.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"

namespace net {
namespace {

// A reply of megabytes leaves as much in the allocator's arenas once its values are gone: given
// back after the steps its handling posts, not kept for the life of the process.
constexpr size_t kLargeReplyBytes = 1 << 20;
// Lives until the completion returns, so its destructor runs after the success or parse-failure
// callback. A reply of exactly 1 << 20 = 1048576 bytes posts the release; one of 1048575 bytes
// does not.
struct ReleaseAfterLargeReply {
    size_t bytes;
    // Posting rather than calling directly lets the memory be given back after whatever the
    // callbacks posted to the main run loop.
    ~ReleaseAfterLargeReply() {
        if (bytes >= kLargeReplyBytes) base::RunLoop::main().post(base::releaseFreedMemory);
    }
};

constexpr const char* kContentType = "Content-Type";

// An empty text is blank too, because find_first_not_of returns npos, so an empty body is never
// handed to the JSON parser.
bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// The constructor is public because make_shared needs to reach it.
std::shared_ptr<HttpClient> HttpClient::create(Options options, std::shared_ptr<Transport> transport) {
    return std::make_shared<HttpClient>(options, std::move(transport));
}

HttpClient::HttpClient(Options options, std::shared_ptr<Transport> transport)
    : options_(options), transport_(std::move(transport)) {}

// A name differing only in case replaces the earlier entry, because HeaderMap compares names
// case-insensitively. Requests already built keep the copy they took.
void HttpClient::setHeader(const std::string& name, const std::string& value) {
    std::lock_guard lock(headersMutex_);
    headers_[name] = value;
}

// The header map is copied under the lock so that a setHeader on another thread cannot change it
// mid-copy. The body methods overwrite Content-Type after this copy, so a caller's Content-Type
// header never survives them.
TransportRequest HttpClient::makeRequest(const std::string& method, const std::string& url) const {
    TransportRequest request;
    request.method = method;
    request.url = url;
    {
        std::lock_guard lock(headersMutex_);
        request.headers = headers_;
    }
    request.idleTimeout = options_.requestTimeout;
    request.totalTimeout = options_.resourceTimeout;
    request.maxReplyBytes = options_.replyLimit;
    return request;
}

void HttpClient::get(const std::string& url, const nlohmann::json& parameters, Success success, Failure failure) {
    auto address = QueryBuilder::appendTo(url, QueryBuilder::fromParameters(parameters));
    send(makeRequest("GET", address), nullptr, std::move(success), std::move(failure));
}

void HttpClient::post(const std::string& url, const nlohmann::json& formFields, Success success, Failure failure) {
    auto request = makeRequest("POST", url);
    auto form = QueryBuilder::fromParameters(formFields);
    request.headers[kContentType] = "application/x-www-form-urlencoded";
    request.body = RequestBody(form.build());
    // The decoded items travel beside the encoded body, so a transport can read the fields without
    // parsing the body again.
    request.formFields = form.items();
    send(std::move(request), nullptr, std::move(success), std::move(failure));
}

void HttpClient::postJson(const std::string& url, const nlohmann::json& body, Success success, Failure failure) {
    auto request = makeRequest("POST", url);
    request.headers[kContentType] = "application/json";
    // Text that is not UTF-8 is replaced rather than thrown on.
    request.body = RequestBody(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    send(std::move(request), nullptr, std::move(success), std::move(failure));
}

void HttpClient::postMultipart(const std::string& url, const nlohmann::json& formFields,
                               const std::function<void(MultipartBuilder&)>& build, Progress progress,
                               Success success, Failure failure) {
    // The fields are appended before build runs, so text parts always precede the parts that build
    // adds.
    MultipartBuilder builder;
    auto fields = QueryBuilder::fromParameters(formFields);
    for (const auto& [name, value] : fields.items()) builder.appendField(name, value);
    if (build) build(builder);

    auto request = makeRequest("POST", url);
    // Whatever the caller set, the receiver needs this body's own boundary.
    request.headers[kContentType] = builder.contentType();
    request.body = builder.finish();
    // finish moves out only the body; the builder's fields and parts are still readable after it.
    request.formFields = builder.fields();
    request.parts = builder.parts();
    send(std::move(request), std::move(progress), std::move(success), std::move(failure));
}

// The completion captures copies of the address and the reply mode but no pointer to the client,
// so it does not depend on the client still existing.
void HttpClient::send(TransportRequest request, Progress progress, Success success, Failure failure) {
    // When no transport was given, it is looked up on every call rather than once.
    auto transport = transport_ ? transport_ : Transport::defaultTransport();
    auto sentUrl = request.url;
    auto replyMode = options_.replyMode;

    TransportProgress uploadProgress;
    if (progress) {
        // When the total is 0 or unknown, the fraction reads as 1.0. Otherwise, for example, 512
        // of 2048 bytes gives 0.25.
        uploadProgress = [progress](int64_t sent, int64_t total) {
            progress(total > 0 ? static_cast<double>(sent) / static_cast<double>(total) : 1.0, sent, total);
        };
    }
    auto completion = [sentUrl, replyMode, success = std::move(success),
                       failure = std::move(failure)](const TransportResult& result) {
        const auto& response = result.response;
        // An empty final address means no redirect was reported, so the sent address stands in for
        // it.
        HttpTask task{sentUrl, response.finalUrl.empty() ? sentUrl : response.finalUrl, response.statusCode};
        auto fail = [&](const HttpError& error) {
            if (failure) failure(task, error);
        };
        if (result.error) return fail(*result.error);
        // A result with neither an error nor a reply has status 0, and it fails here as "unknown
        // (0)".
        if (response.statusCode < 200 || response.statusCode > 299) {
            return fail(HttpError::status(response.statusCode, response.data));
        }
        const ReleaseAfterLargeReply release{response.data.size()};
        // In Raw mode the JSON stays null, and the data is passed as it arrived.
        Reply reply{response.data, nullptr};
        if (replyMode == ReplyMode::Json && !isBlank(response.data)) {
            reply.json = base::OutsideJson::parse(response.data, base::OutsideJson::Kind::serviceReply);
            // A discarded value marks a body that did not parse; the failure still carries the 2xx
            // status and the raw body.
            if (reply.json.is_discarded()) return fail(HttpError::parse(response.statusCode, response.data));
        }
        if (success) success(task, reply);
    };
    transport->start(std::move(request), base::Queue::main(), std::move(uploadProgress), std::move(completion));
}

}  // namespace net
