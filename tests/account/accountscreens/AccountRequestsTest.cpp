// How account replies are judged, the password digest, and what sign-in state is stored and
// cleared.
#include "account/AccountRequests.h"
#include "account/AccountState.h"
#include "tests/account/accountscreens/AccountScreensFixture.h"

namespace {

using json = nlohmann::json;

// The expected values are the SHA-256 hex of the raw password with no salt, so a digest made
// anywhere else must match byte for byte.
TEST(PasswordDigest, IsUnsaltedSha256HexOverUtf8) {
    EXPECT_EQ(passwordDigest(""), "e3b021cf675f0899c37facfd21ee4521f41936ef885fcc8988be15649731e707");
    EXPECT_EQ(passwordDigest("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
    // Accented and non-Latin letters are digested as their UTF-8 bytes.
    EXPECT_EQ(passwordDigest("\xC3\xA9"), "4a9601ce18350d458076a31e2a5f47cdbf5eb3cef47caea6f5e3aa856d7659db");
    EXPECT_EQ(passwordDigest("пароль"), "2db489894c3913063d6ebe478530db72ac8e12b2f2cabcab693bd0185fe98c83");
}

// Acceptance needs code to be the text "0" and data to be a non-empty array whose first item is an
// object. A numeric code is refused, while a numeric id comes back as text.
TEST(LoginReplyParse, JudgesTheReply) {
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
        std::string id;
        std::string email;
    };
    const std::vector<Case> cases = {
        {"accepted", R"({"code":"0","data":[{"id":"17","email":"Me@X.com","created":"2024-01-01 10:00:00"}]})", true,
         "17", "Me@X.com"},
        {"numeric id", R"({"code":"0","data":[{"id":17,"email":"a@b.cd"}]})", true, "17", "a@b.cd"},
        {"code as a number", R"({"code":0,"data":[{"id":"17","email":"a@b.cd"}]})", false, "", ""},
        {"refused", R"({"code":"1","status":"Wrong e-mail or password"})", false, "", ""},
        {"no code", R"({"data":[{"id":"17"}]})", false, "", ""},
        {"no data", R"({"code":"0"})", false, "", ""},
        {"empty data", R"({"code":"0","data":[]})", false, "", ""},
        {"data of texts", R"({"code":"0","data":["17"]})", false, "", ""},
        {"not JSON", "<html>oops</html>", false, "", ""},
        {"JSON array", "[1]", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = LoginReply::parse(c.body);
        EXPECT_EQ(reply.accepted, c.accepted);
        // Id and email are checked only for accepted cases, so a refused reply's fields are left
        // unchecked.
        if (c.accepted) {
            EXPECT_EQ(reply.accountId, c.id);
            EXPECT_EQ(reply.email, c.email);
        }
    }
}

TEST(RegistrationReplyParse, JudgesTheReplyAndTellsATakenEmail) {
    const auto accepted = RegistrationReply::parse(R"({"code":"0","id":"42"})");
    EXPECT_TRUE(accepted.accepted);
    EXPECT_EQ(accepted.accountId, "42");

    // A refusal counts as a taken email when its message text contains "already" in any letter
    // case. A missing message, or one that is not text, never does.
    const std::vector<std::pair<std::string, bool>> refusals = {
        {R"({"code":"1","message":"This e-mail is already registered"})", true},
        {R"({"code":"1","message":"ALREADY there"})", true},
        {R"({"code":"1","message":"Already"})", true},
        {R"({"code":"1","message":"bad reg_type"})", false},
        {R"({"code":"1"})", false},
        {R"({"code":"1","message":7})", false},
    };
    for (const auto& [body, taken] : refusals) {
        SCOPED_TRACE(body);
        const auto reply = RegistrationReply::parse(body);
        EXPECT_FALSE(reply.accepted);
        EXPECT_EQ(reply.isEmailTaken(), taken);
    }
    // Change-password replies are judged by code "0" alone, so a success status without a code is
    // not acceptance.
    EXPECT_FALSE(ChangePasswordReply::parse(R"({"status":"success"})").accepted);
    EXPECT_TRUE(ChangePasswordReply::parse(R"({"code":"0"})").accepted);
}

// A delete reply counts as refused when a code is present and is not the text "0", or when there
// is no code and status is "error". Empty or unparsable bodies, and bodies with neither field, are
// not refused; a numeric 0 is.
TEST(DeleteAccountReplyParse, ACodeOtherThanZeroOrWithoutACodeAFailingStatusIsARefusal) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"not even JSON", false},
        {R"({"status":"success"})", false},
        {R"({"status":"error"})", true},
        {R"({"message":"deleted"})", false},
        {R"({"code":"0","status":"success"})", false},
        {R"({"code":"1","message":"no such account"})", true},
        {R"({"code":"403","message":"user_id and token required"})", true},
        {R"({"code":0})", true},
    };
    for (const auto& [body, refused] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(DeleteAccountReply::parse(body).refused, refused);
    }
}

