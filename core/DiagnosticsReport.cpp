/*
 * Collects the sender's facts from the device and user defaults, and turns a report into compact
 * JSON. Each entry becomes a kind and a payload string, the meta goes under "meta", and the
 * journal is added only when it has text. kindForPayload classifies a payload by searching for
 * marker words.
 */
#include "DiagnosticsReport.h"

#include <nlohmann/json.hpp>

#include "core/DefaultsKeys.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/Device.h"

namespace {

constexpr const char* kAppName = "zorvik";

}  // namespace

DiagnosticsMeta DiagnosticsMeta::current() {
    auto& device = sys::Device::current();
    DiagnosticsMeta meta;
    meta.app = kAppName;
    meta.bundle = device.bundleIdentifier();
    meta.ver = device.shortVersion() + " (" + device.buildVersion() + ")";
    meta.os = "iOS " + device.systemVersion();
    meta.device = device.machineName();
    meta.vendor = device.vendorIdentifier();
    // A phone without a stored code sends "" rather than leaving the key out.
    meta.code = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    return meta;
}

nlohmann::json DiagnosticsMeta::toJson() const {
    return {{"app", app},   {"bundle", bundle}, {"ver", ver},  {"os", os},
            {"device", device}, {"vendor", vendor}, {"code", code}};
}

std::optional<std::string> DiagnosticsReport::body() const {
    auto entries = nlohmann::json::array();
    // The payload goes in as a JSON string, not parsed, so the receiver gets it as escaped text.
    for (const auto& entry : diagnostics) entries.push_back({{"kind", entry.kind}, {"payload", entry.payload}});
    nlohmann::json report = {{"meta", meta.toJson()}, {"diagnostics", std::move(entries)}};
    if (!journal.empty()) report["journal"] = journal;
    try {
        // nlohmann's dump throws on any string that is not valid UTF-8, in the meta, a payload or
        // the journal, and that is turned into nullopt here.
        return report.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

std::string DiagnosticsReport::kindForPayload(const std::string& payloadText) {
    // The order decides ties: a payload that contains both crash and hang markers is "crash". The
    // search is by substring, so a marker anywhere in the text counts.
    static const std::pair<const char*, const char*> markers[] = {
        {"crashDiagnostics", "crash"},
        {"hangDiagnostics", "hang"},
        {"cpuExceptionDiagnostics", "cpu"},
        {"diskWriteExceptionDiagnostics", "disk"},
    };
    for (const auto& [marker, kind] : markers) {
        if (payloadText.find(marker) != std::string::npos) return kind;
    }
    return "metrickit";
}
