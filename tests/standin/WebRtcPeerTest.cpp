#include <httplib.h>

#include "tests/standin/StandinFixture.h"

namespace {

// The media peer the stand-in serves beside the service; media itself is exercised end to end in
// the live-link tests (real webrtcbin on both sides).
class WebRtcPeerTest : public StandinFixture {
protected:
    httplib::Client peer() {
        const std::string base = server().webrtcBase();
        const auto portStart = base.rfind(':') + 1;
        httplib::Client made("127.0.0.1", std::stoi(base.substr(portStart, base.find('/', portStart) - portStart)));
        made.set_read_timeout(10, 0);
        return made;
    }
};

}  // namespace

TEST_F(WebRtcPeerTest, ServesTheWebRtcBaseBesideTheService) {
    const std::string base = server().webrtcBase();
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.rfind("http://", 0), 0u);
    EXPECT_EQ(base.substr(base.size() - 4), "/rtc");
    EXPECT_NE(base, server().baseUrl() + "/rtc") << "the peer has its own port";
}

TEST_F(WebRtcPeerTest, RefusesWhatIsNoOfferForAStream) {
    auto client = peer();
    struct Case {
        const char* path;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"/rtc/ABCD1234/whip", "not an SDP offer", 400},
        {"/rtc/ABCD-1234/whip", "v=0\r\n", 404},        // stream names are letters, digits and "_"
        {"/rtc/ABCD1234/../x/whep", "v=0\r\n", 404},
        {"/rtc/ABCD1234/publish", "v=0\r\n", 404},
    };
    for (const auto& c : cases) {
        auto result = client.Post(c.path, c.body, "application/sdp");
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        // An empty Location on every refusal means no session was created for it.
        EXPECT_EQ(result->get_header_value("Location"), "") << c.path;
    }
    // Deleting a session id that was never created answers 404.
    auto ended = client.Delete("/rtc/sessions/99");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 404);
}
