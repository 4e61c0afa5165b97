#pragma once
// The JSON body of every diagnostics report: who sends it (DiagnosticsMeta), the diagnostics it
// carries (each payload a JSON text sent as a string, with its kind) and, in reports of stored
// diagnostics, the journal of a run that died. Also tells a system payload's kind by its content.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct DiagnosticsMeta {
    std::string app;
    std::string bundle;
    std::string ver;     // "<short version> (<build>)"
    std::string os;      // "iOS <system version>"
    std::string device;  // hardware model identifier
    std::string vendor;
    std::string code;    // the phone's connect code

    // The facts of this phone and build at this moment.
    static DiagnosticsMeta current();
    nlohmann::json toJson() const;
};

struct DiagnosticsEntry {
    std::string kind;
    std::string payload;  // JSON text
};

struct DiagnosticsReport {
    DiagnosticsMeta meta;
    std::vector<DiagnosticsEntry> diagnostics;
    std::string journal;  // left out of the body when empty

    // Compact JSON; nullopt when it cannot be serialised.
    std::optional<std::string> body() const;

    // "crash", "hang", "cpu" or "disk" for the first of their markers the payload text contains,
    // in that order; else "metrickit".
    static std::string kindForPayload(const std::string& payloadText);
};
