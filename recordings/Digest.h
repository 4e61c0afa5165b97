#pragma once
// Digests of texts and files as lower-case hexadecimal: MD5, SHA-1, SHA-256 and SHA-512, and
// HMACs (RFC 2104) of a text with a key. A text counts up to its first zero character, as a C
// string does. Files are read in 4096-byte chunks, so memory stays at one chunk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Digest {

std::string md5String(std::string_view text);
std::string sha1String(std::string_view text);
std::string sha256String(std::string_view text);
std::string sha512String(std::string_view text);

std::string hmacMD5StringWithKey(std::string_view text, std::string_view key);
std::string hmacSHA1StringWithKey(std::string_view text, std::string_view key);
std::string hmacSHA256StringWithKey(std::string_view text, std::string_view key);
std::string hmacSHA512StringWithKey(std::string_view text, std::string_view key);

// None when the file cannot be opened for reading.
std::optional<std::string> fileMD5Hash(const std::string& path);
std::optional<std::string> fileSHA1Hash(const std::string& path);
std::optional<std::string> fileSHA256Hash(const std::string& path);
std::optional<std::string> fileSHA512Hash(const std::string& path);

// Two digits ("%02x") per byte; empty for a length below 1.
std::string stringFromBytes(const uint8_t* bytes, int32_t length);

}  // namespace Digest
