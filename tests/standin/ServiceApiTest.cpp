#include <unistd.h>

#include <filesystem>

#include "tests/standin/StandinFixture.h"

namespace {

// The reply expected for a code that fails the service's format check, from both check_code and
// set_push_translation.
const nlohmann::json kBadCode = {{"code", "1"}, {"message", "bad code"}};

// True for exactly eight characters drawn only from the given alphabet, which leaves out I, L, O
// and 0; it tells a code the service generated apart from an arbitrary string.
bool madeByTheService(const std::string& code) {
    return code.size() == 8 && code.find_first_not_of("ABCDEFGHJKMNPQRSTUVWXYZ123456789") == std::string::npos;
}

class CheckCodeTest : public StandinFixture {};

TEST_F(CheckCodeTest, FreeCodeIsRegisteredUpperCased) {
    EXPECT_EQ(get("/api/check_code.php?code=abcd2345"), (nlohmann::json{{"code", "ABCD2345"}, {"status", "success"}}));
    EXPECT_TRUE(store().isCodeRegistered("ABCD2345"));
}

TEST_F(CheckCodeTest, MalformedCodesAreRefused) {
    // Each query fails a different way: three characters, a '!', nine characters, an empty value,
    // an encoded slash that decodes to "ABCD/345" (eight characters, one outside the allowed set),
    // and no code parameter at all.
    for (const char* query : {"code=ABC", "code=ABCD234!", "code=ABCD23456", "code=", "code=ABCD%2F345", "other=1"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(get(std::string("/api/check_code.php?") + query), kBadCode);
    }
}

TEST_F(CheckCodeTest, TakenCodeGetsAFreshOne) {
    // registerCode is true only for a code the store does not hold yet.
    ASSERT_TRUE(store().registerCode("TAKEN123"));

    const std::string handedOut = get("/api/check_code.php?code=TAKEN123").value("code", "");
    EXPECT_NE(handedOut, "TAKEN123");
    EXPECT_TRUE(madeByTheService(handedOut)) << handedOut;
    EXPECT_TRUE(store().isCodeRegistered(handedOut));
}

TEST_F(CheckCodeTest, ScriptedReplacementIsHandedOutOnce) {
    // The scripted code is stored and returned upper-cased in place of the checked one, which
    // stays unregistered. The script is used up by that one call, so the same request afterwards
    // gets the code it asked for.
    server().replaceNextCheckedCode("newc0de1");
    EXPECT_EQ(get("/api/check_code.php?code=ABCD2345").value("code", ""), "NEWC0DE1");
    EXPECT_TRUE(store().isCodeRegistered("NEWC0DE1"));
    EXPECT_FALSE(store().isCodeRegistered("ABCD2345"));

    EXPECT_EQ(get("/api/check_code.php?code=ABCD2345").value("code", ""), "ABCD2345");
    // A malformed scripted replacement such as "short" is refused with std::invalid_argument.
    EXPECT_THROW(server().replaceNextCheckedCode("short"), std::invalid_argument);
}

class UserReportTest : public StandinFixture {};

TEST_F(UserReportTest, StoresTheCountryAndKeepsItWhenNoneIsSent) {
    EXPECT_EQ(postForm("/api/update_user.php", {{"user_id", "ABCD2345"}, {"country", "DE"}}),
              (nlohmann::json{{"code", "0"}, {"status", "success"}}));
    EXPECT_EQ(store().userReport("ABCD2345")->country, "DE");

    // Posting without a country leaves the stored one as it was rather than clearing it.
    EXPECT_EQ(postForm("/api/update_user.php", {{"user_id", "ABCD2345"}}).value("status", ""), "success");
    EXPECT_EQ(store().userReport("ABCD2345")->country, "DE");

    // A user first reported without any country has an empty country.
    postForm("/api/update_user.php", {{"user_id", "account-7"}});
    ASSERT_TRUE(store().userReport("account-7"));
    EXPECT_FALSE(store().userReport("account-7")->country);
}

TEST_F(UserReportTest, RefusesAMissingUserAndAQueryOnlyGet) {
    // A post without user_id is refused with code "1".
    EXPECT_EQ(postForm("/api/update_user.php", {{"country", "DE"}}).value("code", ""), "1");
    // A GET carrying the fields only in its query is not handled at all: it gets 404 and stores no
    // report.
    auto get = client().Get("/api/update_user.php?user_id=u1");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);
    EXPECT_FALSE(store().userReport("u1"));
}

class PushRegistrationTest : public StandinFixture {};

TEST_F(PushRegistrationTest, AddAndRemoveArePerPlayerAndCode) {
    const nlohmann::json success = {{"code", "0"}, {"status", "success"}};
    EXPECT_EQ(postForm("/api/push/set_push_translation.php", {{"player_id", "p-2"}, {"translation_id", "abcd2345"}}),
              success);
    // Repeats for the same player and code collapse to one entry, and codes are stored
    // upper-cased. The list is ordered by player id rather than by arrival, so p-1 comes before
    // p-2.
    postForm("/api/push/set_push_translation.php", {{"player_id", "p-1"}, {"translation_id", "ABCD2345"}});
    postForm("/api/push/set_push_translation.php", {{"player_id", "p-1"}, {"translation_id", "ABCD2345"}});
    postForm("/api/push/set_push_translation.php", {{"player_id", "p-1"}, {"translation_id", "WXYZ6789"}});
    EXPECT_EQ(store().pushRegistrations("ABCD2345"), (std::vector<std::string>{"p-1", "p-2"}));

    // Deleting removes only that player's entry for that code; p-1's registration for WXYZ6789
    // stays.
    EXPECT_EQ(postForm("/api/push/delete_push_translation.php", {{"player_id", "p-1"}, {"translation_id", "ABCD2345"}}),
              success);
    EXPECT_EQ(store().pushRegistrations("ABCD2345"), (std::vector<std::string>{"p-2"}));
    EXPECT_EQ(store().pushRegistrations("WXYZ6789"), (std::vector<std::string>{"p-1"}));
}

TEST_F(PushRegistrationTest, RefusesMissingPlayerOrBadCode) {
    EXPECT_EQ(postForm("/api/push/set_push_translation.php", {{"translation_id", "ABCD2345"}}).value("code", ""), "1");
    // A code with a quote and dashes fails the format check.
    EXPECT_EQ(postForm("/api/push/set_push_translation.php", {{"player_id", "p-1"}, {"translation_id", "ABCD'--1"}}),
              kBadCode);
    // Neither refused request stored anything.
    EXPECT_TRUE(store().pushRegistrations("ABCD2345").empty());
}

TEST(StandinStoreTest, RecordsOutliveTheServerInADatabaseFile) {
    // The process id keeps the file name apart from other runs sharing the temp directory, and
    // removing it first drops anything left by an earlier run.
    const auto path = std::filesystem::temp_directory_path() / ("standin-store-" + std::to_string(getpid()) + ".db");
    std::filesystem::remove(path);
    {
        // The inner scope destroys the store before it is reopened, so the second Store sees only
        // what reached the file.
        standin::Store store(path.string());
        ASSERT_TRUE(store.registerCode("ABCD2345"));
        store.addPushRegistration("p-1", "ABCD2345");
        // The null field value survives the round trip as JSON null rather than being dropped.
        store.setCameraFields("ABCD2345", {{"bright_level", "2.5"}, {"hd_level", nullptr}});
    }
    {
        standin::Store reopened(path.string());
        // false here shows the code came back from the file.
        EXPECT_FALSE(reopened.registerCode("ABCD2345"));
        EXPECT_EQ(reopened.pushRegistrations("ABCD2345"), (std::vector<std::string>{"p-1"}));
        EXPECT_EQ(reopened.cameraFields("ABCD2345"),
                  (nlohmann::json{{"bright_level", "2.5"}, {"hd_level", nullptr}}));
    }
    std::filesystem::remove(path);
    // A path inside a directory that does not exist makes the constructor throw
    // std::runtime_error.
    EXPECT_THROW(standin::Store("/nonexistent-dir/x/standin.db"), std::runtime_error);
}

}  // namespace
