/*
 * Reduces an address to the scheme, host and port used for same-origin checks, using libcurl's URL
 * parser. The scheme and host are lower-cased, and CURLU_DEFAULT_PORT fills in the scheme's port
 * when none is written.
 */
#include "Origin.h"

#include <algorithm>
#include <cctype>

#include <curl/curl.h>

namespace net {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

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
        // curl_free accepts null, so the parts that were never fetched are freed here without a
        // separate check.
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

}  // namespace net
