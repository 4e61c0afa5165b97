#pragma once
// Digests as lower-case hex (OpenSSL EVP), random bytes from the system CSPRNG, and UUIDs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::crypto {

std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);
std::string md5Hex(std::string_view data);
std::vector<uint8_t> randomBytes(size_t count);
// Uniform in [0, upperBound).
uint32_t randomUniform(uint32_t upperBound);
// Upper-case RFC 4122 version 4, e.g. "9F1C...-...".
std::string uuidString();

}  // namespace base::crypto
