/*
 * Checks the record the service keeps for each camera code: get_info answers it, and each camera
 * command changes its own fields and no others. recordFromGetInfo pulls the single record out of a
 * reply, and changedFields compares two records, so each command is checked against exactly the
 * fields it should set. Commands with bad values must be refused without writing anything. The
 * server's updateCameraRecord hook sets fields directly but leaves the code alone.
 */
#include "tests/standin/StandinFixture.h"

namespace {

using nlohmann::json;

class CameraRecordApiTest : public StandinFixture {
protected:
    // Returns the only record in a get_info reply. If the reply is refused or its data is not
    // exactly one element, it records a failure and returns an empty object, so the test goes on
    // and later comparisons fail.
    json recordFromGetInfo(const std::string& query) {
        const auto reply = get("/api/get_info.php?" + query);
        EXPECT_EQ(reply.value("code", ""), "0") << reply;
        if (!reply.contains("data") || !reply["data"].is_array() || reply["data"].size() != 1) {
            ADD_FAILURE() << "no single record: " << reply;
            return json::object();
        }
        return reply["data"][0];
    }

    // The fields of `after` that differ from `before` (or are new), with their new values.
    static json changedFields(const json& before, const json& after) {
        json changed = json::object();
        for (const auto& [name, value] : after.items()) {
            // A field present only in before is not reported. Example: before {a:1, b:2} and after
            // {a:1, b:3, c:4} give {b:3, c:4}.
            if (!before.contains(name) || before[name] != value) changed[name] = value;
        }
        return changed;
    }
};

// Every field the camera applies and the monitor draws from, with an idle online camera's values.
TEST_F(CameraRecordApiTest, GetInfoAnswersTheIdleRecordToTheCameraAndTheMonitor) {
    // A lower-case code and the camera role still answer the upper-case record.
    const json camera = recordFromGetInfo("code=abcd2345&app_role=cam&app_webrtc=1");
    const json idle = {
        {"code", "ABCD2345"},         {"online", "1"},         {"last_online_ago", "0"}, {"title", ""},
        {"night_mode", "0"},          {"bright_level", "0"},   {"camera", "0"},          {"torch", "0"},
        {"locked", "0"},              {"hd", "0"},             {"hd_level", nullptr},    {"audioMotion", "0"},
        {"videoMotion", "0"},         {"autorecord_audio", "0"}, {"autorecord_video", "0"},
        {"autorecord_audio_time", "10"}, {"autorecord_video_time", "10"}, {"btn_restart", "0"},
        {"restart", "0"},             {"is_recording", "0"},   {"bat_level", ""},        {"is_charging", "0"},
        {"network_type", ""},
    };
    // Exact equality: any extra or missing field fails. hd_level idles as null, not as a string.
    EXPECT_EQ(camera, idle);

    const json monitor =
        recordFromGetInfo("code=ABCD2345&app_role=mon&app_webrtc=1&app_webrtc_fail=1&reason=timeout&attempts=1");
    // The monitor role, even with connection-failure details attached, gets the same record.
    EXPECT_EQ(monitor, idle);

    // A seven-character code, or no code at all, is refused with "bad code".
    EXPECT_EQ(get("/api/get_info.php?code=ABCD234"), (json{{"code", "1"}, {"message", "bad code"}}));
    EXPECT_EQ(get("/api/get_info.php?app_role=mon"), (json{{"code", "1"}, {"message", "bad code"}}));
}

struct CommandCase {
    std::string target;
    json changed;  // exactly the record fields the command sets
};

// Each target is sent as a GET, together with the fields it must change, in the order of this
// list. Each diff starts from the state the previous commands left, so the third entry sees hd
// change because the second set it to "1". A bright of 7.500000 is kept as "7.5".
const CommandCase kCommands[] = {
    {"/api/send_nightMode.php?code=abcd2345&enabled=1", {{"night_mode", "1"}}},
    {"/api/send_hd.php?code=ABCD2345&enabled=1", {{"hd", "1"}}},
    {"/api/send_hd.php?code=ABCD2345&enabled=0&level=2", {{"hd", "0"}, {"hd_level", "2"}}},
    {"/api/send_camera.php?code=ABCD2345&enabled=1", {{"camera", "1"}}},
    {"/api/send_torch.php?code=ABCD2345&enabled=1", {{"torch", "1"}}},
    {"/api/send_locked.php?code=ABCD2345&is_locked=1", {{"locked", "1"}}},
    {"/api/send_videomotion.php?code=ABCD2345&enabled=1", {{"videoMotion", "1"}}},
    {"/api/send_audiomotion.php?code=ABCD2345&enabled=1", {{"audioMotion", "1"}}},
    {"/api/send_auto_video.php?code=ABCD2345&enabled=1", {{"autorecord_video", "1"}}},
    {"/api/send_auto_audio.php?code=ABCD2345&enabled=1", {{"autorecord_audio", "1"}}},
    {"/api/send_auto_video_time.php?code=ABCD2345&enabled=60", {{"autorecord_video_time", "60"}}},
    {"/api/send_auto_audio_time.php?code=ABCD2345&enabled=30", {{"autorecord_audio_time", "30"}}},
    {"/api/send_restartBtn.php?code=ABCD2345&enabled=1", {{"btn_restart", "1"}}},
    {"/api/send_restart.php?code=ABCD2345&restart=1", {{"restart", "1"}}},
    {"/api/send_recording.php?code=ABCD2345&enabled=1", {{"is_recording", "1"}}},
    {"/api/add_bright.php?code=ABCD2345&bright=7.500000", {{"bright_level", "7.5"}}},
    {"/api/push/add_charge.php?code=ABCD2345&level=58&is_charging=1&network_type=No%20network&app_role=cam"
     "&app_webrtc=1",
     {{"bat_level", "58"}, {"is_charging", "1"}, {"network_type", "No network"}}},
};

TEST_F(CameraRecordApiTest, EachCommandSetsExactlyItsFieldsAndGetInfoReturnsThem) {
    for (const auto& command : kCommands) {
        SCOPED_TRACE(command.target);
        // The before record is read as the monitor and the after record as the camera, so the role
        // must not change what is answered.
        const json before = recordFromGetInfo("code=ABCD2345&app_role=mon");
        // An accepted command answers only code "0".
        EXPECT_EQ(get(command.target), (json{{"code", "0"}}));
        EXPECT_EQ(changedFields(before, recordFromGetInfo("code=ABCD2345&app_role=cam")), command.changed);
    }
    // Switching off again is a change like any other, and other cameras keep their own records.
    get("/api/send_nightMode.php?code=ABCD2345&enabled=0");
    // Switching night mode off shows as "0" again.
    EXPECT_EQ(recordFromGetInfo("code=ABCD2345")["night_mode"], "0");
    // The other camera's record was never touched by the commands.
    EXPECT_EQ(recordFromGetInfo("code=WXYZ6789")["torch"], "0");
}

TEST_F(CameraRecordApiTest, CommandsWithBadValuesAreRefusedAndChangeNothing) {
    // Refused: out-of-range, non-numeric and missing values; short or quoted codes; hd levels 3
    // and -1; a wrong parameter name; a negative time or one with a unit; nan; a comma decimal; a
    // charge without network_type; and a non-numeric level.
    const std::string targets[] = {
        "/api/send_nightMode.php?code=ABCD2345&enabled=2",
        "/api/send_nightMode.php?code=ABCD2345&enabled=yes",
        "/api/send_nightMode.php?code=ABCD2345",
        "/api/send_nightMode.php?code=ABCD23&enabled=1",
        "/api/send_nightMode.php?code=ABCD'--1&enabled=1",
        "/api/send_hd.php?code=ABCD2345&enabled=1&level=3",
        "/api/send_hd.php?code=ABCD2345&enabled=1&level=-1",
        "/api/send_locked.php?code=ABCD2345&enabled=1",
        "/api/send_auto_video_time.php?code=ABCD2345&enabled=-10",
        "/api/send_auto_audio_time.php?code=ABCD2345&enabled=30s",
        "/api/add_bright.php?code=ABCD2345&bright=nan",
        "/api/add_bright.php?code=ABCD2345&bright=0,5",
        "/api/push/add_charge.php?code=ABCD2345&level=58&is_charging=1",
        "/api/push/add_charge.php?code=ABCD2345&level=high&is_charging=1&network_type=WiFi",
    };
    const json idle = recordFromGetInfo("code=ABCD2345");
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_EQ(get(target).value("code", ""), "1");
    }
    // After all the refusals the record is still the idle one.
    EXPECT_EQ(recordFromGetInfo("code=ABCD2345"), idle);
    // The store holds no written fields for the camera at all.
    EXPECT_TRUE(store().cameraFields("ABCD2345").empty());
}

