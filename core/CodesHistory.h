#pragma once
// The stored record of one camera code that the user monitors: the code, when the record was
// made, and the camera's battery level, charging flag, network type and name as the service's
// camera list last reported them. The camera list and the code entry keep one record per code
// in the default object database and find it with withCode(). Every property is optional.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/store/Object.h"
#include "platform/store/Query.h"

class CodesHistory : public store::Object {
public:
    static const store::ObjectSchema& schema();
    const store::ObjectSchema& objectSchema() const override { return schema(); }

    // The records of one code; the code is bound, never pasted into the statement.
    static store::Query withCode(const std::string& code);

    std::optional<std::string> code() const;
    void setCode(std::optional<std::string> code);
    // Seconds since the Unix epoch.
    std::optional<double> created() const;
    void setCreated(std::optional<double> secondsSince1970);
    std::optional<std::string> charge() const;
    void setCharge(std::optional<std::string> charge);
    std::optional<std::string> isCharging() const;
    void setIsCharging(std::optional<std::string> isCharging);
    std::optional<std::string> networkType() const;
    void setNetworkType(std::optional<std::string> networkType);
    std::optional<std::string> titleString() const;
    void setTitleString(std::optional<std::string> titleString);

    // Takes one camera's entry of the service's camera list: "bat_level", "is_charging",
    // "network_type" and "title", each only when it is a text. A stored record changes inside
    // a write transaction (joining the caller's when there is one).
    void updateWithDictionary(const nlohmann::json& entry);
};
