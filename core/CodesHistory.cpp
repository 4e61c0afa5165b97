#include "CodesHistory.h"

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"
#include "platform/store/Database.h"

namespace {

constexpr const char* kCode = "code";
constexpr const char* kCreated = "created";
constexpr const char* kCharge = "charge";
constexpr const char* kIsCharging = "isCharging";
constexpr const char* kNetworkType = "networkType";
constexpr const char* kTitleString = "titleString";

}  // namespace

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
    auto update = [&] {
        copyText(entry, "bat_level", kCharge);
        copyText(entry, "is_charging", kIsCharging);
        copyText(entry, "network_type", kNetworkType);
        copyText(entry, "title", kTitleString);
    };
    if (isManaged()) {
        database()->write(update);
    } else {
        update();
    }
}

void CodesHistory::copyText(const nlohmann::json& entry, const char* key, const char* property) {
    const nlohmann::json* value = base::values::find(entry, key);
    if (value && value->is_string()) setTextValue(property, value->get<std::string>());
}