// A phone without a battery reports an empty level: the record forgets the last one.
TEST_F(CameraRecordApiTest, AChargeReportWithoutALevelClearsIt) {
    get("/api/push/add_charge.php?code=ABCD2345&level=58&is_charging=0&network_type=LTE");
    // ASSERT, because the clearing check below means nothing without a stored level.
    ASSERT_EQ(recordFromGetInfo("code=ABCD2345")["bat_level"], "58");
    // An empty level is accepted with code "0" rather than refused.
    EXPECT_EQ(get("/api/push/add_charge.php?code=ABCD2345&level=&is_charging=0&network_type=LTE"), (json{{"code", "0"}}));
    EXPECT_EQ(recordFromGetInfo("code=ABCD2345")["bat_level"], "");
}

TEST_F(CameraRecordApiTest, TestHookSetsOnlineBasesAndTransportButNeverTheCode) {
    // The hook takes the lower-case code. The code field inside the update is ignored.
    server().updateCameraRecord("abcd2345", {{"online", "0"},
                                             {"last_online_ago", "120"},
                                             {"rtmp_base", "rtmp://stream.zorvik.localhost:1935/live"},
                                             {"video_transport", "webrtc"},
                                             {"code", "WXYZ6789"}});
    const json record = recordFromGetInfo("code=ABCD2345&app_role=mon");
    EXPECT_EQ(record["code"], "ABCD2345");
    EXPECT_EQ(record["online"], "0");
    EXPECT_EQ(record["last_online_ago"], "120");
    EXPECT_EQ(record["rtmp_base"], "rtmp://stream.zorvik.localhost:1935/live");
    EXPECT_EQ(record["video_transport"], "webrtc");
    // Only fields that were set appear: no hls_base was given, so none is answered.
    EXPECT_FALSE(record.contains("hls_base"));
    // The server's own cameraRecord lookup matches what get_info answers.
    EXPECT_EQ(server().cameraRecord("ABCD2345"), record);

    // A code containing a slash, or fields that are not a JSON object, throw invalid_argument.
    EXPECT_THROW(server().updateCameraRecord("ABCD/234", {{"online", "0"}}), std::invalid_argument);
    EXPECT_THROW(server().updateCameraRecord("ABCD2345", json::array()), std::invalid_argument);
    // Without a broker nothing is published, and commands work all the same.
    EXPECT_FALSE(server().isBrokerConnected());
    EXPECT_TRUE(server().brokerAddress().empty());
}

}  // namespace
