/*
 * Exercises base::parseStrings, the reader of key = value string tables, mostly with tables of
 * cases that give source bytes and either the expected table or the expected start of the error.
 * The cases cover comments, escapes, unquoted words, keys without values, duplicates, byte-order
 * marks, empty input and UTF-16 in either byte order. They also check that refused input gives an
 * error that begins with the line of the fault.
 */
#include <gtest/gtest.h>

#include "platform/base/Bundle.h"

namespace {

using base::parseStrings;
using base::StringsTable;

// Writes a byte-order mark, then each code unit as two bytes. Big endian is FE FF and then high
// byte first; little endian is FF FE and then low byte first. Example: u'A' (0x0041) becomes bytes
// 00 41 or 41 00. A character outside the basic plane is already two surrogate units in a
// u16string, so it is written as four bytes.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(StringsParser, ReadsEntriesEscapesAndComments) {
    struct Case {
        const char* name;
        std::string source;
        StringsTable expected;
    } cases[] = {
        {"plain pair", R"("net.offline" = "No internet connection";)", {{"net.offline", "No internet connection"}}},
        {"block and line comments",
         "/* Offline banner */\n\"a\" = \"1\"; // trailing\n// whole line \"b\" = \"2\";\n/* multi\nline */ \"c\"=\"3\";",
         {{"a", "1"}, {"c", "3"}}},
        {"comment markers inside a text", R"("a" = "http://x/*y*/";)", {{"a", "http://x/*y*/"}}},
        {"simple escapes", R"("a" = "line\nnext\ttab \"quoted\" back\\slash \'x\'";)",
         {{"a", "line\nnext\ttab \"quoted\" back\\slash 'x'"}}},
        {"unicode escape", R"("a" = "caf\U00e9 \u2014 dash";)", {{"a", "caf\u00e9 \u2014 dash"}}},
        {"surrogate pair escapes join", R"("a" = "\UD83D\UDE00";)", {{"a", "\U0001F600"}}},
        {"lone surrogate is replaced", R"("a" = "x\UD83Dy";)", {{"a", "x\uFFFDy"}}},
        {"octal escape", R"("a" = "\101\102";)", {{"a", "AB"}}},
        {"UTF-8 text as is", "\"a\" = \"\u4F60\u597D\";", {{"a", "\u4F60\u597D"}}},
        {"unquoted words", "plain_key = value.with-dots;", {{"plain_key", "value.with-dots"}}},
        {"key alone maps to itself", R"("same.key";)", {{"same.key", "same.key"}}},
        {"later duplicate wins", R"("a" = "1"; "a" = "2";)", {{"a", "2"}}},
        {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBF\"a\" = \"1\";", {{"a", "1"}}},
        {"empty file", "", {}},
        {"only comments", "/* nothing */ // here\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto table = parseStrings(c.source, &error);
        // ASSERT leaves the whole test, so the cases after a parse that fails do not run.
        ASSERT_TRUE(table.has_value()) << error;
        EXPECT_EQ(*table, c.expected);
    }
}

TEST(StringsParser, ReadsUtf16WithEitherByteOrder) {
    // The camera emoji takes a surrogate pair in UTF-16, so the parser must join the two units
    // into one character; the expected table holds it in UTF-8.
    std::u16string source = u"/* \u00DCbersicht */\n\"monitoring.offline_title\" = \"Kamera ist offline \U0001F4F7\";\n";
    StringsTable expected = {{"monitoring.offline_title", "Kamera ist offline \U0001F4F7"}};
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        // Called without an error string, which parseStrings also accepts.
        auto table = parseStrings(utf16(source, bigEndian));
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(*table, expected);
    }
}

TEST(StringsParser, RefusesBrokenTablesWithTheLine) {
    struct Case {
        const char* name;
        std::string source;
        std::string errorStart;
    } cases[] = {
        {"missing semicolon", "\"a\" = \"1\"\n\"b\" = \"2\";", "line 2"},
        {"text without end", "\"a\" = \"1;\n", "line"},
        {"comment without end", "\"a\" = \"1\";\n/* open", "line 2"},
        {"missing value", "\"a\" = ;", "line 1"},
        {"stray character", "\"a\" = \"1\"; ?", "line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(parseStrings(c.source, &error).has_value());
        // rfind with start 0 can only match at position 0, so it returns 0 exactly when the error
        // begins with errorStart. The unclosed text case checks only "line", not which line.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
    }
}

}  // namespace
