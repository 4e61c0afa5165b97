// The WHIP side of the camera screen as it runs without a WebRTC stack: the transport fields of
// the camera's record, the capability suffix, a restart with nothing held and the thermal state.
#include "core/link/StreamEndpoints.h"
#include "platform/media/AudioSession.h"
#include "platform/system/NetworkInfo.h"
#include "tests/camera/screen/StreamVCFixture.h"

namespace {

using nlohmann::json;

class StreamVCWhipTest : public StreamVCTest {
protected:
    // The journal events written since the last call.
    std::vector<std::string> newEvents() {
        auto events = phone.journal();
        std::vector<std::string> fresh(events.begin() + std::min(seen, events.size()), events.end());
        seen = events.size();
        return fresh;
    }
    size_t seen = 0;
};

TEST_F(StreamVCWhipTest, TransportFieldsGoToTheEndpointSettersAndAreJournalledOnChange) {
    openPublishingScreen();
    // The transport's own events among what a record journals.
    const auto transportEvents = [this] {
        std::vector<std::string> found;
        for (const auto& event : newEvents()) {
            if (event.starts_with("cam_webrtcbase_") || event.starts_with("cam_transport_")) found.push_back(event);
        }
        return found;
    };
    transportEvents();
    struct Step {
        json record;
        std::vector<std::string> events;
    };
    const std::vector<Step> steps = {
        {{{"webrtc_base", "https://stream.zorvik.localhost:8889/live"}}, {"cam_webrtcbase_set"}},
        {{{"webrtc_base", "https://stream.zorvik.localhost:8889/live"}}, {}},
        {{{"webrtc_base", 5}}, {"cam_webrtcbase_clear"}},
        {{{"video_transport", "webrtc"}}, {"cam_transport_set_webrtc"}},
        {{{"video_transport", nullptr}}, {"cam_transport_set_rtmp"}},
        {{{"night_mode", 1}}, {}},
    };
    for (const auto& [record, events] : steps) {
        SCOPED_TRACE(record.dump());
        postMqttInfo(record);
        EXPECT_EQ(transportEvents(), events);
    }
    EXPECT_FALSE(qz_video_transport_is_webrtc());
    EXPECT_FALSE(phone.journalHas("cam_flip_webrtc"));
}

TEST_F(StreamVCWhipTest, WithoutAWebrtcVideoStackWhipIsNeverWantedAndNotAdvertised) {
    // Already on the WebRTC transport: the record changes no session.
    defaults().setString("webrtc", "qz_video_transport");
    openPublishingScreen();
    postMqttInfo({{"webrtc_base", "https://stream.zorvik.localhost:8889/live"}, {"video_transport", "webrtc"}});
    EXPECT_TRUE(qz_video_transport_is_webrtc());
    EXPECT_TRUE(transport->requestsTo("/whip").empty()) << "no offer";
    // The next report does not advertise WebRTC.
    sys::NetworkInfo::setRadioAccessTechnology(sys::RadioAccessTechnology::kLTE);
    loop().runUntilIdle();
    const auto reports = transport->requestsTo("push/add_charge.php");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().query().count("app_webrtc"), 0u);
    EXPECT_FALSE(phone.journalHas("cam_flip_webrtc"));
    EXPECT_EQ(parts.sockets.size(), 1u);  // RTMP goes on untouched
    EXPECT_EQ(socket()->stops, 0);
    EXPECT_TRUE(camera()->isRunning);
}

// A restart with no WHIP session held leaves the audio session as it is.
TEST_F(StreamVCWhipTest, ARestartWithNothingHeldLeavesTheAudioAlone) {
    openPublishingScreen();
    auto& audio = media::AudioSession::shared();
    audio.setCategory(media::AudioSessionCategory::playback, 0);
    postMqttInfo({{"btn_restart", 1}});
    loop().advance(1.0);
    EXPECT_EQ(audio.category(), media::AudioSessionCategory::playback);
    EXPECT_FALSE(phone.journalHas("cam_whip_stop"));
    EXPECT_EQ(parts.sockets.size(), 2u);
    EXPECT_TRUE(camera()->isRunning);
}

// Followed on change only: the journal tells each change once.
TEST_F(StreamVCWhipTest, TheThermalStateIsFollowedAndJournalledOnChange) {
    sys::ThermalState::set(sys::ThermalLevel::critical);
    openScreen();
    newEvents();
    struct Step {
        sys::ThermalLevel level;
        std::vector<std::string> events;
    };
    for (const auto& [level, events] : std::vector<Step>{{sys::ThermalLevel::fair, {"cam_whip_thermal_ok"}},
                                                         {sys::ThermalLevel::serious, {"cam_whip_thermal_hot"}},
                                                         {sys::ThermalLevel::critical, {}},
                                                         {sys::ThermalLevel::nominal, {"cam_whip_thermal_ok"}}}) {
        SCOPED_TRACE(static_cast<int>(level));
        sys::ThermalState::set(level);
        loop().runUntilIdle();
        EXPECT_EQ(newEvents(), events);
    }
}

}  // namespace
