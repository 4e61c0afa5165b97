// The stream base setters take a base only when its host lies under the web domain. The host
// that counts is the one the clients connect to: librtmp's for the RTMP base, libcurl's for the
// WebRTC base (WHIP and WHEP requests) and for the HLS base. Any base a setter accepts must give
// those parsers a host under the domain too, or a record from the service could send a phone's
// stream elsewhere.
#include <curl/curl.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/link/StreamEndpoints.h"
#include "fuzz/FuzzTargets.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr const char* kDomainSuffix = ".zorvik.localhost";

bool isUnderDomain(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host.ends_with(kDomainSuffix);
}

// libcurl's host for an address it would request; none when it refuses the address.
std::optional<std::string> curlHost(const std::string& url) {
    CURLU* handle = curl_url();
    std::optional<std::string> host;
    char* part = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
    }
    curl_free(part);
    curl_url_cleanup(handle);
    return host;
}

std::optional<std::string> rtmpHost(const std::string& url) {
    std::vector<char> text(url.begin(), url.end());
    text.push_back('\0');
    int protocol = 0;
    unsigned int port = 0;
    AVal host{}, playpath{}, app{};
    if (!RTMP_ParseURL(text.data(), &protocol, &host, &port, &playpath, &app)) return std::nullopt;
    std::string result(host.av_val ? host.av_val : "", host.av_len);
    free(playpath.av_val);  // the only part RTMP_ParseURL allocates
    return result;
}

void checkHttpBase(const std::optional<std::string>& base, const char* what) {
    if (!base) return;
    if (auto host = curlHost(*base + "/AB12CD34/whep"); host && !isUnderDomain(*host)) fuzzCheckFailed(what);
}

}  // namespace

void fuzzStreamBase(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    if (size == 0) return;
    RTMP_LogSetLevel(RTMP_LOGCRIT);
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0:
            qz_set_rtmp_base_override(value);
            if (auto host = rtmpHost(qz_rtmp_base() + "/AB12CD34"); host && !isUnderDomain(*host)) {
                fuzzCheckFailed("librtmp connects outside the domain");
            }
            // The WebRTC base derived from the RTMP base.
            checkHttpBase(qz_webrtc_base(), "libcurl requests a derived WebRTC base outside the domain");
            break;
        case 1:
            qz_set_hls_base(value);
            checkHttpBase(qz_hls_base(), "libcurl requests the HLS base outside the domain");
            break;
        default:
            qz_set_webrtc_base(value);
            checkHttpBase(qz_webrtc_base(), "libcurl requests the WebRTC base outside the domain");
            break;
    }
    auto& defaults = base::UserDefaults::standard();
    for (const char* key : {StreamEndpointKey::kRtmpBaseOverride, StreamEndpointKey::kHlsBase, StreamEndpointKey::kWebrtcBase}) {
        defaults.removeObjectForKey(key);
    }
}
