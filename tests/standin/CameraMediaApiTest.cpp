/*
 * Checks how the service takes what cameras and phones send: detection alerts, uploaded
 * recordings, snapshots, voice messages, melody choices, stop requests and diagnostics reports.
 * Each test posts through the fixture's client, mostly as multipart or form data, and compares the
 * JSON reply with kSucceeded or a refusal. It then reads store() or fetches the file back under
 * /uploads to see what was kept. Refusals are checked to leave stored state as it was. Uploaded
 * file names are checked to be cut down to their last path component.
 */
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/standin/StandinFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The exact reply of an accepted alert, upload or notice: code "0" and status "success", and no
// other field.
const json kSucceeded = {{"code", "0"}, {"status", "success"}};

class CameraMediaApiTest : public StandinFixture {
protected:
    // Posts multipart items. Each item is field name, content, file name and content type; plain
    // fields leave the last two empty.
    json postParts(const std::string& target, const httplib::MultipartFormDataItems& items) {
        return jsonOf(client().Post(target, items));
    }
    // Fetches a stored file the way the service serves it.
    httplib::Result served(const std::string& name) { return client().Get("/uploads/" + name); }
};

TEST_F(CameraMediaApiTest, DetectionAlertsAreKeptInOrderPerCamera) {
    // The lower-case code files its alert under the upper-case camera, as the store lookup below
    // shows.
    EXPECT_EQ(get("/api/send_push.php?translationID=abcd2345&message=1"), kSucceeded);
    EXPECT_EQ(get("/api/send_push.php?translationID=ABCD2345&message=3"), kSucceeded);
    EXPECT_EQ(get("/api/send_push.php?translationID=WXYZ6789&message=2"), kSucceeded);

    // Alerts are listed per camera in arrival order, each message kept as its pushType.
    const auto events = store().events("ABCD2345");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].pushType, "1");
    EXPECT_EQ(events[1].pushType, "3");
    // The creation time has the same date-and-time form the account records use.
    EXPECT_TRUE(std::regex_match(events[0].created, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << events[0].created;
    EXPECT_EQ(store().events("WXYZ6789").at(0).pushType, "2");

    // "5" is the service's own event; the phones never send it.
    for (const char* query : {"translationID=ABCD2345&message=5", "translationID=ABCD2345&message=0",
                              "translationID=ABCD2345&message=1x", "translationID=ABCD2345",
                              "code=ABCD2345&message=1", "translationID=ABC&message=1"}) {
        // Refused in turn: message "5", message "0", a message that is not a number, no message,
        // the code under another field name, and a three-letter code.
        SCOPED_TRACE(query);
        EXPECT_EQ(get(std::string("/api/send_push.php?") + query).value("code", ""), "1");
    }
    // None of the refused alerts was stored.
    EXPECT_EQ(store().events("ABCD2345").size(), 2u);
}

TEST_F(CameraMediaApiTest, RecordingIsStoredServedAndListedForItsCamera) {
    // The explicit length keeps all twelve bytes. Built from a C string, the content would stop at
    // the first zero byte.
    const std::string video("\x00\x00\x00\x18" "ftypmp42", 12);
    EXPECT_EQ(postParts("/api/upload_video.php", {{"code", "abcd2345", "", ""},
                                                  {"video", video, "ABCD2345_20260101120000.mp4", "video/mp4"}}),
              kSucceeded);

    auto file = served("ABCD2345_20260101120000.mp4");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, video);
    // The file comes back with the video content type.
    EXPECT_EQ(file->get_header_value("Content-Type"), "video/mp4");
    const auto recordings = store().recordings("ABCD2345");
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].fileName, "ABCD2345_20260101120000.mp4");

    // An upload without a code, or with the video under another field name, is refused.
    EXPECT_EQ(postParts("/api/upload_video.php", {{"video", video, "x.mp4", "video/mp4"}}).value("code", ""), "1");
    EXPECT_EQ(postParts("/api/upload_video.php", {{"code", "ABCD2345", "", ""}, {"file", video, "x.mp4", "video/mp4"}})
                  .value("code", ""),
              "1");
    // Neither refusal added a recording.
    EXPECT_EQ(store().recordings("ABCD2345").size(), 1u);
}

