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

TEST(TextTest, FormatsFillTheirMarksInOrderOrByPosition) {
    const struct {
        const char* format;
        std::vector<std::string> arguments;
        std::string filled;
    } cases[] = {
        {"Saved %d of %d videos to Photos", {"2", "5"}, "Saved 2 of 5 videos to Photos"},
        {"Last seen %@ ago", {"3 min"}, "Last seen 3 min ago"},
        {"%2$d \u4E2D %1$d", {"2", "5"}, "5 \u4E2D 2"},          // a language that names the total first
        {"%1$@ / %1$@", {"x"}, "x / x"},
        {"%ld items, %lu left", {"7", "1"}, "7 items, 1 left"},
        {"100%% of %d", {"3"}, "100% of 3"},
        {"Download (%d)", {}, "Download (%d)"},                     // no argument: the mark stays
        {"%3$d of %d", {"1", "2"}, "%3$d of 1"},                    // a position past the arguments
        {"50% off %x", {"1"}, "50% off %x"},                        // not a mark
        {"ends with %", {"1"}, "ends with %"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::text::formatted(c.format, c.arguments), c.filled) << c.format;
}

}  // namespace
