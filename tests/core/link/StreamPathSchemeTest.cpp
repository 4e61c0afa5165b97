/*
 * Checks how StreamPathScheme builds the RTMP, WHIP, WHEP and HLS addresses for a camera code and
 * for its "_talk" counterpart. It builds them from the configured stream host and from the bases
 * that the qz_set_* calls install. SetUp points the shared config at a test web domain and stream
 * host, so a test that sets no base sees only the built-in addresses. expectAddresses compares all
 * seven address functions at once against an Expected.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/link/StreamPathScheme.h"
#include "core/DefaultsKeys.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/ManualClockTest.h"

namespace {


// Every field defaults to nullopt, so a field a test leaves out, or an empty {}, asserts that no
// such address exists.
struct Expected {
    std::optional<std::string> rtmp, whip, whep, hls, talkRtmp, talkWhip, talkWhep;
};

class StreamPathSchemeTest : public RealClockTest {
protected:
    void SetUp() override {
        base::Config::shared().set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        base::Config::shared().set(base::ConfigKey::kStreamHost, "stream.zorvik.localhost");
    }

    // Checks the plain and "_talk" variants of each protocol together, so one case pins the whole
    // address set for a code.
    static void expectAddresses(const std::string& code, const Expected& expected) {
        EXPECT_EQ(StreamPathScheme::rtmpURL(code), expected.rtmp);
        EXPECT_EQ(StreamPathScheme::whipURL(code), expected.whip);
        EXPECT_EQ(StreamPathScheme::whepURL(code), expected.whep);
        EXPECT_EQ(StreamPathScheme::hlsURL(code), expected.hls);
        EXPECT_EQ(StreamPathScheme::talkRtmpURL(code), expected.talkRtmp);
        EXPECT_EQ(StreamPathScheme::talkWhipURL(code), expected.talkWhip);
        EXPECT_EQ(StreamPathScheme::talkWhepURL(code), expected.talkWhep);
    }
};

// With only the stream host set, RTMP has no port and uses the live path. WHIP and WHEP use plain
// http on port 8889 with the same path. HLS has no address at all.
TEST_F(StreamPathSchemeTest, BuiltInBasesGiveRtmpAndWebrtcButNoHls) {
    expectAddresses("AB12CD34", {.rtmp = "rtmp://stream.zorvik.localhost/live/AB12CD34",
                                 .whip = "http://stream.zorvik.localhost:8889/live/AB12CD34/whip",
                                 .whep = "http://stream.zorvik.localhost:8889/live/AB12CD34/whep",
                                 .hls = std::nullopt,
                                 .talkRtmp = "rtmp://stream.zorvik.localhost/live/AB12CD34_talk",
                                 .talkWhip = "http://stream.zorvik.localhost:8889/live/AB12CD34_talk/whip",
                                 .talkWhep = "http://stream.zorvik.localhost:8889/live/AB12CD34_talk/whep"});
}

// Both "live/" and "live//" collapse to a single slash before the code. HLS now exists although no
// HLS base was set: the expected address takes the RTMP override's host with http and port 8888.
TEST_F(StreamPathSchemeTest, ServiceBasesWithTrailingSlashesGiveOneSlashBeforeTheCode) {
    ASSERT_TRUE(qz_set_rtmp_base_override("rtmp://media.zorvik.localhost:1936/live/"));
    ASSERT_TRUE(qz_set_webrtc_base("https://rtc.zorvik.localhost/live//"));
    expectAddresses("AB12CD34", {.rtmp = "rtmp://media.zorvik.localhost:1936/live/AB12CD34",
                                 .whip = "https://rtc.zorvik.localhost/live/AB12CD34/whip",
                                 .whep = "https://rtc.zorvik.localhost/live/AB12CD34/whep",
                                 .hls = "http://media.zorvik.localhost:8888/live/AB12CD34/index.m3u8",
                                 .talkRtmp = "rtmp://media.zorvik.localhost:1936/live/AB12CD34_talk",
                                 .talkWhip = "https://rtc.zorvik.localhost/live/AB12CD34_talk/whip",
                                 .talkWhep = "https://rtc.zorvik.localhost/live/AB12CD34_talk/whep"});
}

// An RTMP base with no path puts the code right after the host. With an HLS base and no WebRTC
// base, no WHIP or WHEP address is expected, and the HLS base still gains the live path.
TEST_F(StreamPathSchemeTest, HlsBaseFromTheServiceAndNoWebrtcBase) {
    ASSERT_TRUE(qz_set_rtmp_base_override("rtmp://media.zorvik.localhost"));
    ASSERT_TRUE(qz_set_hls_base("https://hls.zorvik.localhost/"));
    expectAddresses("AB12CD34", {.rtmp = "rtmp://media.zorvik.localhost/AB12CD34",
                                 .whip = std::nullopt,
                                 .whep = std::nullopt,
                                 .hls = "https://hls.zorvik.localhost/live/AB12CD34/index.m3u8",
                                 .talkRtmp = "rtmp://media.zorvik.localhost/AB12CD34_talk",
                                 .talkWhip = std::nullopt,
                                 .talkWhep = std::nullopt});
}

// An empty code yields no address even when a base is set. ownCode() is expected to be empty
// because this test stores no code.
TEST_F(StreamPathSchemeTest, NoAddressWithoutACode) {
    ASSERT_TRUE(qz_set_hls_base("https://hls.zorvik.localhost"));
    expectAddresses("", {});
    EXPECT_EQ(StreamPathScheme::ownCode(), "");
}

// ownCode() comes from the kOneCodePerDevice default. Changing the RTMP override between calls
// changes both the RTMP and the WHEP results, so nothing is cached; the WHEP address follows the
// new host and path on port 8889.
TEST_F(StreamPathSchemeTest, BasesAndOwnCodeAreReadAtEveryCall) {
    base::UserDefaults::standard().setString("ZX98YW76", DefaultsKey::kOneCodePerDevice);
    auto code = StreamPathScheme::ownCode();
    EXPECT_EQ(StreamPathScheme::rtmpURL(code), "rtmp://stream.zorvik.localhost/live/ZX98YW76");
    ASSERT_TRUE(qz_set_rtmp_base_override("rtmp://other.zorvik.localhost/app"));
    EXPECT_EQ(StreamPathScheme::rtmpURL(code), "rtmp://other.zorvik.localhost/app/ZX98YW76");
    EXPECT_EQ(StreamPathScheme::whepURL(code), "http://other.zorvik.localhost:8889/app/ZX98YW76/whep");
}

}  // namespace
