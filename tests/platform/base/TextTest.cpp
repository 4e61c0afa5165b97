// Trimming and upper-casing as the account screens and the QR reader use them on typed and
// scanned text.
#include <gtest/gtest.h>

#include "platform/base/Text.h"

namespace {

TEST(TextTest, TrimmingRemovesWhiteSpaceAndLineBreaksAtBothEndsOnly) {
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        {"\xC2\xA0x@y.z\xE2\x80\xA8", "x@y.z"},          // no-break space, line separator
        {"\xE3\x80\x80\xE2\x80\x8A" "code" "\xC2\x85", "code"},  // ideographic and hair space, NEL
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},      // letters outside ASCII are no space
    };
    for (const auto& c : cases) EXPECT_EQ(base::text::trimmed(c.text), c.trimmed) << c.text;
}

TEST(TextTest, UpperCasingChangesOnlyAsciiLetters) {
    EXPECT_EQ(base::text::upperCased("abcd2345-xyz"), "ABCD2345-XYZ");
    EXPECT_EQ(base::text::upperCased("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");
}

}  // namespace
