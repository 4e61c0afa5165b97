#pragma once
// How the stand-in service keeps account passwords: never as sent, but as PBKDF2-HMAC-SHA256 over
// what the client sent (a digest, a guest password or a provider id) with a random salt per
// account, written "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". Checking a password
// compares in constant time.
#include <string>

namespace standin::PasswordHash {

std::string make(const std::string& password);
// False for a stored value of any other form.
bool matches(const std::string& stored, const std::string& password);

}  // namespace standin::PasswordHash
