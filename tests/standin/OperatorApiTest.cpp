// The operator's endpoints of the stand-in: putting a camera on a transport or offline through its
// record, and stopping and restarting the WHIP/WHEP peer at the same address.
#include <httplib.h>

#include "tests/standin/StandinFixture.h"

namespace {

using nlohmann::json;

// The camera whose record the tests read back through get_info.php.
constexpr const char* kCode = "ABCD2345";

class OperatorApiTest : public StandinFixture {
protected:
    // The peer is named under the stream host, which the phones accept as a media base.
    void SetUp() override {
        // Config::shared is process-wide, so the old value is saved for TearDown to restore. It is
        // set before the fixture's SetUp so the server names its peer under this host.
        savedStreamHost_ = base::Config::shared().value(base::ConfigKey::kStreamHost);
        base::Config::shared().set(base::ConfigKey::kStreamHost, "stream.zorvik.localhost");
        StandinFixture::SetUp();
    }
    void TearDown() override {
        StandinFixture::TearDown();
        base::Config::shared().set(base::ConfigKey::kStreamHost, savedStreamHost_);
    }

    // The first record in the list that get_info returns for kCode.
    json record() { return get(std::string("/api/get_info.php?code=") + kCode)["data"][0]; }

    int peerPort() {
        const std::string base = server().webrtcBase();
        const auto start = base.rfind(':') + 1;
        return std::stoi(base.substr(start, base.find('/', start) - start));
    }

    // What the peer answers to a WHEP post that is no offer: 400 while it serves, nothing while stopped.
    httplib::Result postToPeer() {
        httplib::Client peer("127.0.0.1", peerPort());
        peer.set_connection_timeout(std::chrono::seconds(2));
        // A stopped peer shows as a failed connection, which makes the result false.
        peer.set_read_timeout(std::chrono::seconds(10));
        return peer.Post(std::string("/rtc/") + kCode + "/whep", "not an offer", "application/sdp");
    }

    nlohmann::json savedStreamHost_;
};

TEST_F(OperatorApiTest, PutsACameraOnATransportWithThePeerOrTheGivenBase) {
    const std::string peerBase = server().webrtcBase();
    // rfind at position 0 checks the prefix: the peer's base must name the stream host set in
    // SetUp, with a port.
    ASSERT_EQ(peerBase.rfind("http://stream.zorvik.localhost:", 0), 0u) << peerBase;

    // A lower-case code is accepted, and without a webrtc_base the record takes the peer's base.
    EXPECT_EQ(postForm("/operator/camera_transport", {{"code", "abcd2345"}, {"video_transport", "webrtc"}}),
              json({{"code", "0"}}));
    EXPECT_EQ(record()["video_transport"], "webrtc");
    EXPECT_EQ(record()["webrtc_base"], peerBase);

    // A given base is stored even when the transport is rtmp.
    EXPECT_EQ(postForm("/operator/camera_transport", {{"code", kCode},
                                                      {"video_transport", "rtmp"},
                                                      {"webrtc_base", "https://media.zorvik.localhost/rtc"}}),
              json({{"code", "0"}}));
    EXPECT_EQ(record()["video_transport"], "rtmp");
    EXPECT_EQ(record()["webrtc_base"], "https://media.zorvik.localhost/rtc");

    // An empty webrtc_base counts as a value, unlike a missing field, which falls back to the
    // peer's base.
    EXPECT_EQ(postForm("/operator/camera_transport", {{"code", kCode}, {"video_transport", "webrtc"}, {"webrtc_base", ""}}),
              json({{"code", "0"}}));
    EXPECT_EQ(record()["webrtc_base"], "") << "an empty base clears it";
    EXPECT_EQ(record()["online"], "1") << "the other fields stay";
}

TEST_F(OperatorApiTest, TakesACameraOfflineSinceTheGivenSeconds) {
    EXPECT_EQ(postForm("/operator/camera_offline", {{"code", kCode}, {"last_online_ago", "3600"}}), json({{"code", "0"}}));
    EXPECT_EQ(record()["online"], "0");
    EXPECT_EQ(record()["last_online_ago"], "3600");
    // Only whole non-negative seconds are taken: empty, negative, fractional and non-numeric
    // values are refused.
    for (const char* ago : {"", "-5", "1.5", "soon"}) {
        EXPECT_EQ(postForm("/operator/camera_offline", {{"code", kCode}, {"last_online_ago", ago}}),
                  json({{"code", "1"}, {"message", "bad last_online_ago"}}))
            << ago;
    }
    // The refused requests left the earlier value in place.
    EXPECT_EQ(record()["last_online_ago"], "3600");
}

TEST_F(OperatorApiTest, RefusesWrongFieldsAndChangesNothing) {
    struct Case {
        const char* name;
        httplib::Params fields;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no code", {{"video_transport", "webrtc"}}, "bad code"},
        {"a code that is none", {{"code", "ABCD/234"}, {"video_transport", "webrtc"}}, "bad code"},
        {"no transport", {{"code", kCode}}, "bad video_transport"},
        {"transport in capitals", {{"code", kCode}, {"video_transport", "WebRTC"}}, "bad video_transport"},
        {"a base that is no http address",
         {{"code", kCode}, {"video_transport", "webrtc"}, {"webrtc_base", "rtmp://stream.zorvik.localhost/live"}},
         "bad webrtc_base"},
    };
    // Snapshot taken before the refused requests, compared at the end to show none of them changed
    // the record.
    const json before = record();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(postForm("/operator/camera_transport", c.fields), json({{"code", "1"}, {"message", c.message}}));
    }
    // running takes "0" or "1"; "yes" is refused.
    EXPECT_EQ(postForm("/operator/webrtc_peer", {{"running", "yes"}}), json({{"code", "1"}, {"message", "bad running"}}));
    // The operator endpoints answer only POST; a GET to the same path gets 404.
    auto asGet = client().Get(std::string("/operator/camera_transport?code=") + kCode + "&video_transport=webrtc");
    ASSERT_TRUE(asGet);
    EXPECT_EQ(asGet->status, 404);
    EXPECT_EQ(record(), before);
}

TEST_F(OperatorApiTest, StopsThePeerAndStartsItAgainAtTheSameAddress) {
    const std::string peerBase = server().webrtcBase();
    // A post that is no SDP offer still reaches a serving peer, which answers 400; that shows it
    // is listening.
    auto serving = postToPeer();
    ASSERT_TRUE(serving);
    EXPECT_EQ(serving->status, 400);

    EXPECT_EQ(postForm("/operator/webrtc_peer", {{"running", "0"}}), json({{"code", "0"}}));
    EXPECT_FALSE(postToPeer()) << "nothing listens while it is stopped";
    EXPECT_EQ(server().webrtcBase(), peerBase) << "the record keeps naming it";
    // Stopping an already stopped peer still succeeds, and a transport set meanwhile still takes
    // the peer's base.
    EXPECT_EQ(postForm("/operator/webrtc_peer", {{"running", "0"}}), json({{"code", "0"}})) << "stopping twice";
    EXPECT_EQ(postForm("/operator/camera_transport", {{"code", kCode}, {"video_transport", "webrtc"}}),
              json({{"code", "0"}}));
    EXPECT_EQ(record()["webrtc_base"], peerBase);

    // The restart binds the same port, so the base named before stopping stays valid.
    EXPECT_EQ(postForm("/operator/webrtc_peer", {{"running", "1"}}), json({{"code", "0"}}));
    EXPECT_EQ(server().webrtcBase(), peerBase);
    auto back = postToPeer();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 400);
}

}  // namespace
