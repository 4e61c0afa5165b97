/*
 * Maps the record's typed properties onto the stored object's named fields and declares the
 * "CodesHistory" schema once. Each getter and setter goes through textValue, setTextValue or
 * dateValue with one of the property names below. updateWithDictionary merges a camera-list entry
 * in two steps. First it compares each text with the stored one and collects only the differences.
 * Then it applies them, inside the database's write when the object is managed, or directly when
 * it is not.
 */
#include "CodesHistory.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"
#include "platform/store/Database.h"

namespace {

// These names must match the schema entries, since every accessor looks its value up by this text.
constexpr const char* kCode = "code";
constexpr const char* kCreated = "created";
constexpr const char* kCharge = "charge";
constexpr const char* kIsCharging = "isCharging";
constexpr const char* kNetworkType = "networkType";
constexpr const char* kTitleString = "titleString";

}  // namespace

// A function-local static, so it is built on the first call and the same reference is returned
// each time after that.
const store::ObjectSchema& CodesHistory::schema() {
    static const store::ObjectSchema schema{"CodesHistory",
                                            {{kCode, store::PropertyType::text},
                                             {kCreated, store::PropertyType::date},
                                             {kCharge, store::PropertyType::text},
                                             {kIsCharging, store::PropertyType::text},
                                             {kNetworkType, store::PropertyType::text},
                                             {kTitleString, store::PropertyType::text}}};
    return schema;
}

store::Query CodesHistory::withCode(const std::string& code) { return store::Query().where(kCode, code); }

std::optional<std::string> CodesHistory::code() const { return textValue(kCode); }
void CodesHistory::setCode(std::optional<std::string> code) { setTextValue(kCode, std::move(code)); }
// Stored as a date property but handed out and taken as plain seconds.
std::optional<double> CodesHistory::created() const { return dateValue(kCreated); }
void CodesHistory::setCreated(std::optional<double> secondsSince1970) { setDateValue(kCreated, secondsSince1970); }
std::optional<std::string> CodesHistory::charge() const { return textValue(kCharge); }
void CodesHistory::setCharge(std::optional<std::string> charge) { setTextValue(kCharge, std::move(charge)); }
std::optional<std::string> CodesHistory::isCharging() const { return textValue(kIsCharging); }
void CodesHistory::setIsCharging(std::optional<std::string> isCharging) {
    setTextValue(kIsCharging, std::move(isCharging));
}
std::optional<std::string> CodesHistory::networkType() const { return textValue(kNetworkType); }
void CodesHistory::setNetworkType(std::optional<std::string> networkType) {
    setTextValue(kNetworkType, std::move(networkType));
}
std::optional<std::string> CodesHistory::titleString() const { return textValue(kTitleString); }
void CodesHistory::setTitleString(std::optional<std::string> titleString) {
    setTextValue(kTitleString, std::move(titleString));
}

void CodesHistory::updateWithDictionary(const nlohmann::json& entry) {
    // A list refreshed every few seconds mostly repeats itself: only what differs is written.
    std::vector<std::pair<const char*, std::string>> changes;
    // Each pair maps a key of the service's entry to a stored property; for example, "bat_level"
    // in the entry lands in "charge".
    for (const auto& [key, property] : {std::pair{"bat_level", kCharge}, std::pair{"is_charging", kIsCharging},
                                        std::pair{"network_type", kNetworkType}, std::pair{"title", kTitleString}}) {
        const nlohmann::json* value = base::values::find(entry, key);
        // A missing key, or a value that is not a string (a number, say), is skipped and leaves
        // the stored value as it is; it never clears it.
        if (!value || !value->is_string()) continue;
        // An unset property compares unequal to any text, so the first entry always records its
        // values; an equal text adds nothing.
        if (auto text = value->get<std::string>(); textValue(property) != text) changes.emplace_back(property, std::move(text));
    }
    // When nothing differs, no write transaction is opened at all.
    if (changes.empty()) return;
    auto update = [&] {
        for (auto& [property, text] : changes) setTextValue(property, std::move(text));
    };
    // A managed object may change only inside a write; an unmanaged one is set directly.
    if (isManaged()) {
        database()->write(update);
    } else {
        update();
    }
}