class AccountRequestsTest : public AccountScreensFixture {};

TEST_F(AccountRequestsTest, FormsGoToTheirEndpointsAndFailuresAreLoggedWithoutTheToken) {
    bool done = false;
    // Deletion fails at the transport, so only its failure callback may run, and the reply
    // callback fails the test.
    failTo("deleteme.php");
    AccountRequests::send(DeleteAccountRequest{"17", "0123abcd"},
                          [](const DeleteAccountReply&) { FAIL() << "no reply expected"; },
                          [&] { done = true; });
    replyTo("change_password.php", {{"code", "0"}});
    std::optional<bool> changed;
    AccountRequests::send(ChangePasswordRequest{digest("old"), digest("new"), "me@x.com"},
                          [&](const ChangePasswordReply& reply) { changed = reply.accepted; }, {});
    // Both requests are in flight together, and a single idle run delivers both.
    loop().runUntilIdle();

    EXPECT_TRUE(done);
    EXPECT_EQ(changed, true);
    const auto sent = http->requestsTo("deleteme.php");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // Deletion goes as a GET with the user id and token in the query, while the password change
    // goes as form fields.
    EXPECT_EQ(sent[0].query(), (std::map<std::string, std::string>{{"user_id", "17"}, {"token", "0123abcd"}}));
    EXPECT_EQ(onlyFormTo("change_password.php"),
              (std::map<std::string, std::string>{
                  {"current_password", digest("old")}, {"new_password", digest("new")}, {"email", "me@x.com"}}));
    // Every captured log line, the transport failure's included, must leave out the token.
    for (const auto& line : base::Log::captured()) EXPECT_EQ(line.find("0123abcd"), std::string::npos) << line;
}

TEST_F(AccountRequestsTest, RemindPageCarriesTheInterfaceLanguage) {
    useLanguage("de");
    // The lang parameter follows the language switched to by useLanguage.
    EXPECT_EQ(AccountRequests::remindPasswordAddress(), "http://zorvik.localhost:9/api/remind_password.php?lang=de");
}

TEST_F(AccountRequestsTest, SignOutKeepsTheAccountIdButRequestsActForThePhone) {
    // Signing out clears the logged-in flag, the social flag, the stored email and the access
    // token, but keeps the user id. The settings identifier then falls back from the account id to
    // the phone's own code.
    AccountState::storeSignedIn("17", "me@x.com", /*isSocialAccount=*/true);
    EXPECT_EQ(QZUserSettingsManager::sharedInstance().getUserIdentifier(), "17");
    sys::Facebook::shared().setCurrentAccessToken(sys::FacebookAccessToken{"fb-token", "fb-1", {}});

    AccountState::signOut();

    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kIsFBUser));
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), "");
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserID), "17");
    EXPECT_EQ(QZUserSettingsManager::sharedInstance().getUserIdentifier(), kOwnCode);
    EXPECT_FALSE(sys::Facebook::shared().currentAccessToken());
}

}  // namespace
