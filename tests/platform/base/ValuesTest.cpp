/*
 * Tests the helpers that coerce JSON values to integer, double, bool and string. They also check
 * that find tells a missing key from a null one, and that formatNumber follows printf with a
 * single numeric mark. The locale tests install a comma decimal separator, first through the
 * global C++ locale and then through the C locale, and expect the helpers to keep using a point.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"
#include "tests/support/CommaDecimalLocale.h"

using nlohmann::json;
namespace values = base::values;

TEST(ValuesTest, CoercionsReadLikeThePlatform) {
    struct Case {
        json value;
        int64_t integer;
        double number;
        bool boolean;
        std::string text;
    };
    // For strings the integer reading takes leading spaces, a sign and digits, clamping overflow
    // to the int64 maximum. Bool is true for yes, YES or true, or for a nonzero integer reading,
    // so -0.5 and .25e1z read false although their doubles are not zero.
    const Case cases[] = {
        {" 7x", 7, 7.0, true, " 7x"},
        {"-3", -3, -3.0, true, "-3"},
        {"yes", 0, 0.0, true, "yes"},
        {"YES", 0, 0.0, true, "YES"},
        {"true", 0, 0.0, true, "true"},
        {"no", 0, 0.0, false, "no"},
        {"abc", 0, 0.0, false, "abc"},
        {"", 0, 0.0, false, ""},
        {" 0012", 12, 12.0, true, " 0012"},
        {"3.9", 3, 3.9, true, "3.9"},
        {"-0.5", 0, -0.5, false, "-0.5"},
        {"  .25e1z", 0, 2.5, false, "  .25e1z"},
        {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20, true, "99999999999999999999"},
        {1.0, 1, 1.0, true, "1"},
        {0.5, 0, 0.5, true, "0.5"},
        {-2.7, -2, -2.7, true, "-2.7"},
        {0.1, 0, 0.1, true, "0.1"},
        {42, 42, 42.0, true, "42"},
        {0, 0, 0.0, false, "0"},
        {true, 1, 1.0, true, "1"},
        {false, 0, 0.0, false, "0"},
        {nullptr, 0, 0.0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(values::integerValue(c.value), c.integer);
        EXPECT_DOUBLE_EQ(values::doubleValue(c.value), c.number);
        EXPECT_EQ(values::boolValue(c.value), c.boolean);
        EXPECT_EQ(values::stringValue(c.value), c.text);
    }
    // A double beyond the int64 range clamps to the maximum.
    EXPECT_EQ(values::integerValue(1e300), std::numeric_limits<int64_t>::max());
}

TEST(ValuesTest, FindTellsMissingFromNull) {
    const json dict{{"present", 1}, {"empty", nullptr}};

    // find returns a pointer, so a missing key (nullptr) and a null value (a pointer to null) stay
    // apart; isNullOrMissing treats both alike.
    const json* missing = values::find(dict, "missing");
    const json* empty = values::find(dict, "empty");
    EXPECT_EQ(missing, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->is_null());
    EXPECT_TRUE(values::isNullOrMissing(missing));
    EXPECT_TRUE(values::isNullOrMissing(empty));
    EXPECT_FALSE(values::isNullOrMissing(values::find(dict, "present")));
    // On a value that is not an object find returns nullptr.
    EXPECT_EQ(values::find(json::array({1}), "present"), nullptr);
    EXPECT_EQ(values::find(json("text"), "present"), nullptr);
}

TEST(ValuesTest, FormatNumberMatchesPrintfInTheCLocale) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    // %d takes the double truncated toward zero (7.9 gives 7, -7.9 gives -7); %.0f of 2.5 gives 2
    // under printf's own rounding.
    const Case cases[] = {
        {"%f", 0.5, "0.500000"},
        {"%.2f", 3.14159, "3.14"},
        {"%.0f", 2.5, "2"},
        {"%d", 7.9, "7"},
        {"%d", -7.9, "-7"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 1234567.0, "1.23457e+06"},
        {"%.3g", 2.0, "2"},
        {"%e", 1500.0, "1.500000e+03"},
        {"%6.1f", -2.5, "  -2.5"},
        {"%-6.1f|", 2.5, "2.5   |"},
        {"%06.1f", -2.5, "-002.5"},
        {"%+.1f", 2.5, "+2.5"},
        {"lat=%.6f&", 52.52, "lat=52.520000&"},
        {"%d%%", 50.0, "50%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(values::formatNumber(c.value, c.format), c.expected) << c.format;
        char reference[64];
        // printf reads an int for %d, so the reference call passes one; this checks each expected
        // string against the C library as well.
        if (std::string(c.format).find('d') != std::string::npos) {
            std::snprintf(reference, sizeof reference, c.format, static_cast<int>(c.value));
        } else {
            std::snprintf(reference, sizeof reference, c.format, c.value);
        }
        EXPECT_EQ(std::string(reference), c.expected) << "reference for " << c.format;
    }
    // A format whose mark is not numeric, or that has more than one mark, is refused with
    // invalid_argument.
    EXPECT_THROW(values::formatNumber(1, "%s"), std::invalid_argument);
    EXPECT_THROW(values::formatNumber(1, "%f %f"), std::invalid_argument);
}

namespace {

// A numpunct facet whose decimal point is a comma, installed into the global C++ locale below.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Restores the C locale whatever the test did.
class LocaleGuard {
public:
    // Runs at scope end even when an ASSERT returns early, putting both the C++ and the C locale
    // back to classic so later tests see a point.
    ~LocaleGuard() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
};

}  // namespace

TEST(ValuesTest, FormatNumberIgnoresACommaCppLocale) {
    LocaleGuard guard;
    // The locale takes ownership of the facet created with new and deletes it once no locale
    // refers to it.
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    std::setlocale(LC_ALL, "C.UTF-8");
    std::ostringstream stream;  // takes the global locale: shows the comma is in force
    stream << 0.5;
    // Shows the comma is in force before the helpers are checked.
    ASSERT_EQ(stream.str(), "0,5");

    EXPECT_EQ(values::formatNumber(0.5, "%f"), "0.500000");
    EXPECT_EQ(values::stringValue(0.5), "0.5");
    EXPECT_DOUBLE_EQ(values::doubleValue("0.5"), 0.5);
}

TEST(ValuesTest, FormatNumberIgnoresACommaCLocale) {
    CommaDecimalLocale german;
    // The checks below mean nothing unless the comma locale took effect, so the test stops here
    // otherwise.
    ASSERT_TRUE(german.active());

    EXPECT_EQ(values::formatNumber(0.5, "%f"), "0.500000");
    EXPECT_EQ(values::stringValue(0.5), "0.5");
    EXPECT_DOUBLE_EQ(values::doubleValue("0.5"), 0.5);
}
