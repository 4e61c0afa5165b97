#include "core/link/StreamEndpoints.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr std::string_view kRtmpScheme = "rtmp://";
constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kHttpScheme = "http://";
constexpr const char* kWebrtcTransport = "webrtc";

base::UserDefaults& defaults() { return base::UserDefaults::standard(); }

std::string webDomain() { return base::Config::shared().string(base::ConfigKey::kWebDomain); }

std::string builtInRtmpBase() {
    return std::string(kRtmpScheme) + base::Config::shared().string(base::ConfigKey::kStreamHost) + "/live";
}

// Characters that make URL parsers see another host than the text before the first "/" and ":"
// (a query, a fragment, user info, a Windows separator), so the domain test would be meaningless.
bool isAmbiguousAuthority(std::string_view authority) {
    return authority.find_first_of("?#\\@") != std::string_view::npos;
}

// Whitespace and control characters: librtmp reads options after a space, and no URL holds them.
bool hasOnlyPlainCharacters(std::string_view url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The host after the prefix: up to the first "/", then up to the first ":". Empty when the URL
// lacks the prefix or its authority is ambiguous.
std::string qz_url_host(std::string_view url, std::string_view prefix) {
    if (!url.starts_with(prefix)) return "";
    auto rest = url.substr(prefix.size());
    auto authority = rest.substr(0, rest.find('/'));
    if (isAmbiguousAuthority(authority)) return "";
    return std::string(authority.substr(0, authority.find(':')));
}

// A name DNS can hold: at most 253 characters in labels of 1 to 63. Resolvers and the streaming
// library read a longer one differently (cut, or as another name) than this check would.
bool followsDnsLimits(std::string_view host) {
    constexpr size_t kMostNameCharacters = 253;
    constexpr size_t kMostLabelCharacters = 63;
    if (host.size() > kMostNameCharacters) return false;
    size_t labelStart = 0;
    while (labelStart <= host.size()) {
        const size_t dot = std::min(host.find('.', labelStart), host.size());
        const size_t label = dot - labelStart;
        if (label == 0 || label > kMostLabelCharacters) return false;
        labelStart = dot + 1;
    }
    return true;
}

bool isUnderWebDomain(const std::string& host) {
    auto domain = webDomain();
    if (domain.empty() || !followsDnsLimits(host)) return false;
    return host.ends_with("." + domain);
}

bool qz_is_stream_rtmp_url(std::string_view url) {
    return hasOnlyPlainCharacters(url) && isUnderWebDomain(qz_url_host(url, kRtmpScheme));
}

bool qz_is_stream_http_url(std::string_view url) {
    auto prefix = url.starts_with(kHttpsScheme) ? kHttpsScheme : kHttpScheme;
    return hasOnlyPlainCharacters(url) && isUnderWebDomain(qz_url_host(url, prefix));
}

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::optional<std::string> storedText(const char* key) {
    auto stored = defaults().objectForKey(key);
    if (!stored.is_string()) return std::nullopt;
    return stored.get<std::string>();
}

std::string validHttpBaseOrEmpty(const std::string& value) {
    return !value.empty() && qz_is_stream_http_url(value) ? value : "";
}

std::optional<std::string> storedHttpBase(const char* key) {
    auto stored = storedText(key);
    if (!stored || stored->empty() || !qz_is_stream_http_url(*stored)) return std::nullopt;
    return withoutTrailingSlashes(*stored);
}

std::optional<std::string> hlsBaseDerivedFromRtmp() {
    auto rtmp = qz_rtmp_base();
    if (rtmp.find(":1936") == std::string::npos) return std::nullopt;
    auto host = qz_url_host(rtmp, kRtmpScheme);
    if (host.empty()) return std::nullopt;
    return "http://" + host + ":8888";
}

std::optional<std::string> webrtcBaseDerivedFromRtmp() {
    auto rtmp = qz_rtmp_base();
    auto host = qz_url_host(rtmp, kRtmpScheme);
    if (!rtmp.starts_with(kRtmpScheme) || host.empty()) return std::nullopt;
    auto afterScheme = rtmp.substr(kRtmpScheme.size());
    auto slash = afterScheme.find('/');
    auto path = withoutTrailingSlashes(slash == std::string::npos ? "" : afterScheme.substr(slash + 1));
    if (path.empty()) return std::nullopt;
    return "http://" + host + ":8889/" + path;
}

// Shared by the HLS and WebRTC setters: a fresh install always reports a change, and an invalid
// value is stored as the empty text.
bool setHttpBase(const char* key, const std::string& value) {
    auto stored = storedText(key);
    auto candidate = validHttpBaseOrEmpty(value);
    if (stored && *stored == candidate) return false;
    defaults().setString(candidate, key);
    return true;
}

}  // namespace

std::string qz_rtmp_base() {
    auto stored = defaults().stringForKey(StreamEndpointKey::kRtmpBaseOverride).value_or("");
    if (!stored.empty() && qz_is_stream_rtmp_url(stored)) return withoutTrailingSlashes(stored);
    return builtInRtmpBase();
}

std::optional<std::string> qz_hls_base() {
    if (storedText(StreamEndpointKey::kHlsBase)) return storedHttpBase(StreamEndpointKey::kHlsBase);
    return hlsBaseDerivedFromRtmp();
}

std::optional<std::string> qz_webrtc_base() {
    if (auto stored = storedHttpBase(StreamEndpointKey::kWebrtcBase)) return stored;
    return webrtcBaseDerivedFromRtmp();
}

bool qz_video_transport_is_webrtc() {
    return defaults().stringForKey(StreamEndpointKey::kVideoTransport) == std::string(kWebrtcTransport);
}

bool qz_set_rtmp_base_override(const std::string& value) {
    auto current = defaults().stringForKey(StreamEndpointKey::kRtmpBaseOverride).value_or("");
    auto candidate = !value.empty() && qz_is_stream_rtmp_url(value) ? value : "";
    if (candidate == current) return false;
    if (candidate.empty()) {
        defaults().removeObjectForKey(StreamEndpointKey::kRtmpBaseOverride);
    } else {
        defaults().setString(candidate, StreamEndpointKey::kRtmpBaseOverride);
    }
    return true;
}

bool qz_set_hls_base(const std::string& value) { return setHttpBase(StreamEndpointKey::kHlsBase, value); }

bool qz_set_webrtc_base(const std::string& value) { return setHttpBase(StreamEndpointKey::kWebrtcBase, value); }

bool qz_set_video_transport(const std::string& value) {
    auto current = defaults().stringForKey(StreamEndpointKey::kVideoTransport).value_or("");
    std::string candidate = value == kWebrtcTransport ? kWebrtcTransport : "";
    if (candidate == current) return false;
    defaults().setString(candidate, StreamEndpointKey::kVideoTransport);
    return true;
}

bool qz_has_webrtc_base() { return !qz_webrtc_base().value_or("").empty(); }
