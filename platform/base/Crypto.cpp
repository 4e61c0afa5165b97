/*
 * Wraps OpenSSL for digests, which one helper turns into lower-case hex, and for randomness, which
 * every other function draws through a loop over RAND_bytes. A failure of either surfaces as
 * std::runtime_error.
 */
#include "Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace base::crypto {
namespace {

std::string digestHex(const EVP_MD* kind, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, kind, nullptr) != 1) {
        throw std::runtime_error("digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Two hex characters per digest byte: SHA-1's 20 bytes give 40 characters.
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

void fillRandom(uint8_t* bytes, size_t count) {
    // RAND_bytes takes an int count.
    while (count > 0) {
        // A count above INT_MAX is filled in several calls of at most INT_MAX bytes each.
        int chunk = static_cast<int>(std::min<size_t>(count, std::numeric_limits<int>::max()));
        if (RAND_bytes(bytes, chunk) != 1) throw std::runtime_error("system random source failed");
        bytes += chunk;
        count -= static_cast<size_t>(chunk);
    }
}

}  // namespace

std::string sha1Hex(std::string_view data) { return digestHex(EVP_sha1(), data); }
std::string sha256Hex(std::string_view data) { return digestHex(EVP_sha256(), data); }
std::string md5Hex(std::string_view data) { return digestHex(EVP_md5(), data); }

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    fillRandom(bytes.data(), count);
    return bytes;
}

uint32_t randomUniform(uint32_t upperBound) {
    // For 0 and 1 the only possible result is 0, so nothing is drawn.
    if (upperBound < 2) return 0;
    // Values below this limit map onto [0, upperBound) equally often; the rest are drawn again.
    const uint32_t limit = std::numeric_limits<uint32_t>::max() - std::numeric_limits<uint32_t>::max() % upperBound;
    for (;;) {
        uint32_t draw = 0;
        fillRandom(reinterpret_cast<uint8_t*>(&draw), sizeof draw);
        // For upperBound 3 the limit is 4294967295, a multiple of 3, so only a draw of 4294967295
        // itself is rejected.
        if (draw < limit) return draw % upperBound;
    }
}

std::string uuidString() {
    uint8_t bytes[16];
    fillRandom(bytes, sizeof bytes);
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace base::crypto
