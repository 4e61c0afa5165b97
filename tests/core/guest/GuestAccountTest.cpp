/*
 * Unit tests for GuestAccount with a fake transport and a manual clock: password derivation, the
 * registration, sign-in, fallback sign-in and user update sequence under scripted replies, the
 * fields each request carries, the email local part, doing nothing without a usable identifier or
 * salt, never overwriting an account signed in meanwhile, and sending missing values as empty
 * fields. Small reply builders stand for the service's answers, and the fixture starts each test
 * on a fresh phone with fixed config, vendor identifier, region and connect code.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/DefaultsKeys.h"
#include "core/GuestAccount.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/Device.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"

namespace {

using net::FakeTransport;
using Reply = FakeTransport::ScriptedReply;
using Fields = std::map<std::string, std::string>;

constexpr const char* kApiBase = "http://zorvik.localhost:9/api";
constexpr const char* kSalt = "gA_salt_for_tests_0022";
constexpr const char* kVendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// printf '%s' "6F9619FF-8B86-D011-B42D-00C04FC964FFgA_salt_for_tests_0022" | sha256sum, first 16 digits.
constexpr const char* kPassword = "19290cb2837422b9";
constexpr const char* kShortForm = "6F9619FF";
constexpr const char* kEmail = "6F9619FF@zorvik.localhost";

// Code "1" is the service's refusal; the same body serves as refused registration and refused
// sign-in.
Reply refused() { return {.body = R"({"code":"1","message":"This e-mail is already registered"})"}; }
// idJson is inserted as raw JSON, so a case can send the id as a quoted string or as a bare
// number.
Reply registered(const std::string& idJson) { return {.body = R"({"code":"0","id":)" + idJson + "}"}; }
// Code "0" with a nonempty data list; the first entry's id becomes the saved user ID.
Reply signedIn(const std::string& id) {
    return {.body = R"({"code":"0","data":[{"id":")" + id + R"(","email":"x@y","created":"2024-01-01 10:00:00"}]})"};
}
Reply transportFailure() { return {.error = net::HttpError::transport("Could not connect to the server.")}; }

class GuestAccountTest : public ManualClockTest {
protected:
    void SetUp() override {
        fresh_phone::install("guest");
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kApiBase, kApiBase);
        config.set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        config.set(base::ConfigKey::kGuestAccountSalt, kSalt);
        sys::Device::current().setVendorIdentifier(kVendorId);
        sys::Device::current().setRegion("DE");
        defaults().setString("ABCD2345", DefaultsKey::kOneCodePerDevice);
        net::Transport::setDefault(fake);
    }


    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }

    // Replies to the path in this order, one each; later requests get the service's default.
    void scriptInOrder(const std::string& path, const std::vector<Reply>& replies) {
        // Registered from last to first so that the first reply in the list is the one handed out
        // to the first request, each used once.
        for (auto reply = replies.rbegin(); reply != replies.rend(); ++reply) fake->respond(path, *reply, 1);
    }

    void runGuestSequence() {
        guest->registerGuestAccountIfNeeded();
        loop().runUntilIdle();
    }

    // The endpoints asked, in order ("registration.php", "login.php", ...).
    std::vector<std::string> endpoints() const {
        std::vector<std::string> names;
        for (const auto& request : fake->requests()) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_TRUE(request.url.starts_with(std::string(kApiBase) + "/")) << request.url;
            // Keeps what follows the API base and its slash, so a request to the registration
            // endpoint records "registration.php".
            names.push_back(request.url.substr(std::string(kApiBase).size() + 1));
        }
        return names;
    }

    static Fields fieldsOf(const FakeTransport::RecordedRequest& request) {
        return Fields(request.formFields.begin(), request.formFields.end());
    }

    static std::optional<std::string> savedUserId() {
        // A user ID counts as saved only while the logged-in flag is set.
        if (!defaults().boolForKey(DefaultsKey::kUserLoggedIn)) return std::nullopt;
        return defaults().stringForKey(DefaultsKey::kUserID);
    }

    std::shared_ptr<FakeTransport> fake = FakeTransport::create();
    std::shared_ptr<GuestAccount> guest = GuestAccount::create();
};

TEST_F(GuestAccountTest, PasswordIsTheKnownDigestOfIdentifierAndSalt) {
    EXPECT_EQ(guest->guestPasswordForVendorId(kVendorId), kPassword);
    // printf '%s' "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9gA_salt_for_tests_0022" | sha256sum
    EXPECT_EQ(guest->guestPasswordForVendorId("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"), "427bfb358d2aa97a");
}

TEST_F(GuestAccountTest, ScriptedSequencesEndAsTheServiceAnswers) {
    struct Case {
        const char* name;
        Reply registration;
        std::vector<Reply> logins;
        std::vector<std::string> expectedEndpoints;
        std::optional<std::string> expectedId;
    } cases[] = {
        {"registration accepted", registered(R"("501")"), {}, {"registration.php", "update_user.php"}, "501"},
        {"registration accepted with a numeric id", registered("502"), {}, {"registration.php", "update_user.php"},
         "502"},
        {"registration accepted without an id", {.body = R"({"code":"0"})"}, {}, {"registration.php"}, std::nullopt},
        {"registration refused, sign-in accepted", refused(), {signedIn("77")},
         {"registration.php", "login.php", "update_user.php"}, "77"},
        {"registration reply no JSON, sign-in accepted", {.body = "<html>busy</html>"}, {signedIn("79")},
         {"registration.php", "login.php", "update_user.php"}, "79"},
        {"both refused, fallback accepted", refused(), {refused(), signedIn("78")},
         {"registration.php", "login.php", "login.php", "update_user.php"}, "78"},
        {"sign-in with an empty data list counts as refused", refused(),
         {{.body = R"({"code":"0","data":[]})"}, signedIn("80")},
         {"registration.php", "login.php", "login.php", "update_user.php"}, "80"},
        {"all refused", refused(), {refused(), refused(), signedIn("never")},
         {"registration.php", "login.php", "login.php"}, std::nullopt},
        {"registration transport failure", transportFailure(), {signedIn("never")}, {"registration.php"},
         std::nullopt},
        {"registration error status", {.statusCode = 500, .body = R"({"code":"0","id":"9"})"}, {signedIn("never")},
         {"registration.php"}, std::nullopt},
        {"sign-in transport failure", refused(), {transportFailure(), signedIn("never")},
         {"registration.php", "login.php"}, std::nullopt},
    };
    // Each case resets the transport and the signed-in state, so scripted replies and results do
    // not carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clear();
        defaults().setBool(false, DefaultsKey::kUserLoggedIn);
        defaults().removeObjectForKey(DefaultsKey::kUserID);
        // A registration with a success status but no id saves nothing and sends no update; a
        // transport error or a 500 status ends the attempt without trying to sign in, even though
        // the 500 body looks like a success.
        fake->respond("registration.php", c.registration, 1);
        scriptInOrder("login.php", c.logins);

        // Whoever waits for the attempt hears once that it is over, with its outcome stored.
        int settled = 0;
        std::optional<std::string> idWhenSettled;
        guest->registerGuestAccountIfNeeded();
        // Registered after the attempt starts but before the loop runs; it must run exactly once,
        // after the outcome has been stored.
        guest->whenSettled([&] {
            ++settled;
            idWhenSettled = savedUserId();
        });
        EXPECT_EQ(settled, 0) << "settled before the service answered";
        loop().runUntilIdle();

        EXPECT_EQ(endpoints(), c.expectedEndpoints);
        EXPECT_EQ(savedUserId(), c.expectedId);
        EXPECT_EQ(settled, 1);
        EXPECT_EQ(idWhenSettled, c.expectedId);
        // Only a saved account writes the derived email and an "isFBUser" of false.
        if (c.expectedId) {
            EXPECT_EQ(defaults().stringForKey("userEmail"), kEmail);
            EXPECT_EQ(defaults().objectForKey("isFBUser"), false);
        }
    }
}

TEST_F(GuestAccountTest, RequestsCarryTheDerivedAccountAndRegistrationNeverUsesTheShortPassword) {
    base::Log::startCapture();
    // Refused registration, refused sign-in, then the fallback succeeds, so four requests in all.
    fake->respond("registration.php", refused(), 1);
    scriptInOrder("login.php", {refused(), signedIn("78")});

    runGuestSequence();

    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 4u);
    // Only registration carries "reg_type" "0"; both sign-ins and registration carry the connect
    // code as "phone_code".
    EXPECT_EQ(fieldsOf(requests[0]),
              (Fields{{"email", kEmail}, {"password", kPassword}, {"reg_type", "0"}, {"phone_code", "ABCD2345"}}));
    EXPECT_EQ(fieldsOf(requests[1]), (Fields{{"email", kEmail}, {"password", kPassword}, {"phone_code", "ABCD2345"}}));
    // The fallback sign-in uses the short form as its password.
    EXPECT_EQ(fieldsOf(requests[2]), (Fields{{"email", kEmail}, {"password", kShortForm}, {"phone_code", "ABCD2345"}}));
    // The user update sends only the new user ID and the device region.
    EXPECT_EQ(fieldsOf(requests[3]), (Fields{{"user_id", "78"}, {"country", "DE"}}));
    // Neither the salt nor the derived password may appear in any log line written during the
    // sequence.
    for (const auto& line : base::Log::stopCapture()) {
        EXPECT_EQ(line.find(kSalt), std::string::npos) << line;
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
}

TEST_F(GuestAccountTest, EmailLocalPartAndFallbackAreTheFirstEightCompactCharactersUpperCased) {
    const std::pair<const char*, const char*> cases[] = {
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF"},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "0A1B2C3D"},
        {"0A1-B2C-3D4E-5F", "0A1B2C3D"},
        {"ABCDEFGH", "ABCDEFGH"},
    };
    // The short form is the first eight characters left after removing hyphens, upper-cased:
    // "0A1-B2C-3D4E-5F" becomes "0A1B2C3D4E5F" and then "0A1B2C3D".
    for (const auto& [vendorId, shortForm] : cases) {
        SCOPED_TRACE(vendorId);
        fake->clear();
        sys::Device::current().setVendorIdentifier(vendorId);
        fake->respond("registration.php", refused(), 1);
        // Both sign-ins are refused so the sequence stops after three requests, all carrying the
        // email.
        scriptInOrder("login.php", {refused(), refused()});

        runGuestSequence();

        const auto requests = fake->requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(fieldsOf(requests[0]).at("email"), std::string(shortForm) + "@zorvik.localhost");
        EXPECT_EQ(fieldsOf(requests[0]).at("password"), guest->guestPasswordForVendorId(vendorId));
        EXPECT_EQ(fieldsOf(requests[2]).at("password"), shortForm);
    }
}

TEST_F(GuestAccountTest, NothingIsAskedWithoutAUsableIdentifierOrConfiguration) {
    // Each identifier has fewer than eight characters besides hyphens (0, 6, 0 and 7), so nothing
    // is sent and whenSettled calls back at once.
    for (const char* vendorId : {"", "ABC-DEF", "--------", "ABCD-EFG"}) {
        SCOPED_TRACE(vendorId);
        sys::Device::current().setVendorIdentifier(vendorId);
        runGuestSequence();
        EXPECT_TRUE(fake->requests().empty());
        bool settled = false;
        guest->whenSettled([&] { settled = true; });
        EXPECT_TRUE(settled) << "nothing to wait for";
    }

    sys::Device::current().setVendorIdentifier(kVendorId);
    // Without a salt no password can be derived, so nothing is sent and nothing is saved.
    base::Config::shared().remove(base::ConfigKey::kGuestAccountSalt);
    runGuestSequence();
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_FALSE(savedUserId());
}

TEST_F(GuestAccountTest, AccountSignedInMeanwhileIsNeverOverwritten) {
    // No count is given, so this reply also answers any later registration request.
    fake->respond("registration.php", registered(R"("501")"));
    guest->registerGuestAccountIfNeeded();
    // The user signs in while registration is still in flight; the loop runs only afterwards, so
    // the guest result arrives to find an account already set.
    defaults().setString("typed-42", DefaultsKey::kUserID);
    defaults().setString("me@example.com", "userEmail");
    defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    loop().runUntilIdle();

    EXPECT_EQ(endpoints(), std::vector<std::string>{"registration.php"});
    EXPECT_EQ(savedUserId(), "typed-42");
    EXPECT_EQ(defaults().stringForKey("userEmail"), "me@example.com");

    // A later launch that finds the account signed in asks nothing.
    fake->clear();
    runGuestSequence();
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(GuestAccountTest, MissingPhoneCodeAndRegionTravelAsEmptyFields) {
    // The connect code is removed and the region emptied; both still travel, as empty values.
    defaults().removeObjectForKey(DefaultsKey::kOneCodePerDevice);
    sys::Device::current().setRegion("");
    fake->respond("registration.php", refused(), 1);
    scriptInOrder("login.php", {signedIn("77")});

    runGuestSequence();

    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(fieldsOf(requests[0]).at("phone_code"), "");
    EXPECT_EQ(fieldsOf(requests[1]).at("phone_code"), "");
    // The user update is still sent when the region is empty.
    EXPECT_EQ(fieldsOf(requests[2]), (Fields{{"user_id", "77"}, {"country", ""}}));
}

}  // namespace
