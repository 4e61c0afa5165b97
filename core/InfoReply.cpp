/*
 * Parses the body and returns its "data". A missing or null "code" is accepted, and so is "0"
 * given either as text or as the number 0.
 */
#include "core/InfoReply.h"

#include "platform/base/OutsideJson.h"
#include "platform/base/Values.h"

namespace InfoReply {

nlohmann::json data(const std::string& body) {
    const auto reply = base::OutsideJson::parse(body, base::OutsideJson::Kind::serviceReply);
    const auto* code = base::values::find(reply, "code");
    if (!base::values::isNullOrMissing(code) && *code != "0" && *code != 0) return nullptr;
    const auto* data = base::values::find(reply, "data");
    return data ? *data : nlohmann::json();
}

}  // namespace InfoReply
