/*
 * Computes MD5, SHA-1, SHA-256 and SHA-512 digests and HMACs with OpenSSL's EVP and HMAC calls,
 * and turns each result into lower-case hex through stringFromBytes. Text and keys are cut at
 * their first zero character before hashing. Files are streamed through one digest context a chunk
 * at a time, and every public function only picks the algorithm for one of three shared helpers.
 */
#include "recordings/Digest.h"

#include <array>
#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace Digest {
namespace {

constexpr size_t kChunkSize = 4096;

// The text as a C string sees it: up to the first zero character.
std::string_view asCString(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string hexDigest(const EVP_MD* algorithm, std::string_view text) {
    // Cut at the first zero: a text of "ab", a zero and "cd" hashes the same as "ab".
    const auto data = asCString(text);
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, algorithm, nullptr);
    // length is what EVP_Digest wrote: 16 bytes for MD5 or 32 for SHA-256, so 32 or 64 hex digits.
    return stringFromBytes(digest.data(), static_cast<int32_t>(length));
}

std::string hexHmac(const EVP_MD* algorithm, std::string_view text, std::string_view key) {
    const auto message = asCString(text);
    // The key is cut the same way, so a key holding a zero acts as its part before the zero.
    const auto secret = asCString(key);
    std::array<uint8_t, EVP_MAX_MD_SIZE> mac{};
    unsigned length = 0;
    HMAC(algorithm, secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const uint8_t*>(message.data()),
         message.size(), mac.data(), &length);
    return stringFromBytes(mac.data(), static_cast<int32_t>(length));
}

std::optional<std::string> hexFileDigest(const EVP_MD* algorithm, const std::string& path) {
    // The deleter closes the file on every return once it has opened; a failed open returns none
    // before any hashing.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    // Freed by its deleter when the function returns, whichever way it returns.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), algorithm, nullptr);
    std::array<uint8_t, kChunkSize> chunk;
    size_t read;
    // Chunks of up to 4096 bytes are fed in file order until fread returns nothing more.
    while ((read = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        EVP_DigestUpdate(context.get(), chunk.data(), read);
    }
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    // Finishing gives the digest of all chunks together, the same as hashing the whole file in one
    // call.
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return stringFromBytes(digest.data(), static_cast<int32_t>(length));
}

}  // namespace

std::string md5String(std::string_view text) { return hexDigest(EVP_md5(), text); }
std::string sha1String(std::string_view text) { return hexDigest(EVP_sha1(), text); }
std::string sha256String(std::string_view text) { return hexDigest(EVP_sha256(), text); }
std::string sha512String(std::string_view text) { return hexDigest(EVP_sha512(), text); }

std::string hmacMD5StringWithKey(std::string_view text, std::string_view key) { return hexHmac(EVP_md5(), text, key); }
std::string hmacSHA1StringWithKey(std::string_view text, std::string_view key) { return hexHmac(EVP_sha1(), text, key); }
std::string hmacSHA256StringWithKey(std::string_view text, std::string_view key) {
    return hexHmac(EVP_sha256(), text, key);
}
std::string hmacSHA512StringWithKey(std::string_view text, std::string_view key) {
    return hexHmac(EVP_sha512(), text, key);
}

std::optional<std::string> fileMD5Hash(const std::string& path) { return hexFileDigest(EVP_md5(), path); }
std::optional<std::string> fileSHA1Hash(const std::string& path) { return hexFileDigest(EVP_sha1(), path); }
std::optional<std::string> fileSHA256Hash(const std::string& path) { return hexFileDigest(EVP_sha256(), path); }
std::optional<std::string> fileSHA512Hash(const std::string& path) { return hexFileDigest(EVP_sha512(), path); }

std::string stringFromBytes(const uint8_t* bytes, int32_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    if (!bytes || length < 1) return hex;
    // Each byte becomes two digits, high half first: the byte 0xAB gives "a" then "b".
    hex.reserve(static_cast<size_t>(length) * 2);
    for (int32_t i = 0; i < length; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return hex;
}

}  // namespace Digest
