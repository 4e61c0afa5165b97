/*
 * Checks DiagnosticsReport's two pure helpers: kindForPayload names a payload by the first marker
 * key present in a fixed priority order, and body() serializes meta, diagnostics and an optional
 * journal to JSON, giving no value when any text is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/DiagnosticsReport.h"

namespace {

// A marker counts when its key is present even with an empty list, as in the "cpu" case; the order
// is crash, hang, cpu, disk, and anything else, including an empty payload, is "metrickit".
TEST(DiagnosticsReport, KindIsTheFirstMarkerInPriorityOrder) {
    struct Case {
        std::string payload;
        std::string kind;
    } cases[] = {
        {R"({"crashDiagnostics":[{}]})", "crash"},
        {R"({"hangDiagnostics":[{}],"crashDiagnostics":[{}]})", "crash"},
        {R"({"hangDiagnostics":[{}]})", "hang"},
        {R"({"diskWriteExceptionDiagnostics":[],"cpuExceptionDiagnostics":[]})", "cpu"},
        {R"({"diskWriteExceptionDiagnostics":[{}]})", "disk"},
        {R"({"appLaunchDiagnostics":[{}]})", "metrickit"},
        {"", "metrickit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(DiagnosticsReport::kindForPayload(c.payload), c.kind);
    }
}

TEST(DiagnosticsReport, BodyCarriesPayloadsAsTextAndTheJournalOnlyWhenThere) {
    DiagnosticsReport report;
    report.meta = {"zorvik", "com.zorvik.app", "3.2.0 (320)", "iOS 16.4", "iPhone14,2", "VENDOR", "ABCD2345"};
    report.diagnostics = {{"hang", R"({"hangDiagnostics":[]})"}};
    // Payloads go into the body as strings, not as nested JSON, which is why the expected payload
    // is escaped text.
    auto body = nlohmann::json::parse(report.body().value());
    auto expected = nlohmann::json::parse(R"json({
        "meta": {"app": "zorvik", "bundle": "com.zorvik.app", "ver": "3.2.0 (320)", "os": "iOS 16.4",
                 "device": "iPhone14,2", "vendor": "VENDOR", "code": "ABCD2345"},
        "diagnostics": [{"kind": "hang", "payload": "{\"hangDiagnostics\":[]}"}]})json");
    EXPECT_EQ(body, expected);

    // With no diagnostics the body still carries an empty "diagnostics" array, and "journal"
    // appears only when a journal is set.
    report.diagnostics.clear();
    report.journal = "2026-01-01T00:00:00+0000 ev=launch availMB=1\n";
    body = nlohmann::json::parse(report.body().value());
    EXPECT_EQ(body["diagnostics"], nlohmann::json::array());
    EXPECT_EQ(body["journal"], report.journal);

    // A journal that is not valid UTF-8 makes body() give no value rather than a partial body.
    report.journal = "not UTF-8 \xFF";
    EXPECT_FALSE(report.body().has_value());
}

}  // namespace
