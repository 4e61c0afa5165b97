/*
 * Runs GuestAccount against a local HTTP server that keeps its own account store, on a real clock,
 * covering a first registration, a reinstall that signs back in, a second device with its own
 * account and an older account reached through the short-password fallback. SetUp configures web
 * domain, salt and region, starts the server and points the API base at it before installing the
 * app on a fresh phone. signInAsGuest starts the guest step and waits until user defaults show a
 * signed-in user ID for which the server has a user report.
 */
#include <gtest/gtest.h>


#include "core/DefaultsKeys.h"
#include "core/GuestAccount.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Transport.h"
#include "platform/system/Device.h"
#include "standin/StandinServer.h"
#include "standin/Store.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"

namespace {

// Upper limit in seconds for loop().runUntil in signInAsGuest.
constexpr double kWait = 10;
constexpr const char* kSalt = "gA_salt_for_tests_0022";
constexpr const char* kVendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// printf '%s' "6F9619FF-8B86-D011-B42D-00C04FC964FFgA_salt_for_tests_0022" | sha256sum, first 16 digits.
constexpr const char* kPassword = "19290cb2837422b9";
constexpr const char* kEmail = "6F9619FF@zorvik.localhost";

class GuestAccountAgainstService : public RealClockTest {
protected:
    void SetUp() override {
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        config.set(base::ConfigKey::kGuestAccountSalt, kSalt);
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        config.set(base::ConfigKey::kApiBase, server_->apiBase());
        sys::Device::current().setRegion("DE");
        // Installation runs after the API base is set so the fresh defaults and vendor identifier
        // are in place before any test signs in.
        installOnPhone(kVendorId);
    }

    void TearDown() override {
        server_->stop();
        RealClockTest::TearDown();
    }

    // A fresh installation: empty user defaults holding only the phone's connect code.
    void installOnPhone(const std::string& vendorId) {
        fresh_phone::install("guest-integration");
        base::UserDefaults::standard().setString("ABCD2345", DefaultsKey::kOneCodePerDevice);
        sys::Device::current().setVendorIdentifier(vendorId);
    }

    // Runs the launch's guest step until the service has the user report of the saved account.
    std::string signInAsGuest() {
        GuestAccount::create()->registerGuestAccountIfNeeded();
        auto& defaults = base::UserDefaults::standard();
        // Waits for three things together: the logged-in flag, a saved user ID and the server
        // having received that user's report.
        const bool saved = loop().runUntil(
            [&] {
                const auto id = defaults.stringForKey(DefaultsKey::kUserID);
                return defaults.boolForKey(DefaultsKey::kUserLoggedIn) && id && server_->store().userReport(*id);
            },
            kWait);
        EXPECT_TRUE(saved) << "the guest account was not saved and reported";
        return defaults.stringForKey(DefaultsKey::kUserID).value_or("");
    }

    size_t requestsTo(const std::string& endpoint) const { return server_->requestsTo("/api/" + endpoint).size(); }

    std::unique_ptr<standin::StandinServer> server_;

private:
};

TEST_F(GuestAccountAgainstService, FreshPhoneRegistersAndIsSaved) {
    const std::string id = signInAsGuest();

    const auto account = server_->store().account(kEmail);
    ASSERT_TRUE(account);
    EXPECT_EQ(id, account->id);
    // The account is stored with the derived password, not the short form.
    EXPECT_TRUE(server_->store().accountWithCredentials(kEmail, kPassword));
    EXPECT_EQ(base::UserDefaults::standard().stringForKey("userEmail"), kEmail);
    EXPECT_EQ(server_->store().userReport(id)->country, "DE");
    EXPECT_EQ(requestsTo("registration.php"), 1u);
    // A first install registers and never needs to sign in.
    EXPECT_EQ(requestsTo("login.php"), 0u);
}

TEST_F(GuestAccountAgainstService, ReinstallSignsInToTheSameAccountAndAnotherPhoneGetsItsOwn) {
    const std::string first = signInAsGuest();

    // A reinstall with the same vendor identifier is refused at registration because the email
    // exists, then signs in with the derived password to the same account: two registrations and
    // one sign-in in total.
    installOnPhone(kVendorId);
    EXPECT_EQ(signInAsGuest(), first);
    EXPECT_EQ(requestsTo("registration.php"), 2u);
    EXPECT_EQ(requestsTo("login.php"), 1u);

    // A different identifier gives a different email local part, so registration succeeds and a
    // new account is made.
    installOnPhone("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    const std::string other = signInAsGuest();
    EXPECT_NE(other, first);
    EXPECT_EQ(server_->store().account("0A1B2C3D@zorvik.localhost")->id, other);
}

TEST_F(GuestAccountAgainstService, AccountWithTheOlderShortPasswordIsReachedByTheFallback) {
    // Created with the short-form password: registration is refused, the derived-password sign-in
    // is refused, and the fallback with the short form succeeds, hence two sign-ins.
    const auto older = server_->store().createAccount(kEmail, "6F9619FF");
    ASSERT_TRUE(older);

    EXPECT_EQ(signInAsGuest(), older->id);
    EXPECT_EQ(requestsTo("registration.php"), 1u);
    EXPECT_EQ(requestsTo("login.php"), 2u);
    EXPECT_TRUE(server_->store().accountWithCredentials(kEmail, "6F9619FF"));
}

}  // namespace