// A client's file name never reaches the file system as a path: only its last component is kept,
// and a name with nothing servable left is refused.
TEST_F(CameraMediaApiTest, UploadedFileNamesAreReducedToTheirLastComponent) {
    // The process id makes the name unique to this run, so files left by other runs cannot affect
    // the existence checks.
    const std::string outsider = "standin-outside-" + std::to_string(getpid()) + ".mp4";
    // Each case pairs a client's file name with the name the service must store. Backslashes count
    // as separators too. A name holding a NUL byte, kept by the explicit length of 9, must be
    // refused.
    const struct {
        std::string clientName;
        std::string storedAs;  // empty: refused
    } cases[] = {
        {"../../" + outsider, outsider},
        {"..\\..\\" + outsider, outsider},
        {"/tmp/" + outsider, outsider},
        {"dir/sub/clip.mp4", "clip.mp4"},
        {"..", ""},
        {"dir/..", ""},
        {"dir/", ""},
        {std::string("clip\0.mp4", 9), ""},
    };
    // The folder just above the uploads folder, where a name that climbs with ".." could land.
    const fs::path beside = fs::path(server().uploadsDirectory()).parent_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clientName);
        const json reply = postParts("/api/upload_video.php",
                                     {{"code", "ABCD2345", "", ""}, {"video", "bytes", c.clientName, "video/mp4"}});
        if (c.storedAs.empty()) {
            EXPECT_EQ(reply, (json{{"code", "1"}, {"message", "bad file name"}}));
        } else {
            EXPECT_EQ(reply, kSucceeded);
            // An accepted upload is stored inside the uploads folder under its last component
            // only.
            EXPECT_TRUE(fs::exists(fs::path(server().uploadsDirectory()) / c.storedAs));
        }
        // After every case, neither the folder above uploads nor /tmp holds the outside name.
        EXPECT_FALSE(fs::exists(beside / outsider));
        EXPECT_FALSE(fs::exists("/tmp/" + outsider));
    }
    std::vector<std::string> listed;
    for (const auto& recording : store().recordings("ABCD2345")) listed.push_back(recording.fileName);
    // Each accepted upload adds a listing even when the stored name repeats, so the outside name
    // is listed three times. Refused uploads add nothing.
    EXPECT_EQ(listed, (std::vector<std::string>{outsider, outsider, outsider, "clip.mp4"}));
}

TEST_F(CameraMediaApiTest, SnapshotBecomesTheCamerasCover) {
    const std::string jpeg("\xff\xd8\xff\xe0snapshot", 12);
    // The file name, the lower-case code plus ".jpg", becomes the cover served as ABCD2345.jpg.
    EXPECT_EQ(postParts("/api/upload_screen.php?app_role=cam&app_webrtc=1",
                        {{"screenshot", jpeg, "abcd2345.jpg", "image/jpeg"}}),
              kSucceeded);
    auto cover = served("ABCD2345.jpg");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->status, 200);
    EXPECT_EQ(cover->body, jpeg);
    EXPECT_EQ(cover->get_header_value("Content-Type"), "image/jpeg");

    // The next snapshot replaces the cover; a path in front of the name is dropped.
    EXPECT_EQ(postParts("/api/upload_screen.php?app_role=cam", {{"screenshot", "newer", "../ABCD2345.jpg", "image/jpeg"}}),
              kSucceeded);
    EXPECT_EQ(served("ABCD2345.jpg")->body, "newer");

    // Refused: a name other than the code, another extension, an extra extension, ".." and a name
    // ending in a separator.
    for (const auto& name : {"cover.jpg", "ABCD2345.png", "ABCD2345.jpg.exe", "..", "dir/"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(postParts("/api/upload_screen.php?app_role=cam", {{"screenshot", "x", name, "image/jpeg"}}),
                  (json{{"code", "1"}, {"message", "bad file name"}}));
    }
    // A snapshot under another field name is refused.
    EXPECT_EQ(postParts("/api/upload_screen.php?app_role=cam", {{"image", "x", "ABCD2345.jpg", "image/jpeg"}})
                  .value("code", ""),
              "1");
    // None of the refusals replaced the cover.
    EXPECT_EQ(served("ABCD2345.jpg")->body, "newer");
}

TEST_F(CameraMediaApiTest, VoiceMessagesMelodiesAndStopRequestsBecomeNoticesForTheCamera) {
    // The voice file keeps its client name and is served as audio/mp4 whatever content type it was
    // posted with.
    EXPECT_EQ(postParts("/api/upload_audio.php", {{"codeValue", "abcd2345", "", ""},
                                                  {"voice_record", "m4a-bytes", "789012345678.m4a",
                                                   "application/mpeg4-generic"}}),
              kSucceeded);
    auto voice = served("789012345678.m4a");
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->body, "m4a-bytes");
    EXPECT_EQ(voice->get_header_value("Content-Type"), "audio/mp4");

    EXPECT_EQ(postForm("/api/set_audio.php", {{"codeValue", "ABCD2345"}, {"selectedAudio", "zorvik_3.m4a"}}),
              kSucceeded);
    EXPECT_EQ(postForm("/api/set_audio.php", {{"codeValue", "ABCD2345"}, {"selectedAudio", "zorvik_0.m4a"}}),
              kSucceeded);
    // The stop request goes as a JSON body, not as a form.
    EXPECT_EQ(jsonOf(client().Post("/api/set_stopRecording.php", R"({"codeValue":"ABCD2345","stopRecording":"yes"})",
                                   "application/json")),
              kSucceeded);

    // The camera's notices come back in creation order, one per accepted request: the voice
    // message, both melodies, then the stop.
    std::vector<std::pair<std::string, std::string>> notices;
    for (const auto& notice : store().cameraNotices("ABCD2345")) notices.emplace_back(notice.key, notice.value);
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, std::string>>{{"audioToPlay", "789012345678.m4a"},
                                                                         {"audioToPlay", "zorvik_3.m4a"},
                                                                         {"audioToPlay", "zorvik_0.m4a"},
                                                                         {"stopRecording", "yes"}}));

    // Refused: a melody name that is a path, a missing code, a stop request that is no JSON.
    EXPECT_EQ(postForm("/api/set_audio.php", {{"codeValue", "ABCD2345"}, {"selectedAudio", "../x.m4a"}}).value("code", ""),
              "1");
    // A melody without a code is refused.
    EXPECT_EQ(postForm("/api/set_audio.php", {{"selectedAudio", "zorvik_1.m4a"}}).value("code", ""), "1");
    EXPECT_EQ(postParts("/api/upload_audio.php", {{"codeValue", "ABCD2345", "", ""}, {"voice_record", "x", "..", ""}})
                  .value("code", ""),
              "1");
    // A stop request sent as a form instead of JSON is refused.
    EXPECT_EQ(jsonOf(client().Post("/api/set_stopRecording.php", "codeValue=ABCD2345&stopRecording=yes",
                                   "application/x-www-form-urlencoded"))
                  .value("code", ""),
              "1");
    // stopRecording given as a number rather than a string is refused.
    EXPECT_EQ(jsonOf(client().Post("/api/set_stopRecording.php", R"({"codeValue":"ABCD2345","stopRecording":1})",
                                   "application/json"))
                  .value("code", ""),
              "1");
    // The refusals left the four notices as they were.
    EXPECT_EQ(store().cameraNotices("ABCD2345").size(), 4u);
}

