/*
 * Tests QueryBuilder's percent-encoding and lenient decoding. It builds queries from text,
 * integers and printf-formatted numbers regardless of locale, and flattens JSON into bracketed
 * keys. It also joins base and path addresses and parses a query back into its items.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/net/QueryBuilder.h"
#include "tests/support/CommaDecimalLocale.h"

using net::QueryBuilder;

TEST(QueryBuilderTest, EncodesEverythingButUnreservedCharacters) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {" ", "%20"},        {"&", "%26"},           {"=", "%3D"},     {"+", "%2B"},
        {"é", "%C3%A9"},     {"/?#%", "%2F%3F%23%25"}, {"aZ09-._~", "aZ09-._~"},
        {"\n\"'", "%0A%22%27"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueryBuilder::encode(c.text), c.encoded) << c.text;
        EXPECT_EQ(QueryBuilder::decode(c.encoded), c.text) << c.encoded;
    }
}

TEST(QueryBuilderTest, DecodeReadsPlusAsSpaceAndKeepsBrokenEscapes) {
    EXPECT_EQ(QueryBuilder::decode("a+b"), "a b");
    EXPECT_EQ(QueryBuilder::decode("100%"), "100%");
    // Escapes that are not % plus two hex digits are kept as written rather than rejected.
    EXPECT_EQ(QueryBuilder::decode("%zz%4"), "%zz%4");
}

TEST(QueryBuilderTest, BuildsTextIntegersAndFormattedNumbers) {
    QueryBuilder query;
    // "%f" gives six decimals, so 0.5 becomes 0.500000 and 0.0 becomes 0.000000.
    query.add("code", "AB CD").add("bright", 0.5, "%f").add("level", 0.0, "%f").add("count", 42).add("neg", -7L);
    EXPECT_EQ(query.build(), "code=AB%20CD&bright=0.500000&level=0.000000&count=42&neg=-7");
}

TEST(QueryBuilderTest, FormattedNumbersIgnoreACommaDecimalLocale) {
    // Even with a comma decimal locale in force, numbers must keep a dot: 0.5 stays 0.500000, and
    // 1.25 under "%.2f" stays 1.25.
    CommaDecimalLocale german;
    ASSERT_TRUE(german.active());
    QueryBuilder query;
    query.add("bright", 0.5, "%f").add("gain", 1.25, "%.2f");
    EXPECT_EQ(query.build(), "bright=0.500000&gain=1.25");
}

TEST(QueryBuilderTest, ParametersFromJson) {
    auto parameters = nlohmann::json{{"text", "x y"}, {"int", 3},           {"real", 2.5},
                                     {"flag", true},  {"none", nullptr},    {"list", {1, "b"}},
                                     {"map", {{"k", "v"}}}};
    // Keys come out in sorted order. true becomes 1 and null an empty value. An array repeats
    // list[] once per element, and an object gives map[k]. The brackets are themselves encoded.
    EXPECT_EQ(QueryBuilder::fromParameters(parameters).build(),
              "flag=1&int=3&list%5B%5D=1&list%5B%5D=b&map%5Bk%5D=v&none=&real=2.5&text=x%20y");
    EXPECT_TRUE(QueryBuilder::fromParameters(nullptr).empty());
}

TEST(QueryBuilderTest, JoinsAddresses) {
    QueryBuilder query;
    query.add("a", "1");
    // Exactly one slash joins base and path, whether both, one or neither side supplies it.
    EXPECT_EQ(QueryBuilder::url("http://h/api/", "/add_bright.php", query), "http://h/api/add_bright.php?a=1");
    EXPECT_EQ(QueryBuilder::url("http://h/api", "push/set.php", {}), "http://h/api/push/set.php");
    EXPECT_EQ(QueryBuilder::appendTo("http://h/x?b=2", query), "http://h/x?b=2&a=1");
    EXPECT_EQ(QueryBuilder::appendTo("http://h/x", {}), "http://h/x");
}

TEST(QueryBuilderTest, ParseRoundTripsBuild) {
    QueryBuilder query;
    query.add("text", " &=+é").add("empty", "").add("a b", "c");
    auto items = QueryBuilder::parse(query.build());
    EXPECT_EQ(items, query.items());
    // A key without '=' gets an empty value, and the empty piece between && is skipped.
    EXPECT_EQ(QueryBuilder::parse("flag&&x=1"), (QueryBuilder::Items{{"flag", ""}, {"x", "1"}}));
}
