// Every request the application sends finds its endpoint at the stand-in service: asked with no
// fields, each answers (a refusal of the missing fields at most), never "not found".
#include "tests/standin/StandinFixture.h"

namespace {

class ApplicationEndpointsTest : public StandinFixture {};

// Walks every endpoint in turn and fails on the first that is missing.
TEST_F(ApplicationEndpointsTest, EveryEndpointTheApplicationUsesAnswers) {
    struct Endpoint {
        const char* method;
        const char* path;
    };
    const Endpoint endpoints[] = {
        {"GET", "/api/check_code.php"},
        {"POST", "/api/update_user.php"},
        {"POST", "/api/registration.php"},
        {"POST", "/api/login.php"},
        {"POST", "/api/change_password.php"},
        {"GET", "/api/deleteme.php"},
        {"GET", "/api/remind_password.php"},
        {"POST", "/api/add_translation.php"},
        {"GET", "/api/get_translations.php"},
        {"GET", "/api/set_translation_name.php"},
        {"GET", "/api/delete_translation.php"},
        {"GET", "/api/get_info.php"},
        {"GET", "/api/get_videos_list.php"},
        {"GET", "/api/delete_record.php"},
        {"GET", "/api/get_push_history.php"},
        {"POST", "/api/push/set_push_translation.php"},
        {"POST", "/api/push/delete_push_translation.php"},
        {"GET", "/api/push/add_charge.php"},
        {"GET", "/api/send_push.php"},
        {"GET", "/api/send_talk.php"},
        {"GET", "/api/send_nightMode.php"},
        {"GET", "/api/send_hd.php"},
        {"GET", "/api/send_camera.php"},
        {"GET", "/api/send_torch.php"},
        {"GET", "/api/send_locked.php"},
        {"GET", "/api/send_videomotion.php"},
        {"GET", "/api/send_audiomotion.php"},
        {"GET", "/api/send_auto_video.php"},
        {"GET", "/api/send_auto_audio.php"},
        {"GET", "/api/send_auto_video_time.php"},
        {"GET", "/api/send_auto_audio_time.php"},
        {"GET", "/api/send_restartBtn.php"},
        {"GET", "/api/send_restart.php"},
        {"GET", "/api/send_recording.php"},
        {"GET", "/api/add_bright.php"},
        {"POST", "/api/set_audio.php"},
        {"POST", "/api/set_stopRecording.php"},
        {"POST", "/api/upload_audio.php"},
        {"POST", "/api/upload_screen.php"},
        {"POST", "/api/upload_video.php"},
        {"POST", "/api/metrics_report.php"},
    };
    // One client is shared by the whole walk.
    auto http = client();
    for (const auto& endpoint : endpoints) {
        SCOPED_TRACE(std::string(endpoint.method) + " " + endpoint.path);
        // GETs go out with no query. POSTs carry an empty body under the form content type.
        const auto reply = std::string(endpoint.method) == "GET" ? http.Get(endpoint.path)
                                                                 : http.Post(endpoint.path, "", "application/x-www-form-urlencoded");
        // A missing result means the request never got an answer. The ASSERT stops the walk there.
        ASSERT_TRUE(reply);
        // Any status but 404 passes, refusals included. The body is printed to show what came back
        // instead.
        EXPECT_NE(reply->status, 404) << reply->body;
    }
    // An unknown path must still get 404. Without this, the loop above could pass against a server
    // that never says "not found".
    EXPECT_EQ(http.Get("/api/no_such.php")->status, 404) << "the walk tells a missing endpoint";
}

}  // namespace
