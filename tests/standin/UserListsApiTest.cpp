// What a signed-in user lists: the linked cameras with their state, their recordings and their
// detection events; nothing without the user's token, nothing of cameras linked to others.
#include "tests/standin/StandinFixture.h"

namespace {

// SHA-1 of "user42" + "standin_salt1" + "@" + "user42", worked out by hand.
constexpr const char* kListsUser = "user_id=user42&token=e3e8726c28c269bf1ac80dff206f3a7b89681c52";

class UserListsApiTest : public StandinFixture {
protected:
    // Links two cameras to user42 and one to user7. ABCD2345 gets the user's name "Hall", while
    // EFGH2345 has no user name but its own title "Porch" and is offline. Recordings go to
    // ABCD2345 and ZZZZ9999, and one event goes to EFGH2345.
    void SetUp() override {
        StandinFixture::SetUp();
        store().linkCamera("user42", "ABCD2345", "Hall");
        store().linkCamera("user42", "EFGH2345", "");
        store().linkCamera("user7", "ZZZZ9999", "");
        // bat_level is stored as the number 57, yet the list must report it as the text "57".
        store().setCameraFields("ABCD2345", {{"bat_level", 57}, {"network_type", "WiFi"}});
        store().setCameraFields("EFGH2345", {{"title", "Porch"}, {"online", "0"}});
        store().addRecording("ABCD2345", "ABCD2345_1.mp4");
        store().addRecording("ZZZZ9999", "ZZZZ9999_1.mp4");
        store().addEvent("EFGH2345", "2");
    }
};

TEST_F(UserListsApiTest, TheCameraListCarriesEachLinkedCameraAsText) {
    const auto reply = get(std::string("/api/get_translations.php?") + kListsUser);
    ASSERT_EQ(reply["data"].size(), 2u) << reply;
    // The list is indexed by position, so it must come back in link order, ABCD2345 first.
    const auto& hall = reply["data"][0];
    EXPECT_EQ(hall["code"], "ABCD2345");
    EXPECT_EQ(hall["title"], "Hall");
    EXPECT_EQ(hall["bat_level"], "57");
    EXPECT_EQ(hall["network_type"], "WiFi");
    // ABCD2345 never had online set, so "1" is what the list reports for a camera without that
    // field.
    EXPECT_EQ(hall["online"], "1");
    const auto& porch = reply["data"][1];
    EXPECT_EQ(porch["title"], "Porch") << "without a name of the user's, the camera's own title";
    EXPECT_EQ(porch["online"], "0");
    for (const auto& entry : reply["data"]) {
        for (const auto& [field, value] : entry.items()) EXPECT_TRUE(value.is_string()) << field;
    }
}

TEST_F(UserListsApiTest, RecordingsAndEventsAreThoseOfTheUsersCameras) {
    // ZZZZ9999's recording belongs to user7's camera and must not appear; the entry's title is the
    // user's name for the camera.
    const auto videos = get(std::string("/api/get_videos_list.php?") + kListsUser);
    ASSERT_EQ(videos["data"].size(), 1u) << videos;
    EXPECT_EQ(videos["data"][0]["filename"], "ABCD2345_1.mp4");
    EXPECT_EQ(videos["data"][0]["code"], "ABCD2345");
    EXPECT_EQ(videos["data"][0]["title"], "Hall");
    EXPECT_TRUE(videos["data"][0]["created"].is_string());

    const auto events = get(std::string("/api/get_push_history.php?") + kListsUser);
    ASSERT_EQ(events["data"].size(), 1u) << events;
    EXPECT_EQ(events["data"][0]["code"], "EFGH2345");
    EXPECT_EQ(events["data"][0]["push_type"], "2");
}

// The user's name for a camera and the camera leaving the list last beyond the request: the next
// list carries them. Another user's camera and an unknown one are refused and change nothing.
TEST_F(UserListsApiTest, RenamingAndDeletingChangeWhatTheNextListCarries) {
    const std::string list = std::string("/api/get_translations.php?") + kListsUser;
    // The code is given in lower case and still renames EFGH2345, and "%20" in the name arrives as
    // a space.
    EXPECT_EQ(get(std::string("/api/set_translation_name.php?code=efgh2345&name=Back%20door&") + kListsUser),
              (nlohmann::json{{"code", "0"}}));
    auto cameras = get(list)["data"];
    ASSERT_EQ(cameras.size(), 2u) << cameras;
    EXPECT_EQ(cameras[1]["title"], "Back door");

    EXPECT_EQ(get(std::string("/api/delete_translation.php?code=ABCD2345&") + kListsUser),
              (nlohmann::json{{"code", "0"}}));
    cameras = get(list)["data"];
    ASSERT_EQ(cameras.size(), 1u) << cameras;
    EXPECT_EQ(cameras[0]["code"], "EFGH2345");
    // Checked right after the delete: ABCD2345 was the only camera with a recording, so the video
    // list must now be empty.
    EXPECT_TRUE(get(std::string("/api/get_videos_list.php?") + kListsUser)["data"].empty())
        << "the recordings of a deleted camera leave the user's list with it";

    // Another user's camera, a camera already deleted, renaming another user's camera, and a code
    // holding a quote and dashes must each answer code "1" and leave the links unchanged.
    for (const std::string target : {"/api/delete_translation.php?code=ZZZZ9999&", "/api/delete_translation.php?code=ABCD2345&",
                                     "/api/set_translation_name.php?code=ZZZZ9999&name=Mine&",
                                     "/api/delete_translation.php?code=ABCD'--1&"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(get(target + kListsUser).value("code", ""), "1");
    }
    EXPECT_EQ(store().linkedCameras("user7").size(), 1u);
    // Without the token the delete answers 403, and the next line checks that EFGH2345 is still
    // linked.
    EXPECT_EQ(get(std::string("/api/delete_translation.php?code=EFGH2345&user_id=user42")).value("code", ""), "403");
    EXPECT_EQ(store().linkedCameras("user42").size(), 1u);
}

TEST_F(UserListsApiTest, NothingIsListedWithoutTheUsersToken) {
    for (const char* path : {"/api/get_translations.php", "/api/get_videos_list.php", "/api/get_push_history.php"}) {
        SCOPED_TRACE(path);
        // Both a missing token and a wrong one must answer 403 on each of the three lists.
        EXPECT_EQ(get(std::string(path) + "?user_id=user42").value("code", ""), "403");
        EXPECT_EQ(get(std::string(path) + "?user_id=user42&token=0000").value("code", ""), "403");
    }
}

}  // namespace
