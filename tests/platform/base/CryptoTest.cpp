/*
 * Checks the hashing helpers against fixed digests, and that a string with a NUL inside is hashed
 * whole. It also checks that generated UUIDs have the version-4 layout in upper-case hex and all
 * differ, and that random values stay below their bound.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/base/Crypto.h"

using namespace base::crypto;

TEST(CryptoTest, DigestsMatchKnownAnswers) {
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1Hex(std::string_view("a\0b", 3)), sha1Hex(std::string("a\0b", 3)));
    EXPECT_NE(sha1Hex(std::string_view("a\0b", 3)), sha1Hex("a"));  // embedded NUL is hashed
}

namespace {

// XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX in upper-case hex.
bool isUpperCaseV4(const std::string& text) {
    // Index 14 holds the version digit, and index 19 the variant digit, which must be one of 8, 9,
    // A or B.
    if (text.size() != 36 || text[14] != '4' || std::string("89AB").find(text[19]) == std::string::npos) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The 8-4-4-4-12 grouping puts dashes at these four positions; every other character must
        // be upper-case hex.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F');
        if (dash ? text[i] != '-' : !hex) return false;
    }
    return true;
}

}  // namespace

TEST(CryptoTest, UuidIsUpperCaseVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto uuid = uuidString();
        EXPECT_TRUE(isUpperCaseV4(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(CryptoTest, RandomValuesStayInRange) {
    EXPECT_EQ(randomBytes(33).size(), 33u);
    // A bound of 0 or 1 leaves only 0 to return.
    EXPECT_EQ(randomUniform(0), 0u);
    EXPECT_EQ(randomUniform(1), 0u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 600; ++i) {
        auto value = randomUniform(6);
        ASSERT_LT(value, 6u);
        seen.insert(value);
    }
    // 600 draws below 6 are expected to hit each of the six values at least once.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_LT(randomUniform(0x80000001u), 0x80000001u);
}
