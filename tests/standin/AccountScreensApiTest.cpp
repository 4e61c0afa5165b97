// Password change and account deletion at the stand-in service, and how it keeps passwords.
#include "platform/base/Crypto.h"
#include "standin/PasswordHash.h"
#include "tests/standin/StandinFixture.h"

namespace {

class AccountScreensApiTest : public StandinFixture {
protected:
    // Registers through the endpoint and returns the new id, or an empty string when the reply has
    // none, so callers can assert on emptiness.
    std::string makeAccount(const std::string& email, const std::string& password) {
        const auto reply = postForm("/api/registration.php",
                                    {{"email", email}, {"password", password}, {"reg_type", "0"}, {"phone_code", ""}});
        return reply.value("id", "");
    }
    // A reply without "code" reads as empty, which fails any comparison with "0" or "1".
    std::string codeOf(const nlohmann::json& reply) { return reply.value("code", ""); }
    nlohmann::json changePassword(const httplib::Params& fields) {
        return postForm("/api/change_password.php", fields);
    }
    // Builds the deletion token the service checks: the SHA-1 hex digest of the id, kSalt, "@" and
    // the id again. For id "5" that is sha1Hex("5" + kSalt + "@5").
    static std::string tokenFor(const std::string& userId) {
        return base::crypto::sha1Hex(userId + kSalt + "@" + userId);
    }
};

TEST_F(AccountScreensApiTest, PasswordsAreKeptSaltedAndCheckedAsSent) {
    makeAccount("a@b.co", "digest-one");
    makeAccount("c@d.co", "digest-one");
    const auto first = store().account("a@b.co");
    const auto second = store().account("c@d.co");
    // The stored password never contains the sent digest as plain text.
    EXPECT_EQ(first->password.find("digest-one"), std::string::npos);
    EXPECT_NE(first->password, second->password);  // salted per account
    EXPECT_TRUE(standin::PasswordHash::matches(first->password, "digest-one"));
    EXPECT_FALSE(standin::PasswordHash::matches(first->password, "digest-two"));
    // A stored value that is not a hash record never matches, even the identical text, so matches
    // does not fall back to plain comparison.
    EXPECT_FALSE(standin::PasswordHash::matches("digest-one", "digest-one"));
    // A string shaped like a hash record but holding meaningless parts fails rather than matching.
    EXPECT_FALSE(standin::PasswordHash::matches("pbkdf2-sha256$x$00$00", "digest-one"));
}

TEST_F(AccountScreensApiTest, PasswordChangeNeedsTheCurrentPassword) {
    makeAccount("me@x.com", "old");

    const auto wrong = changePassword({{"email", "me@x.com"}, {"current_password", "wrong"}, {"new_password", "new"}});
    EXPECT_EQ(codeOf(wrong), "1");
    EXPECT_EQ(wrong.value("status", ""), "Wrong current password");
    // The address in other letters still finds the account, and the change is accepted.
    EXPECT_EQ(codeOf(changePassword({{"email", "ME@X.com"}, {"current_password", "old"}, {"new_password", "new"}})),
              "0");

    auto login = [&](const std::string& password) {
        return codeOf(postForm("/api/login.php", {{"email", "me@x.com"}, {"password", password}, {"phone_code", ""}}));
    };
    EXPECT_EQ(login("new"), "0");
    // After the change only the new password logs in.
    EXPECT_EQ(login("old"), "1");

    const std::vector<std::pair<const char*, httplib::Params>> incomplete = {
        {"no e-mail", {{"current_password", "new"}, {"new_password", "x"}}},
        {"unknown e-mail", {{"email", "who@x.com"}, {"current_password", "new"}, {"new_password", "x"}}},
        {"empty new password", {{"email", "me@x.com"}, {"current_password", "new"}, {"new_password", ""}}},
    };
    for (const auto& [name, fields] : incomplete) {
        SCOPED_TRACE(name);
        EXPECT_EQ(codeOf(changePassword(fields)), "1");
    }
    // None of the incomplete requests touched the password, so "new" still logs in.
    EXPECT_EQ(login("new"), "0");
}

TEST_F(AccountScreensApiTest, DeletionNeedsTheUsersTokenAndTakesTheLinkedCameras) {
    const std::string id = makeAccount("me@x.com", "pw");
    ASSERT_FALSE(id.empty());
    store().linkCamera(id, "CAMA2345", "");

    // A token not derived from the user's id is answered with HTTP 403, not with a JSON refusal.
    auto result = client().Get("/api/deleteme.php?user_id=" + id + "&token=" + std::string(40, '0'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    // Refusals come as the account replies do: "code" other than "0", the reason in "status".
    const auto withoutToken = get("/api/deleteme.php?user_id=" + id);
    EXPECT_EQ(codeOf(withoutToken), "1");
    EXPECT_EQ(withoutToken.value("status", ""), "user_id and token required");
    // Neither refusal deleted the account.
    EXPECT_TRUE(store().account("me@x.com"));

    EXPECT_EQ(codeOf(get("/api/deleteme.php?user_id=" + id + "&token=" + tokenFor(id))), "0");
    EXPECT_FALSE(store().account("me@x.com"));
    // Deleting the account also removes the cameras linked to its id.
    EXPECT_TRUE(store().linkedCameras(id).empty());
    const auto again = get("/api/deleteme.php?user_id=" + id + "&token=" + tokenFor(id));
    // Deleting the same id a second time is refused with code "1" and a reason.
    EXPECT_EQ(codeOf(again), "1");
    EXPECT_EQ(again.value("status", ""), "no such account");
}

}  // namespace

namespace {

// The page the sign-in screen opens in the browser answers in the language asked for.
TEST_F(AccountScreensApiTest, TheRemindPasswordPageAnswersForALanguage) {
    // With a language the page answers code "0". Without lang it refuses with "1".
    EXPECT_EQ(codeOf(get("/api/remind_password.php?lang=de")), "0");
    EXPECT_EQ(codeOf(get("/api/remind_password.php")), "1");
}

}  // namespace
