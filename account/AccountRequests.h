#pragma once
// The four account requests of the service (sign-in, sign-up, password change, account deletion),
// their replies and how a reply is judged, plus the remind-password page. A request is a small
// record that knows its form or query; AccountRequests sends it on a client of its own with the
// reply taken as raw bytes, parses the bytes as JSON and hands the judged reply to the caller. A
// transport failure (no connection, an error status) is logged as "Error [address]: ..." and goes
// to the failure handler. Typed passwords only ever travel as their digest (passwordDigest()).
// Main thread: completions arrive on the main queue.
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// Lower-case hex SHA-256 of the password's UTF-8 bytes, unsalted: the form the service keeps.
std::string passwordDigest(const std::string& password);

struct LoginRequest {
    static constexpr const char* kEndpoint = "login.php";
    std::string email;
    std::string phoneCode;
    std::string password;  // the digest, or a provider's account id
    nlohmann::json formFields() const;
};

struct LoginReply {
    bool accepted = false;
    std::string accountId;  // of the first "data" element
    std::string email;      // as the service keeps it
    std::string status;
    // A reply that is no JSON object, has no "code" "0" or no account in "data" is a refusal.
    static LoginReply parse(const std::string& body);
};

struct RegistrationRequest {
    static constexpr const char* kEndpoint = "registration.php";
    static constexpr const char* kEmailAccount = "0";
    static constexpr const char* kSocialAccount = "1";
    std::string email;
    std::string phoneCode;
    std::string password;
    std::string regType = kEmailAccount;
    nlohmann::json formFields() const;
};

struct RegistrationReply {
    bool accepted = false;
    std::string accountId;  // top-level "id"
    std::string message;    // empty when the service gave none
    std::string status;
    // "already" in the message, in any letter case: the e-mail has an account.
    bool isEmailTaken() const;
    static RegistrationReply parse(const std::string& body);
};

struct ChangePasswordRequest {
    static constexpr const char* kEndpoint = "change_password.php";
    std::string currentPassword;  // digest
    std::string newPassword;      // digest
    std::string email;
    nlohmann::json formFields() const;
};

struct ChangePasswordReply {
    bool accepted = false;
    std::string status;
    static ChangePasswordReply parse(const std::string& body);
};

struct DeleteAccountRequest {
    static constexpr const char* kEndpoint = "deleteme.php";
    std::string userId;
    std::string token;
    std::string address() const;
};

struct DeleteAccountReply {
    bool refused = false;
    std::string status;
    // Done unless the reply is a JSON object whose "code" is not "0", or that has no "code" and a
    // "status" other than "success": an empty or other body from a completed request counts as done.
    static DeleteAccountReply parse(const std::string& body);
};

namespace AccountRequests {

using Failure = std::function<void()>;

void send(const LoginRequest& request, std::function<void(const LoginReply&)> replied, Failure failed);
void send(const RegistrationRequest& request, std::function<void(const RegistrationReply&)> replied,
          Failure failed);
void send(const ChangePasswordRequest& request, std::function<void(const ChangePasswordReply&)> replied,
          Failure failed);
void send(const DeleteAccountRequest& request, std::function<void(const DeleteAccountReply&)> replied,
          Failure failed);

// "remind_password.php?lang=" with the interface language, "en" when none is settled.
std::string remindPasswordAddress();

}  // namespace AccountRequests
