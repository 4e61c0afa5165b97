/*
 * Produces and checks the stored form of account passwords. make() draws a fresh salt, derives a
 * PBKDF2-HMAC-SHA256 hash and joins scheme, iterations, salt and hash with '$'. matches() parses
 * the iterations and salt back out of a stored value, derives again with them, and compares the
 * whole rebuilt text with the stored one. Both paths share derived() and formatted(), so the
 * format is written in one place.
 */
#include "standin/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "platform/base/Crypto.h"

namespace standin::PasswordHash {

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kIterations = 20000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// The salt given to PBKDF2 is the hex text itself, not the bytes it encodes, so 16 random bytes
// become 32 salt characters. matches() must pass the same text to get the same hash.
std::vector<uint8_t> derived(const std::string& password, const std::string& saltHex, int iterations) {
    std::vector<uint8_t> hash(kHashBytes);
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(saltHex.data()),
                                     static_cast<int>(saltHex.size()), iterations, EVP_sha256(),
                                     static_cast<int>(hash.size()), hash.data());
    if (ok != 1) throw std::runtime_error("password hashing failed");
    return hash;
}

std::string formatted(int iterations, const std::string& saltHex, const std::string& hashHex) {
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + saltHex + "$" + hashHex;
}

}  // namespace

std::string make(const std::string& password) {
    const std::string saltHex = hexOf(base::crypto::randomBytes(kSaltBytes));
    return formatted(kIterations, saltHex, hexOf(derived(password, saltHex, kIterations)));
}

bool matches(const std::string& stored, const std::string& password) {
    const std::string prefix = std::string(kScheme) + "$";
    if (stored.rfind(prefix, 0) != 0) return false;
    const size_t iterationsEnd = stored.find('$', prefix.size());
    if (iterationsEnd == std::string::npos) return false;
    const size_t saltEnd = stored.find('$', iterationsEnd + 1);
    if (saltEnd == std::string::npos) return false;
    int iterations = 0;
    const auto [end, error] = std::from_chars(stored.data() + prefix.size(), stored.data() + iterationsEnd, iterations);
    // The iteration count must be all digits and positive, so "pbkdf2-sha256$0$..." or a count of
    // "12a" is rejected before any hashing.
    if (error != std::errc() || end != stored.data() + iterationsEnd || iterations <= 0) return false;
    const std::string saltHex = stored.substr(iterationsEnd + 1, saltEnd - iterationsEnd - 1);
    const std::string expected = formatted(iterations, saltHex, hexOf(derived(password, saltHex, iterations)));
    // The length check comes first because CRYPTO_memcmp compares a fixed count of bytes. Since
    // the rebuilt hash is lower-case hex, a stored hash in upper-case hex never matches.
    return expected.size() == stored.size() && CRYPTO_memcmp(expected.data(), stored.data(), stored.size()) == 0;
}

}  // namespace standin::PasswordHash