class MetricsReportTest : public StandinFixture {
protected:
    // Posts the body as JSON. The query is passed as given, so tests can place, alter or omit the
    // key.
    httplib::Result report(const std::string& query, const std::string& body) {
        return client().Post("/api/metrics_report.php" + query, body, "application/json");
    }
};

TEST_F(MetricsReportTest, OnlyTheServiceKeyGetsAReportKept) {
    const json body = {{"meta", {{"app", "zorvik"}, {"code", "ABCD2345"}}},
                       {"diagnostics", json::array({{{"kind", "mqtt_connected"}, {"payload", R"({"role":"camera"})"}}})}};
    auto accepted = report(std::string("?k=") + kReportKey, body.dump());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    // The kept report equals the posted body exactly.
    EXPECT_EQ(store().metricsReports(), std::vector<json>{body});

    // Each is refused with 403: no query, an empty k, another k value, and a key under a parameter
    // other than k.
    for (const char* query : {"", "?k=", "?k=zv_rk_0123456789abcdeF", "?key=zv_rk_0123456789abcdef"}) {
        SCOPED_TRACE(query);
        auto refused = report(query, body.dump());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
    }
    // The key belongs in the address; in the body it does not count.
    auto inForm = client().Post("/api/metrics_report.php", httplib::Params{{"k", kReportKey}});
    ASSERT_TRUE(inForm);
    EXPECT_EQ(inForm->status, 403);

    // A body that is not JSON gets 400 and is not kept.
    auto notJson = report(std::string("?k=") + kReportKey, "{cut");
    ASSERT_TRUE(notJson);
    EXPECT_EQ(notJson->status, 400);
    EXPECT_EQ(store().metricsReports().size(), 1u);
}

TEST_F(MetricsReportTest, ScriptedServerErrorKeepsNothing) {
    // Scripts a single fault for the path, so the first report fails with 500 and body "busy".
    server().scriptFault("/api/metrics_report.php", standin::Fault{.status = 500, .body = "busy"}, 1);
    auto failed = report(std::string("?k=") + kReportKey, "{}");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_TRUE(store().metricsReports().empty());

    // With the scripted fault used up, the same report is accepted and kept.
    EXPECT_EQ(report(std::string("?k=") + kReportKey, "{}")->status, 200);
    EXPECT_EQ(store().metricsReports().size(), 1u);
}

TEST(MetricsReportKeyTest, WithoutAConfiguredKeyEveryReportIsRefused) {
    auto& config = base::Config::shared();
    const json saved = config.value(base::ConfigKey::kDiagnosticsReportKey);
    // The key is removed only while the server is constructed and then restored at once. The test
    // relies on the server reading the key at construction, and tests that run later still find
    // their key.
    config.remove(base::ConfigKey::kDiagnosticsReportKey);
    standin::StandinServer keyless;
    config.set(base::ConfigKey::kDiagnosticsReportKey, saved);
    ASSERT_TRUE(keyless.start());
    httplib::Client plain("127.0.0.1", keyless.port());
    // A read timeout makes a server that never answers fail the test instead of stalling it.
    plain.set_read_timeout(std::chrono::seconds(3));
    // Both an absent and an empty k are refused with 403.
    for (const char* query : {"", "?k="}) {
        auto result = plain.Post(std::string("/api/metrics_report.php") + query, "{}", "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
    }
    // Nothing was kept by the keyless server.
    EXPECT_TRUE(keyless.store().metricsReports().empty());
}

}  // namespace
