/*
 * Tests the Google and Facebook sign-in services through their shared instances. Each test picks
 * an outcome with setOutcomeForTesting and then reads results that reach callbacks or a delegate
 * only once the manual loop runs. Facebook also answers graph requests for the signed-in account
 * and records launch, activation and opened links.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/system/SignIn.h"
#include "tests/support/ManualClockTest.h"

using sys::Facebook;
using sys::GoogleSignIn;
using sys::SignInOutcome;
using sys::SocialAccount;
using testing::ElementsAre;

namespace {

// Keeps every delegate callback as a pair of entries at the same index, so users[i] and errors[i]
// describe call i.
class RecordingGoogleDelegate : public sys::GoogleSignInDelegate {
public:
    void didSignInForUser(GoogleSignIn&, const std::optional<SocialAccount>& user,
                          const std::optional<sys::SignInError>& error) override {
        users.push_back(user);
        errors.push_back(error);
    }
    std::vector<std::optional<SocialAccount>> users;
    std::vector<std::optional<sys::SignInError>> errors;
};

class SignInTest : public ManualClockTest {
protected:
    const SocialAccount ada{"10001", "Ada", "ada@example.test"};
};

// The first sign-in has no client id and fails without being cancelled; the second uses the
// default outcome and is cancelled; the third signs in as ada. The last two wait for the loop, so
// only one result has arrived before it runs.
TEST_F(SignInTest, GoogleTellsTheDelegateWhatThePersonDid) {
    auto& google = GoogleSignIn::shared();
    auto delegate = std::make_shared<RecordingGoogleDelegate>();
    google.setDelegate(delegate);

    google.signIn();
    loop().runUntilIdle();
    google.setClientID("client.apps.example");
    google.signIn();
    google.setOutcomeForTesting(SignInOutcome::signsIn(ada));
    google.signIn();
    EXPECT_EQ(delegate->users.size(), 1u);
    loop().runUntilIdle();

    ASSERT_EQ(delegate->errors.size(), 3u);
    EXPECT_FALSE(delegate->errors[0]->cancelled);  // no client id
    EXPECT_TRUE(delegate->errors[1]->cancelled);
    EXPECT_EQ(delegate->users[2]->id, "10001");
    EXPECT_EQ(delegate->users[2]->email, "ada@example.test");
    EXPECT_FALSE(delegate->errors[2]);
    EXPECT_EQ(google.currentUser()->id, "10001");
    google.signOut();
    EXPECT_FALSE(google.currentUser());
}

TEST_F(SignInTest, FacebookLogInGivesATokenAndTheGraphAnswersForItsAccount) {
    auto& facebook = Facebook::shared();
    std::vector<sys::FacebookLoginResult> results;
    auto login = [&] {
        facebook.logIn({"public_profile", "email"}, [&](const auto& result, const auto& error) {
            EXPECT_FALSE(error);
            results.push_back(result);
        });
    };
    // The first login uses the default outcome and comes back cancelled with no token; the second
    // signs in and sets the current token.
    login();
    facebook.setOutcomeForTesting(SignInOutcome::signsIn(ada));
    login();
    loop().runUntilIdle();

    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].isCancelled);
    EXPECT_FALSE(results[0].token);
    ASSERT_TRUE(results[1].token);
    EXPECT_EQ(results[1].token->userID, "10001");
    EXPECT_EQ(facebook.currentAccessToken()->tokenString, results[1].token->tokenString);
    // requestedPermissions()[0] is the list from the first login, in the order it was passed.
    EXPECT_THAT(facebook.requestedPermissions()[0], ElementsAre("public_profile", "email"));

    nlohmann::json me;
    // The graph answers "me" with the fields of the token's account.
    facebook.graphRequest("me", {{"fields", "id,name,email"}}, [&](const auto& result, const auto&) { me = result; });
    loop().runUntilIdle();
    EXPECT_EQ(me, nlohmann::json({{"id", "10001"}, {"name", "Ada"}, {"email", "ada@example.test"}}));
}

TEST_F(SignInTest, FacebookFailuresAndTheGraphWithoutATokenAreErrors) {
    auto& facebook = Facebook::shared();
    facebook.setOutcomeForTesting(SignInOutcome::fails("network down"));
    std::optional<sys::SignInError> loginError;
    facebook.logIn({"email"}, [&](const auto&, const auto& error) { loginError = error; });

    // With no current token, the graph request fails instead of answering.
    facebook.setCurrentAccessToken(std::nullopt);
    std::optional<sys::SignInError> graphError;
    facebook.graphRequest("me", {{"fields", "id,email"}}, [&](const auto&, const auto& error) { graphError = error; });
    loop().runUntilIdle();

    ASSERT_TRUE(loginError);
    EXPECT_EQ(loginError->message, "network down");
    EXPECT_TRUE(graphError);
    EXPECT_FALSE(facebook.currentAccessToken());
}

TEST_F(SignInTest, FacebookRecordsTheApplicationsCallsAndAnswersLinksAsSet) {
    auto& facebook = Facebook::shared();
    facebook.applicationDidFinishLaunching(nlohmann::json::object());
    facebook.activateApp();
    facebook.activateApp();
    // openURL answers false by default, but every link is recorded whatever the answer.
    EXPECT_FALSE(facebook.openURL("zorvik://other", "com.example", nullptr));
    facebook.setOpenURLAnswerForTesting(true);
    EXPECT_TRUE(facebook.openURL("fb123://authorize", "com.facebook", nullptr));

    EXPECT_TRUE(facebook.isLaunched());
    EXPECT_EQ(facebook.activations(), 2);
    EXPECT_THAT(facebook.openedURLs(), ElementsAre("zorvik://other", "fb123://authorize"));
}

}  // namespace
