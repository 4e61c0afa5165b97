/*
 * Checks QZUserSettingsManager against the standard user defaults. It covers the values a fresh
 * store reports, which stored value becomes the user identifier, and the SHA-1 token built from
 * that identifier and the configured salt. It also checks that a language change reaches the
 * defaults file straight away. SetUp sets the salt before every test, so each expected token
 * depends on it.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/DefaultsKeys.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/ManualClockTest.h"

namespace {

class SettingsStoreTest : public RealClockTest {
protected:
    void SetUp() override {
        // The salt goes into every token. The empty-identifier case below hashes exactly
        // "abc_DEF_12345@", which shows the form is identifier, salt, "@", identifier.
        base::Config::shared().set(base::ConfigKey::kRequestTokenSalt, "abc_DEF_12345");
    }
    base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
    // A new store is built for each test, but the defaults it reads are the shared standard ones.
    // Values one test writes can therefore still be there in the next.
    QZUserSettingsManager store;
};

TEST_F(SettingsStoreTest, FreshStoreHasLaunchDefaults) {
    EXPECT_TRUE(store.showAdsPopup());
    EXPECT_TRUE(store.showAdsInMonotor());
    EXPECT_TRUE(store.showAdsInWatch());
    EXPECT_EQ(store.showAdsPopupClick(), 5);
    EXPECT_FALSE(store.useUpdateInfoTimer());
    EXPECT_FALSE(store.useReconnectStreamTimer());
    EXPECT_EQ(store.updateInfoTimerSec(), 0);
}

TEST_F(SettingsStoreTest, IdentifierFollowsSignInState) {
    // The sign-in flag may be a bool or the text "YES", and a numeric id comes back as text. When
    // not signed in, the phone code is used. When signed in with no id, the result is empty and
    // does not fall back to the phone code.
    struct Case {
        const char* name;
        nlohmann::json loggedIn, userID, phoneCode;
        std::string expected;
    } cases[] = {
        {"signed in", true, "4711", "ABCD2345", "4711"},
        {"signed in, numeric id", true, 4711, "ABCD2345", "4711"},
        {"signed in as text YES", "YES", "4711", "ABCD2345", "4711"},
        {"not signed in", false, "4711", "ABCD2345", "ABCD2345"},
        {"never signed in", nullptr, nullptr, "ABCD2345", "ABCD2345"},
        {"signed in without id", true, nullptr, "ABCD2345", ""},
        {"nothing stored", nullptr, nullptr, nullptr, ""},
    };
    // Every case sets all three keys, nulls included, so no case leans on what the case before
    // left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.loggedIn, DefaultsKey::kUserLoggedIn);
        defaults().setObject(c.userID, DefaultsKey::kUserID);
        defaults().setObject(c.phoneCode, DefaultsKey::kOneCodePerDevice);
        EXPECT_EQ(store.getUserIdentifier(), c.expected);
    }
}

TEST_F(SettingsStoreTest, TokenIsSha1OfIdentifierSaltAndIdentifier) {
    // Known answers computed outside (sha1sum of "4711abc_DEF_12345@4711" and of the phone code form).
    defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    defaults().setString("4711", DefaultsKey::kUserID);
    EXPECT_EQ(store.makeToken(), "73ac24109a3906a286797001e13c005261111ca8");

    // Once signed out, the stored user id "4711" is ignored and the phone code becomes the
    // identifier.
    defaults().setBool(false, DefaultsKey::kUserLoggedIn);
    defaults().setString("ABCD2345", DefaultsKey::kOneCodePerDevice);
    EXPECT_EQ(store.makeToken(), "35918b0669163cf3c928b4961173406e1a086a28");
}

TEST_F(SettingsStoreTest, TokenFollowsPhoneCodeAndIsAlways40HexDigits) {
    defaults().setString("ABCD2345", DefaultsKey::kOneCodePerDevice);
    const std::string first = store.makeToken();
    defaults().setString("WXYZ6789", DefaultsKey::kOneCodePerDevice);
    const std::string second = store.makeToken();
    EXPECT_NE(first, second);
    // With no code stored, the identifier is empty, so the token is the hash of the salt and "@"
    // alone.
    defaults().removeObjectForKey(DefaultsKey::kOneCodePerDevice);
    const std::string empty = store.makeToken();
    EXPECT_EQ(empty, base::crypto::sha1Hex("abc_DEF_12345@"));
    for (const auto& token : {first, second, empty}) EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{40}"))) << token;
}

TEST_F(SettingsStoreTest, CurrentLanguageIsStoredAtOnce) {
    EXPECT_EQ(store.currentLanguage(), "");
    store.setCurrentLanguage("de");
    // A second UserDefaults reads the file at the same path. The check fails if the value was only
    // held in memory.
    base::UserDefaults reread(defaults().path());
    EXPECT_EQ(reread.stringForKey(DefaultsKey::kCurrentLanguage), "de");
    EXPECT_EQ(store.currentLanguage(), "de");
}

}  // namespace
