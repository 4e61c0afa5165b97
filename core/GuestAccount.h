#pragma once
// The guest account: a phone on which nobody has signed in still gets an account on the service.
// Its e-mail and password are derived from the phone's vendor identifier, so a reinstall on the
// same phone comes back to the same account. Registration is tried first; when the service refuses
// it (the account exists), the phone signs in with the derived password and, as a last resort, with
// the short password that accounts made by earlier versions carry. New accounts always get the
// derived password. Every failure ends the attempt quietly; the next launch tries again.
// Main thread; each step runs from the previous request's completion on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GuestAccount : public std::enable_shared_from_this<GuestAccount> {
public:
    static std::shared_ptr<GuestAccount> create();

    // Starts the sequence unless an account is signed in; returns at once.
    void registerGuestAccountIfNeeded();
    // 16 lower-case hex digits: the first 8 bytes of SHA-256 over the identifier and the guest salt.
    std::string guestPasswordForVendorId(const std::string& vendorId) const;
    // One sign-in; when the service refuses it and a fallback is given, one more with the fallback.
    void loginGuestAccountWithEmail(const std::string& email, const std::string& password,
                                    const std::optional<std::string>& fallbackPassword);
    // Stores the account as the signed-in one and reports the user, unless the id is missing or
    // someone signed in meanwhile.
    void saveGuestAccountWithId(const std::string& accountId, const std::string& email);
    // Runs `then` once no attempt is under way: at once, or when the attempt has stored the
    // account or ended without one.
    void whenSettled(std::function<void()> then);

    GuestAccount(const GuestAccount&) = delete;
    GuestAccount& operator=(const GuestAccount&) = delete;

private:
    GuestAccount() = default;

    void registerAccount(const std::string& email, const std::string& password, const std::string& fallbackPassword);
    void settled();

    bool underWay_ = false;
    std::vector<std::function<void()>> waiting_;
};
