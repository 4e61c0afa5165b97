/*
 * Checks the service's account endpoints: registration, login and linking cameras to a user. Each
 * test sends form posts through the fixture's postForm, reads the JSON reply, then looks into the
 * fixture's store() to see what the service actually kept. This way both the answer and the stored
 * state are checked. Replies mark success with code "0" and refusal with code "1", and every check
 * here leans on that.
 */
#include <regex>

#include "tests/standin/StandinFixture.h"

namespace {

class AccountApiTest : public StandinFixture {
protected:
    // Sends the fields the registration screen sends. reg_type defaults to "0", and every call
    // carries the same phone_code value.
    nlohmann::json registerAccount(const std::string& email, const std::string& password,
                                   const std::string& regType = "0") {
        return postForm("/api/registration.php",
                        {{"email", email}, {"password", password}, {"reg_type", regType}, {"phone_code", "ABCD2345"}});
    }
    // Login posts the credentials with an empty phone_code.
    nlohmann::json login(const std::string& email, const std::string& password) {
        return postForm("/api/login.php", {{"email", email}, {"password", password}, {"phone_code", ""}});
    }
};

TEST_F(AccountApiTest, RegistrationMakesOneAccountPerEmail) {
    const auto first = registerAccount("guest1@zorvik.localhost", "19290cb2837422b9");
    ASSERT_EQ(first.value("code", ""), "0");
    ASSERT_TRUE(first["id"].is_string());
    // A successful registration answers exactly two fields, code and id, so any extra field in the
    // reply fails here.
    EXPECT_EQ(first.size(), 2u);

    const auto account = store().account("guest1@zorvik.localhost");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->id, first["id"]);
    EXPECT_TRUE(store().accountWithCredentials("guest1@zorvik.localhost", "19290cb2837422b9"));
    // The creation time is kept as a four-digit year, then month, day, hour, minute and second,
    // two digits each, separated by dashes, a space and colons.
    EXPECT_TRUE(std::regex_match(account->created, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << account->created;

    // The same address in other letters is the same account; the refusal says so, as the screens expect.
    const auto again = registerAccount("GUEST1@zorvik.localhost", "other", "1");
    EXPECT_EQ(again.value("code", ""), "1");
    EXPECT_NE(again.value("message", "").find("already"), std::string::npos) << again;
    // The refused duplicate leaves the first password in place, so a second registration never
    // overwrites stored credentials.
    EXPECT_TRUE(store().accountWithCredentials("guest1@zorvik.localhost", "19290cb2837422b9"));

    // reg_type "1" with a provider id as the password still makes a separate account with its own
    // id.
    const auto second = registerAccount("fb-user@example.com", "provider-id-7", "1");
    EXPECT_EQ(second.value("code", ""), "0");
    EXPECT_NE(second["id"], first["id"]);
}

TEST_F(AccountApiTest, RegistrationWithMissingOrMisplacedFieldsIsRefused) {
    const std::vector<std::pair<const char*, httplib::Params>> cases = {
        {"no e-mail", {{"password", "p"}, {"reg_type", "0"}}},
        {"empty password", {{"email", "a@b"}, {"password", ""}, {"reg_type", "0"}}},
        {"no reg_type", {{"email", "a@b"}, {"password", "p"}}},
        {"unknown reg_type", {{"email", "a@b"}, {"password", "p"}, {"reg_type", "2"}}},
    };
    for (const auto& [name, fields] : cases) {
        SCOPED_TRACE(name);
        // Each case must be refused with code "1". SCOPED_TRACE names the failing case in the test
        // report.
        EXPECT_EQ(postForm("/api/registration.php", fields).value("code", ""), "1");
    }
    // A password written into the address is not taken.
    const auto misplaced =
        client().Post("/api/registration.php?password=p", httplib::Params{{"email", "a@b"}, {"reg_type", "0"}});
    // jsonOf turns the raw result into JSON. The store check then confirms the refusal left no
    // account behind.
    EXPECT_EQ(jsonOf(misplaced).value("code", ""), "1");
    EXPECT_FALSE(store().account("a@b"));
}

TEST_F(AccountApiTest, LoginAnswersTheAccountOnlyForMatchingCredentials) {
    const std::string id = registerAccount("guest2@zorvik.localhost", "secret-digest")["id"];

    struct Case {
        const char* name;
        std::string email, password;
        bool accepted;
    } cases[] = {
        {"match", "guest2@zorvik.localhost", "secret-digest", true},
        {"e-mail in other letters", "Guest2@Zorvik.Localhost", "secret-digest", true},
        {"wrong password", "guest2@zorvik.localhost", "secret-digesT", false},
        {"empty password", "guest2@zorvik.localhost", "", false},
        {"unknown e-mail", "nobody@zorvik.localhost", "secret-digest", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = login(c.email, c.password);
        if (c.accepted) {
            EXPECT_EQ(reply.value("code", ""), "0");
            // An accepted login answers a data array of exactly one account. The ASSERTs stop this
            // case before indexing into a missing element.
            ASSERT_TRUE(reply["data"].is_array());
            ASSERT_EQ(reply["data"].size(), 1u);
            EXPECT_EQ(reply["data"][0]["id"], id);
            // The stored lower-case address comes back even when the login used other letters.
            EXPECT_EQ(reply["data"][0]["email"], "guest2@zorvik.localhost");
        } else {
            EXPECT_EQ(reply.value("code", ""), "1");
            // A refusal carries no data field at all, not an empty one.
            EXPECT_FALSE(reply.contains("data"));
        }
    }

    // The login route answers only POST: the same credentials sent as a GET query get HTTP 404.
    auto get = client().Get("/api/login.php?email=guest2%40zorvik.localhost&password=secret-digest");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);
}

}  // namespace

namespace {

// Links are keyed by user and upper-cased code. Of these four posts, the first three name the same
// camera, so only two links remain.
TEST_F(AccountApiTest, AddTranslationLinksTheCameraToTheUserOnce) {
    EXPECT_EQ(postForm("/api/add_translation.php", {{"user_id", "17"}, {"translation_id", "abcd2345"}, {"name", ""}})
                  .value("status", ""),
              "success");
    postForm("/api/add_translation.php", {{"user_id", "17"}, {"translation_id", "ABCD2345"}, {"name", "Hall"}});
    postForm("/api/add_translation.php", {{"user_id", "17"}, {"translation_id", "ABCD2345"}, {"name", ""}});
    postForm("/api/add_translation.php", {{"user_id", "17"}, {"translation_id", "ZZZZ9999"}, {"name", ""}});
    // linkedCameras lists links in the order each camera was first linked.
    auto links = store().linkedCameras("17");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].code, "ABCD2345");
    EXPECT_EQ(links[0].name, "Hall") << "an empty name keeps the one given before";
    EXPECT_EQ(links[1].code, "ZZZZ9999");

    // A post without user_id, and one whose code is malformed, must both be refused.
    for (const auto& fields : std::vector<httplib::Params>{{{"translation_id", "ABCD2345"}},
                                                            {{"user_id", "17"}, {"translation_id", "AB'--"}}}) {
        EXPECT_EQ(postForm("/api/add_translation.php", fields).value("code", ""), "1");
    }
    // Neither refusal added a link.
    EXPECT_EQ(store().linkedCameras("17").size(), 2u);
}

}  // namespace
