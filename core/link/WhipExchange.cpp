/*
 * Runs the POST of an offer, retries once and keeps the resource named by an accepted reply,
 * deleting it on end. A call passes through sendOfferSdp, post and the completion
 * handleAnswerData. ended_ stops every step after end(), and each block is taken out of its member
 * before it runs, so it fires at most once.
 */
#include "core/link/WhipExchange.h"

#include <cctype>
#include <utility>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/net/Origin.h"
#include "platform/net/Transport.h"
#include "platform/net/URLSession.h"

namespace {

// What a URL parser accepts: RFC 3986 characters only, percent signs followed by two hex digits.
bool isUrlText(const std::string& text) {
    // Only unreserved, reserved and percent-encoded characters pass, so a space, a quote or raw
    // non-ASCII fails with badUrl before any request is made.
    if (text.empty()) return false;
    static const std::string allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '%') {
            // A "%4" at the end fails for want of its second digit; the digits after a valid "%"
            // are then checked again as ordinary alphanumerics.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            continue;
        }
        if (!std::isalnum(c) && allowed.find(static_cast<char>(c)) == std::string::npos) return false;
    }
    return true;
}

// A reference (absolute, network-path, absolute-path or relative-path) resolved against a base.
std::string resolveReference(const std::string& base, const std::string& reference) {
    size_t colon = reference.find(':');
    size_t slash = reference.find('/');
    // A colon before any slash marks a scheme, so "https:x" is taken as it is, while "a/b:c" is
    // treated as relative.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return reference;
    size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) return reference;
    if (reference.starts_with("//")) return base.substr(0, schemeEnd + 1) + reference;
    size_t pathStart = base.find('/', schemeEnd + 3);
    std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (reference.starts_with("/")) return origin + reference;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    // The base's last path segment is replaced: base path "/whip/cam" and reference "res/1" give
    // "/whip/res/1" after the origin.
    return origin + path.substr(0, path.rfind('/') + 1) + reference;
}

}  // namespace

std::shared_ptr<WhipExchange> WhipExchange::create(std::string endpoint) {
    return std::make_shared<WhipExchange>(std::move(endpoint));
}

void WhipExchange::sendOfferSdp(const std::string& offer, AnswerBlock onAnswer, FailBlock onFail) {
    if (ended_) return;
    if (!isUrlText(endpoint_)) return onFail(Failure::badUrl);
    onAnswer_ = std::move(onAnswer);
    onFail_ = std::move(onFail);
    post(offer);
}

void WhipExchange::post(const std::string& offer) {
    // Counted before sending, so the completion of the first POST sees 1 and the retry's
    // completion sees 2.
    ++attempts_;
    net::Request request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers["Content-Type"] = "application/sdp";
    request.headers["Accept"] = "application/sdp";
    request.body = offer;
    request.timeout = kPostTimeout;
    task_ = net::URLSession::shared()->dataTask(
        request, base::Queue::main(),
        weakly([offer](WhipExchange& self, const net::Response& response, const std::optional<net::HttpError>& error) {
            self.handleAnswerData(response, error, offer);
        }));
}

void WhipExchange::handleAnswerData(const net::Response& response, const std::optional<net::HttpError>& error,
                                    const std::string& offer) {
    if (ended_) return;
    // The finished task is dropped so that end() does not cancel it.
    task_.reset();
    bool accepted = !error && response.statusCode == 201 && !response.data.empty();
    if (!accepted) {
        // A session the server made for a reply we cannot use would wait there for its time-out.
        if (!error) deleteResource(resourceOf(response));
        // One retry only: the first refusal posts again and the second reports http. A transport
        // error retries too, but nothing is deleted for it, because there is no reply to name a
        // resource.
        if (attempts_ <= 1) return post(offer);
        onAnswer_ = nullptr;
        // The block is moved out before it runs, so a block that calls end() or sends again finds
        // no stale callback.
        if (auto fail = std::exchange(onFail_, nullptr)) fail(Failure::http);
        return;
    }
    resource_ = resourceOf(response);
    onFail_ = nullptr;
    if (auto answer = std::exchange(onAnswer_, nullptr)) answer(response.data);
}

void WhipExchange::end() {
    if (ended_) return;
    ended_ = true;
    onAnswer_ = nullptr;
    onFail_ = nullptr;
    if (task_) task_->cancel();
    task_.reset();
    // The resource is cleared as it is handed over, so resource() reads empty afterwards.
    deleteResource(std::exchange(resource_, {}));
}

// The DELETE at the end goes to the session resource: only where the endpoint itself is (scheme,
// host and port), never to whatever host a server names, a router's page say.
std::string WhipExchange::resourceOf(const net::Response& response) const {
    auto location = response.headerFields.find("Location");
    if (location == response.headerFields.end() || location->second.empty()) return "";
    // A relative Location is read against the URL that finally answered, which differs from the
    // endpoint after a redirect.
    const std::string& answeredBy = response.finalUrl.empty() ? endpoint_ : response.finalUrl;
    std::string resource = resolveReference(answeredBy, location->second);
    const auto origin = net::originOf(resource);
    if (!origin || origin != net::originOf(endpoint_)) {
        base::Log::log("WebRTC session resource refused, not on the endpoint's origin: " +
                       base::Log::outside(location->second));
        return "";
    }
    return resource;
}

void WhipExchange::deleteResource(const std::string& resource) {
    if (resource.empty()) return;
    net::Request request;
    request.method = "DELETE";
    request.url = resource;
    request.timeout = kDeleteTimeout;
    // The task is not kept, so end() cannot cancel a DELETE, and the reply to it is ignored.
    net::URLSession::shared()->dataTask(request, base::Queue::main(),
                                        [](const net::Response&, const std::optional<net::HttpError>&) {});
}
