/*
 * Exercises the stream endpoint setters and getters against UserDefaults. Each case writes the
 * four stored keys, calls at most one setter, and checks its return, the keys stored afterwards
 * and what every getter reports. When nothing valid is stored, the getters fall back to bases
 * derived from the RTMP base or the configured stream host, so the expected values tie setters and
 * getters together. A fixture sets the web domain and stream host in Config before each test. The
 * cases check the domain suffix, texts whose real host lies elsewhere, and DNS length limits.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/link/StreamEndpoints.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/ManualClockTest.h"

using nlohmann::json;

namespace {

// The four keys the cases read and write; store clears each of them first, so no case inherits
// state from the one before.
const char* const kKeys[] = {StreamEndpointKey::kRtmpBaseOverride, StreamEndpointKey::kHlsBase,
                             StreamEndpointKey::kWebrtcBase, StreamEndpointKey::kVideoTransport};

// Which setter a case calls; None leaves storage alone and checks only the getters over the stored
// state.
enum class Setter { None, Rtmp, Hls, Webrtc, Transport };

struct EndpointCase {
    const char* name;
    json stored;  // the four keys before the call; a missing key is absent
    Setter setter;
    std::string input;
    // The setter's return; in every row it is true exactly when storedAfter differs from stored.
    bool changed;
    json storedAfter;
    // The expected getter results; nullopt for hls or webrtc means that getter reports no base at
    // all.
    std::string rtmp;
    std::optional<std::string> hls;
    std::optional<std::string> webrtc;
    bool webrtcTransport;
};

// Built from the stream host set in SetUp. The WebRTC base reuses the /live path on port 8889.
const std::string kBuiltInRtmp = "rtmp://stream.zorvik.localhost/live";
const std::string kBuiltInWebrtc = "http://stream.zorvik.localhost:8889/live";
// Three labels of 63, one of 44 or 45 and the domain's 17 characters.
const std::string kLabelsOf63 = std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(63, 'a') + ".";
// Three labels of 63 plus their dots take 192 characters; 192 + 44 + 17 gives 253, and 45 gives
// 254, one past the limit.
const std::string kHostOf253 = kLabelsOf63 + std::string(44, 'b') + ".zorvik.localhost";
const std::string kHostOf254 = kLabelsOf63 + std::string(45, 'b') + ".zorvik.localhost";

// Returns the setter's own bool. None returns false, which matches the changed value of rows that
// call no setter.
bool callSetter(Setter setter, const std::string& input) {
    switch (setter) {
        case Setter::Rtmp: return qz_set_rtmp_base_override(input);
        case Setter::Hls: return qz_set_hls_base(input);
        case Setter::Webrtc: return qz_set_webrtc_base(input);
        case Setter::Transport: return qz_set_video_transport(input);
        case Setter::None: return false;
    }
    // Reached only if setter holds a value outside the enum's listed members.
    return false;
}

// Collects only keys whose stored value is not null, so an absent key stays absent and an empty
// string stays "". This matches the format of a case's stored and storedAfter.
json storedKeys() {
    json state = json::object();
    for (const char* key : kKeys) {
        auto value = base::UserDefaults::standard().objectForKey(key);
        if (!value.is_null()) state[key] = value;
    }
    return state;
}

// SetUp fixes the domain and stream host that all expected URLs are built from; the last test sets
// the domain to empty after SetUp has run.
class StreamEndpointsTest : public RealClockTest {
protected:
    void SetUp() override {
        base::Config::shared().set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        base::Config::shared().set(base::ConfigKey::kStreamHost, "stream.zorvik.localhost");
    }

    // Removing all four keys before writing means any key missing from state ends up absent, not
    // left over from an earlier row.
    void store(const json& state) {
        for (const char* key : kKeys) base::UserDefaults::standard().removeObjectForKey(key);
        for (auto& [key, value] : state.items()) base::UserDefaults::standard().setObject(value, key);
    }
};

const json kFresh = json::object();

// Each row gives the stored state, the setter and input, the expected return, the state after, and
// then the four getters. A rejected RTMP text is never stored, while a rejected HLS or WebRTC text
// stores the empty text. Stored empty HLS turns HLS off, whereas an empty WebRTC value still lets
// the derived base apply. Trailing slashes are kept in storage but dropped by the getters. HLS on
// 8888 is derived only from an RTMP base on port 1936. A derived WebRTC base on 8889 needs a
// non-empty RTMP path.
const EndpointCase kCases[] = {
    {"fresh install: built-in RTMP, derived WebRTC, no HLS", kFresh, Setter::None, "", false, kFresh,
     kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},

    // RTMP override
    {"override stored with its slashes, returned without", kFresh, Setter::Rtmp,
     "rtmp://a.zorvik.localhost/live//", true, {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost/live//"}},
     "rtmp://a.zorvik.localhost/live", std::nullopt, "http://a.zorvik.localhost:8889/live", false},
    {"same override again is no change", {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost/live//"}},
     Setter::Rtmp, "rtmp://a.zorvik.localhost/live//", false,
     {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost/live//"}}, "rtmp://a.zorvik.localhost/live",
     std::nullopt, "http://a.zorvik.localhost:8889/live", false},
    {"bare domain removes a stored override", {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost/live"}},
     Setter::Rtmp, "rtmp://zorvik.localhost/live", true, kFresh, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"bare domain with nothing stored is no change", kFresh, Setter::Rtmp, "rtmp://zorvik.localhost/live", false,
     kFresh, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"scheme in capitals is rejected", kFresh, Setter::Rtmp, "RTMP://a.zorvik.localhost/live", false, kFresh,
     kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"http scheme is no RTMP base", kFresh, Setter::Rtmp, "http://a.zorvik.localhost/live", false, kFresh,
     kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"host outside the domain is rejected", kFresh, Setter::Rtmp, "rtmp://a.zorvik.example/live", false, kFresh,
     kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"empty text removes the override", {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost/live"}}, Setter::Rtmp,
     "", true, kFresh, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"port 1936 derives HLS on 8888 and WebRTC on 8889", kFresh, Setter::Rtmp,
     "rtmp://a.zorvik.localhost:1936/live", true, {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost:1936/live"}},
     "rtmp://a.zorvik.localhost:1936/live", "http://a.zorvik.localhost:8888", "http://a.zorvik.localhost:8889/live",
     false},
    {"stored empty HLS stays off even on port 1936",
     {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost:1936/live"}, {"qz_hls_base", ""}}, Setter::None, "", false,
     {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost:1936/live"}, {"qz_hls_base", ""}},
     "rtmp://a.zorvik.localhost:1936/live", std::nullopt, "http://a.zorvik.localhost:8889/live", false},
    {"no path: no derived WebRTC base", kFresh, Setter::Rtmp, "rtmp://a.zorvik.localhost:1936", true,
     {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost:1936"}}, "rtmp://a.zorvik.localhost:1936",
     "http://a.zorvik.localhost:8888", std::nullopt, false},
    {"only slashes after the host: no derived WebRTC base", kFresh, Setter::Rtmp, "rtmp://a.zorvik.localhost///",
     true, {{"qz_rtmp_base_override", "rtmp://a.zorvik.localhost///"}}, "rtmp://a.zorvik.localhost", std::nullopt,
     std::nullopt, false},

    // HLS base
    {"first invalid HLS stores the empty text", kFresh, Setter::Hls, "ftp://h.zorvik.localhost", true,
     {{"qz_hls_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"second invalid HLS is no change", {{"qz_hls_base", ""}}, Setter::Hls, "ftp://h.zorvik.localhost", false,
     {{"qz_hls_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"valid HLS over an empty one", {{"qz_hls_base", ""}}, Setter::Hls, "https://h.zorvik.localhost/hls/", true,
     {{"qz_hls_base", "https://h.zorvik.localhost/hls/"}}, kBuiltInRtmp, "https://h.zorvik.localhost/hls",
     kBuiltInWebrtc, false},
    {"invalid HLS switches a valid one off", {{"qz_hls_base", "https://h.zorvik.localhost"}}, Setter::Hls,
     "https://zorvik.localhost", true, {{"qz_hls_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},

    // WebRTC base
    {"stored WebRTC base is returned without its slash", {{"qz_webrtc_base", "http://w.zorvik.localhost:8889/live/"}},
     Setter::None, "", false, {{"qz_webrtc_base", "http://w.zorvik.localhost:8889/live/"}}, kBuiltInRtmp,
     std::nullopt, "http://w.zorvik.localhost:8889/live", false},
    {"invalid WebRTC base stores empty, derived base stays", kFresh, Setter::Webrtc, "http://w.example/live", true,
     {{"qz_webrtc_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"valid WebRTC base", {{"qz_webrtc_base", ""}}, Setter::Webrtc, "https://w.zorvik.localhost/rtc", true,
     {{"qz_webrtc_base", "https://w.zorvik.localhost/rtc"}}, kBuiltInRtmp, std::nullopt,
     "https://w.zorvik.localhost/rtc", false},

    // Transport
    {"\"WebRTC\" in capitals selects RTMP", {{"qz_video_transport", "webrtc"}}, Setter::Transport, "WebRTC", true,
     {{"qz_video_transport", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"\"webrtc\" selects WebRTC", {{"qz_video_transport", ""}}, Setter::Transport, "webrtc", true,
     {{"qz_video_transport", "webrtc"}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, true},
    {"same transport again is no change", {{"qz_video_transport", "webrtc"}}, Setter::Transport, "webrtc", false,
     {{"qz_video_transport", "webrtc"}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, true},
    {"empty transport on a fresh install is no change", kFresh, Setter::Transport, "", false, kFresh, kBuiltInRtmp,
     std::nullopt, kBuiltInWebrtc, false},

    // Texts that pass a plain suffix test but lead URL parsers or librtmp elsewhere
    {"query before the domain", kFresh, Setter::Rtmp, "rtmp://evil.example?.zorvik.localhost/live", false, kFresh,
     kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"fragment before the domain", kFresh, Setter::Hls, "http://evil.example#.zorvik.localhost", true,
     {{"qz_hls_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"backslash before the domain", kFresh, Setter::Webrtc, "http://evil.example\\.zorvik.localhost/live", true,
     {{"qz_webrtc_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"user info hides the real host", kFresh, Setter::Hls, "http://h.zorvik.localhost:80@evil.example/", true,
     {{"qz_hls_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"librtmp options after a space", kFresh, Setter::Rtmp,
     "rtmp://a.zorvik.localhost/live socks=evil.example:1080", false, kFresh, kBuiltInRtmp, std::nullopt,
     kBuiltInWebrtc, false},
    {"control character in the host", kFresh, Setter::Rtmp, "rtmp://evil.example\t.zorvik.localhost/live", false,
     kFresh, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    // DNS's limits: 253 characters, labels of 1 to 63
    {"host of 253 characters", kFresh, Setter::Rtmp, "rtmp://" + kHostOf253 + "/live", true,
     {{"qz_rtmp_base_override", "rtmp://" + kHostOf253 + "/live"}}, "rtmp://" + kHostOf253 + "/live", std::nullopt,
     "http://" + kHostOf253 + ":8889/live", false},
    {"host of 254 characters", kFresh, Setter::Rtmp, "rtmp://" + kHostOf254 + "/live", false, kFresh, kBuiltInRtmp,
     std::nullopt, kBuiltInWebrtc, false},
    {"host of 300 characters", kFresh, Setter::Hls, "http://" + std::string(283, 'a') + ".zorvik.localhost/", true,
     {{"qz_hls_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"label of 64 characters", kFresh, Setter::Webrtc, "http://" + std::string(64, 'a') + ".zorvik.localhost/live",
     true, {{"qz_webrtc_base", ""}}, kBuiltInRtmp, std::nullopt, kBuiltInWebrtc, false},
    {"empty label", kFresh, Setter::Rtmp, "rtmp://a..zorvik.localhost/live", false, kFresh, kBuiltInRtmp,
     std::nullopt, kBuiltInWebrtc, false},
    {"stored unsafe override is ignored by the getter",
     {{"qz_rtmp_base_override", "rtmp://evil.example?.zorvik.localhost/live"}}, Setter::None, "", false,
     {{"qz_rtmp_base_override", "rtmp://evil.example?.zorvik.localhost/live"}}, kBuiltInRtmp, std::nullopt,
     kBuiltInWebrtc, false},
};

// The rows run in order in one test, and store resets the keys before each one. SCOPED_TRACE tags
// any failure with the row's name. The getters are checked after every row, including None rows,
// so raw stored values are covered too, such as an override whose real host lies outside the
// domain, which the getter ignores.
TEST_F(StreamEndpointsTest, SettersAndGettersOverStoredStates) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        store(c.stored);
        EXPECT_EQ(callSetter(c.setter, c.input), c.changed);
        EXPECT_EQ(storedKeys(), c.storedAfter);
        EXPECT_EQ(qz_rtmp_base(), c.rtmp);
        EXPECT_EQ(qz_hls_base(), c.hls);
        EXPECT_EQ(qz_webrtc_base(), c.webrtc);
        EXPECT_EQ(qz_video_transport_is_webrtc(), c.webrtcTransport);
    }
}

// With an empty web domain no host passes the suffix check. The RTMP setter returns false and
// stores nothing. The HLS setter still returns true, as it does for other rejected HLS texts, and
// the HLS getter then reports no base.
TEST_F(StreamEndpointsTest, NothingIsAcceptedWithoutAConfiguredDomain) {
    base::Config::shared().set(base::ConfigKey::kWebDomain, "");
    // Clears the four keys, since this test does not run through the case table.
    store(kFresh);
    EXPECT_FALSE(qz_set_rtmp_base_override("rtmp://a./live"));
    EXPECT_TRUE(qz_set_hls_base("http://h./"));
    EXPECT_EQ(qz_hls_base(), std::nullopt);
}

}  // namespace
