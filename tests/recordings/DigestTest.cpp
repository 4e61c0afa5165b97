/*
 * Checks Digest's MD5, SHA-1, SHA-256 and SHA-512 helpers. Text digests are matched against the
 * known hex digests of the empty text and of "abc", HMACs against a fixed key and message, file
 * digests against the text digest of the same bytes, and byte formatting against lowercase hex.
 * Text inputs and HMAC keys count only up to their first zero character, while files are digested
 * byte for byte, zeros included. A missing file gives std::nullopt.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "platform/base/Paths.h"
#include "recordings/Digest.h"

namespace {

using TextDigest = std::function<std::string(std::string_view)>;

// One algorithm's row: its name, its text digest, and the expected lowercase hex for the empty
// text and for "abc". The file test pairs its own list with these rows by index, so the two must
// stay in the same order.
struct Vector {
    const char* name;
    TextDigest digest;
    const char* empty;
    const char* abc;
};

const std::vector<Vector>& vectors() {
    static const std::vector<Vector> table = {
        {"MD5", Digest::md5String, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
        {"SHA-1", Digest::sha1String, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA-256", Digest::sha256String, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA-512", Digest::sha512String,
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd"
         "47417a81a538327af927da3e",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
         "643ce80e2a9ac94fa54ca49f"},
    };
    return table;
}

// Writes the contents in binary to the temporary directory and returns the path. The stream is a
// temporary, so it is flushed and closed at the end of its statement, before the path is returned.
std::string writeFile(const std::string& name, const std::string& contents) {
    const auto path = base::Paths::temporary() + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

}  // namespace

TEST(DigestTest, TextDigestsMatchKnownVectorsAndStopAtAZeroCharacter) {
    for (const auto& [name, digest, empty, abc] : vectors()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(digest(""), empty);
        EXPECT_EQ(digest("abc"), abc);
        // "abc\0def" is 7 bytes but digests like "abc", and "\0abc" digests like the empty text:
        // input stops at the first zero.
        EXPECT_EQ(digest(std::string("abc\0def", 7)), abc);
        EXPECT_EQ(digest(std::string("\0abc", 4)), empty);
    }
}

TEST(DigestTest, HmacsMatchTheRfcVectors) {
    const std::string key = "Jefe";
    const std::string message = "what do ya want for nothing?";
    EXPECT_EQ(Digest::hmacMD5StringWithKey(message, key), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(Digest::hmacSHA1StringWithKey(message, key), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(Digest::hmacSHA256StringWithKey(message, key),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Digest::hmacSHA512StringWithKey(message, key),
              "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a"
              "34d4a6b4b636e070a38bce737");
    // The key, too, counts up to its first zero character.
    EXPECT_EQ(Digest::hmacSHA256StringWithKey(message, std::string("Jefe\0xyz", 8)),
              Digest::hmacSHA256StringWithKey(message, key));
}

TEST(DigestTest, FileDigestsReadTheWholeFileInChunks) {
    using FileDigest = std::function<std::optional<std::string>(const std::string&)>;
    const std::vector<FileDigest> fileDigests = {Digest::fileMD5Hash, Digest::fileSHA1Hash, Digest::fileSHA256Hash,
                                                 Digest::fileSHA512Hash};
    // Longer than several chunks and not a multiple of one.
    std::string large(3 * 4096 + 123, 'x');
    // Every 97th byte becomes a letter, so dropping or repeating part of the file would change its
    // digest.
    for (size_t i = 0; i < large.size(); i += 97) large[i] = static_cast<char>('a' + i % 26);
    const auto emptyFile = writeFile("digest-empty", "");
    const auto largeFile = writeFile("digest-large", large);
    for (size_t i = 0; i < fileDigests.size(); ++i) {
        SCOPED_TRACE(vectors()[i].name);
        EXPECT_EQ(fileDigests[i](emptyFile), vectors()[i].empty);
        // The expected value comes from the text digest of the same string. This works only
        // because the string holds no zero character.
        EXPECT_EQ(fileDigests[i](largeFile), vectors()[i].digest(large));
        EXPECT_EQ(fileDigests[i](base::Paths::temporary() + "/no-such-file"), std::nullopt);
    }
    // A file's zero bytes are digested like any other.
    EXPECT_NE(Digest::fileMD5Hash(writeFile("digest-zero", std::string("abc\0def", 7))), Digest::md5String("abc"));
    std::remove(emptyFile.c_str());
    std::remove(largeFile.c_str());
}

TEST(DigestTest, BytesBecomeTwoLowerCaseDigitsEach) {
    const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(Digest::stringFromBytes(bytes, 4), "000fa0ff");
    EXPECT_EQ(Digest::stringFromBytes(bytes, 1), "00");
    EXPECT_EQ(Digest::stringFromBytes(bytes, 0), "");
    // A length of zero or below gives the empty string.
    EXPECT_EQ(Digest::stringFromBytes(bytes, -3), "");
}
