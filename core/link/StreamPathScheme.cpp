/*
 * Forms stream addresses by appending a stream name and an optional suffix to whichever base
 * StreamEndpoints returns at call time, and reads the phone's own code from the standard user
 * defaults.
 */
#include "core/link/StreamPathScheme.h"

#include "core/DefaultsKeys.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/UserDefaults.h"

namespace {

// Gives no address when the base is absent or empty or the name is empty; otherwise base, "/",
// name and suffix, so base B, name "abc" and suffix "/whip" give "B/abc/whip".
std::optional<std::string> joined(const std::optional<std::string>& base, const std::string& streamName,
                                  const std::string& suffix) {
    if (!base || base->empty() || streamName.empty()) return std::nullopt;
    return *base + "/" + streamName + suffix;
}

std::optional<std::string> rtmpAddress(const std::string& streamName) {
    return joined(qz_rtmp_base(), streamName, "");
}

std::optional<std::string> webrtcAddress(const std::string& streamName, const std::string& endpoint) {
    return joined(qz_webrtc_base(), streamName, "/" + endpoint);
}

}  // namespace

std::string StreamPathScheme::ownCode() {
    return base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
}

// An empty code stays empty rather than becoming "_talk", so joined refuses to form a talk address
// without a code.
std::string StreamPathScheme::talkStreamName(const std::string& code) { return code.empty() ? "" : code + "_talk"; }

std::optional<std::string> StreamPathScheme::rtmpURL(const std::string& code) { return rtmpAddress(code); }

std::optional<std::string> StreamPathScheme::whipURL(const std::string& code) { return webrtcAddress(code, "whip"); }

std::optional<std::string> StreamPathScheme::whepURL(const std::string& code) { return webrtcAddress(code, "whep"); }

std::optional<std::string> StreamPathScheme::hlsURL(const std::string& code) {
    // Checked here because "live/" plus an empty code would pass joined's empty-name test.
    if (code.empty()) return std::nullopt;
    return joined(qz_hls_base(), "live/" + code, "/index.m3u8");
}

std::optional<std::string> StreamPathScheme::talkRtmpURL(const std::string& code) {
    return rtmpAddress(talkStreamName(code));
}

std::optional<std::string> StreamPathScheme::talkWhipURL(const std::string& code) {
    return webrtcAddress(talkStreamName(code), "whip");
}

std::optional<std::string> StreamPathScheme::talkWhepURL(const std::string& code) {
    return webrtcAddress(talkStreamName(code), "whep");
}
