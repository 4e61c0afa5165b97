#include "core/GuestAccount.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <nlohmann/json.hpp>

#include "core/DefaultsKeys.h"
#include "core/ServiceAddress.h"
#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/system/Device.h"

namespace {

constexpr size_t kShortFormLength = 8;
constexpr size_t kPasswordHexDigits = 16;

using ReplyHandler = std::function<void(const nlohmann::json& reply)>;

// The first eight characters of the identifier without its dashes, upper-cased; nothing when the
// phone has no usable identifier.
std::optional<std::string> shortFormOf(const std::string& vendorId) {
    std::string compact;
    std::copy_if(vendorId.begin(), vendorId.end(), std::back_inserter(compact), [](char c) { return c != '-'; });
    if (compact.size() < kShortFormLength) return std::nullopt;
    compact.resize(kShortFormLength);
    std::transform(compact.begin(), compact.end(), compact.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return compact;
}

std::string webDomain() { return base::Config::shared().string(base::ConfigKey::kWebDomain); }

std::string phoneCode() {
    return base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
}

bool isSignedIn() { return base::UserDefaults::standard().boolForKey(DefaultsKey::kUserLoggedIn); }

// The service answers "code" as the text "0" on success; a number or anything else is a refusal.
bool isAccepted(const nlohmann::json& reply) {
    return reply.is_object() && reply.contains("code") && reply["code"] == "0";
}

// The account id as the service gives it (text or a whole number); empty when there is none.
std::string accountIdOf(const nlohmann::json& holder) {
    if (!holder.is_object() || !holder.contains("id")) return {};
    const auto& id = holder["id"];
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer()) return std::to_string(id.get<int64_t>());
    return {};
}

// A form POST to the service on a client of its own; the handler gets the parsed reply (null when
// it is no JSON). A transport failure ends the sequence: `failed` runs instead.
void postForm(const std::string& endpoint, const nlohmann::json& fields, ReplyHandler handler,
              std::function<void()> failed = [] {}) {
    net::HttpClient::Options options;
    options.replyMode = net::ReplyMode::Raw;
    net::HttpClient::create(options)->post(
        ServiceAddress::api(endpoint), fields,
        [handler = std::move(handler)](const net::HttpTask&, const net::Reply& reply) {
            handler(base::OutsideJson::parse(reply.data, base::OutsideJson::Kind::serviceReply));
        },
        [failed = std::move(failed)](const net::HttpTask&, const net::HttpError&) { failed(); });
}

}  // namespace

std::shared_ptr<GuestAccount> GuestAccount::create() { return std::shared_ptr<GuestAccount>(new GuestAccount()); }

void GuestAccount::registerGuestAccountIfNeeded() {
    if (isSignedIn()) return;
    const std::string vendorId = sys::Device::current().vendorIdentifier();
    const auto shortForm = shortFormOf(vendorId);
    if (!shortForm) return;
    // Without the shared salt the password would not be the one the service expects from this
    // phone, and a reinstall could not come back to the account.
    if (base::Config::shared().secret(base::ConfigKey::kGuestAccountSalt).empty() || webDomain().empty()) {
        base::Log::log("Guest account skipped: the web domain or the guest salt is not configured");
        return;
    }
    underWay_ = true;
    registerAccount(*shortForm + "@" + webDomain(), guestPasswordForVendorId(vendorId), *shortForm);
}

std::string GuestAccount::guestPasswordForVendorId(const std::string& vendorId) const {
    const std::string salt = base::Config::shared().secret(base::ConfigKey::kGuestAccountSalt);
    return base::crypto::sha256Hex(vendorId + salt).substr(0, kPasswordHexDigits);
}

// The short fallback is only ever used to sign in: accounts made by earlier versions carry it as
// their password, but no new account is made with it.
void GuestAccount::registerAccount(const std::string& email, const std::string& password,
                                   const std::string& fallbackPassword) {
    const nlohmann::json fields = {
        {"email", email}, {"password", password}, {"reg_type", "0"}, {"phone_code", phoneCode()}};
    auto onReply = [self = shared_from_this(), email, password, fallbackPassword](const nlohmann::json& reply) {
        if (isAccepted(reply)) {
            self->saveGuestAccountWithId(accountIdOf(reply), email);
            self->settled();
        } else {
            self->loginGuestAccountWithEmail(email, password, fallbackPassword);
        }
    };
    postForm("registration.php", fields, std::move(onReply), [self = shared_from_this()] { self->settled(); });
}

void GuestAccount::loginGuestAccountWithEmail(const std::string& email, const std::string& password,
                                              const std::optional<std::string>& fallbackPassword) {
    const nlohmann::json fields = {{"email", email}, {"password", password}, {"phone_code", phoneCode()}};
    postForm("login.php", fields, [self = shared_from_this(), email, fallbackPassword](const nlohmann::json& reply) {
        const bool signedIn = isAccepted(reply) && reply.contains("data") && reply["data"].is_array() &&
                              !reply["data"].empty();
        if (signedIn) {
            self->saveGuestAccountWithId(accountIdOf(reply["data"][0]), email);
        } else if (fallbackPassword) {
            return self->loginGuestAccountWithEmail(email, *fallbackPassword, std::nullopt);
        }
        self->settled();
    }, [self = shared_from_this()] { self->settled(); });
}

void GuestAccount::whenSettled(std::function<void()> then) {
    if (underWay_) {
        waiting_.push_back(std::move(then));
    } else {
        then();
    }
}

void GuestAccount::settled() {
    underWay_ = false;
    for (auto& then : std::exchange(waiting_, {})) then();
}

void GuestAccount::saveGuestAccountWithId(const std::string& accountId, const std::string& email) {
    if (accountId.empty() || isSignedIn()) return;
    auto& defaults = base::UserDefaults::standard();
    defaults.setString(accountId, DefaultsKey::kUserID);
    defaults.setString(email, DefaultsKey::kUserEmail);
    defaults.setBool(false, DefaultsKey::kIsFBUser);
    // Last, so the flag never stands without the account it names.
    defaults.setBool(true, DefaultsKey::kUserLoggedIn);
    defaults.synchronize();

    const nlohmann::json report = {{"user_id", accountId}, {"country", sys::Device::current().region()}};
    postForm("update_user.php", report, [](const nlohmann::json&) {});
}
