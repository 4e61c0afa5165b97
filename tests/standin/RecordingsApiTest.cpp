// Deleting a recording: only one of the user's own cameras, only with the user's token, and the
// reply says "success" only when something was removed.
#include "tests/standin/StandinFixture.h"

namespace {

// The token of "user42" (see UserListsApiTest).
constexpr const char* kUser = "user_id=user42&token=e3e8726c28c269bf1ac80dff206f3a7b89681c52";

class RecordingsApiTest : public StandinFixture {
protected:
    void SetUp() override {
        StandinFixture::SetUp();
        // user42 owns ABCD2345 with two recordings; user7 owns ZZZZ9999 with one, for the case of
        // another user's file.
        store().linkCamera("user42", "ABCD2345", "Hall");
        store().linkCamera("user7", "ZZZZ9999", "");
        store().addRecording("ABCD2345", "ABCD2345_1.mp4");
        store().addRecording("ABCD2345", "ABCD2345_2.mp4");
        store().addRecording("ZZZZ9999", "ZZZZ9999_1.mp4");
    }
    nlohmann::json remove(const std::string& filename, const std::string& user = kUser) {
        // user carries user_id and token as a query string, so tests can drop or spoil the token.
        return get("/api/delete_record.php?" + user + "&filename=" + filename);
    }
    std::vector<std::string> namesOf(const std::string& code) {
        std::vector<std::string> names;
        // Reads names straight from the store rather than through the API.
        for (const auto& recording : store().recordings(code)) names.push_back(recording.fileName);
        return names;
    }
};

TEST_F(RecordingsApiTest, TheUsersRecordingIsRemovedOnce) {
    EXPECT_EQ(remove("ABCD2345_1.mp4").value("status", ""), "success");
    EXPECT_EQ(namesOf("ABCD2345"), std::vector<std::string>{"ABCD2345_2.mp4"});
    // Deleting again gives "error", since nothing was removed.
    EXPECT_EQ(remove("ABCD2345_1.mp4").value("status", ""), "error") << "already gone";
}

TEST_F(RecordingsApiTest, OthersRecordingsAndRequestsWithoutTokenRemoveNothing) {
    // Another user's recording and an empty name give "error"; a missing or wrong token gives code
    // 403 instead of a status.
    EXPECT_EQ(remove("ZZZZ9999_1.mp4").value("status", ""), "error");
    EXPECT_EQ(remove("").value("status", ""), "error");
    EXPECT_EQ(remove("ABCD2345_1.mp4", "user_id=user42").value("code", ""), "403");
    EXPECT_EQ(remove("ABCD2345_1.mp4", "user_id=user42&token=0000").value("code", ""), "403");
    // None of the refused requests removed anything.
    EXPECT_EQ(namesOf("ZZZZ9999").size(), 1u);
    EXPECT_EQ(namesOf("ABCD2345").size(), 2u);
}

}  // namespace
