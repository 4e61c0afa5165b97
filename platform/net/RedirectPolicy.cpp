#include "RedirectPolicy.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <curl/curl.h>

namespace net {
namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<Origin> originOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return std::nullopt;
    std::optional<Origin> origin;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = Origin{lowered(scheme), lowered(host), port};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

RedirectStep refused(std::string reason) { return {RedirectStep::Action::refuse, std::move(reason)}; }

}  // namespace

bool isFollowedRedirect(int statusCode) {
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

RedirectStep redirectStep(int statusCode, const std::string& method, bool hasBody, const std::string& from,
                          const std::string& to) {
    const auto source = originOf(from);
    const auto target = originOf(to);
    if (!source || !target) return refused("unreadable address " + to);
    if (target->scheme != "http" && target->scheme != "https") return refused("scheme " + target->scheme);
    if (source->scheme == "https" && target->scheme == "http") return refused("https to http");
    const bool asGet = (statusCode == 303 && method != "HEAD") ||
                       ((statusCode == 301 || statusCode == 302) && method == "POST");
    if (asGet) return {RedirectStep::Action::followAsGet, {}};
    if (hasBody && !(*source == *target)) return refused("the body would go to another origin");
    return {RedirectStep::Action::follow, {}};
}

}  // namespace net
