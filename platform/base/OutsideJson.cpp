#include "platform/base/OutsideJson.h"

#include <string>

#include "platform/base/Log.h"

namespace base::OutsideJson {
namespace {

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::serviceReply: return "service reply";
        case Kind::mqttPayload: return "MQTT payload";
        case Kind::push: return "push payload";
    }
    return "outside text";
}

nlohmann::json refuse(Kind kind, const std::string& reason) {
    Log::log(std::string("JSON refused: ") + kindName(kind) + " " + reason);
    return nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace

size_t maxBytes(Kind kind) {
    switch (kind) {
        // Lists of cameras, recordings and events, with room to spare.
        case Kind::serviceReply: return 4 << 20;
        // Camera records and states; the broker's own cap is far above what a camera sends.
        case Kind::mqttPayload: return 256 << 10;
        // The push network carries at most 4 KB.
        case Kind::push: return 4 << 10;
    }
    return 0;
}

nlohmann::json parse(std::string_view text, Kind kind) {
    if (text.size() > maxBytes(kind)) {
        return refuse(kind, "of " + std::to_string(text.size()) + " bytes, over " + std::to_string(maxBytes(kind)));
    }
    // The callback sees every array and object as it opens, with the number of containers around
    // it; past the limit nothing more is kept and the whole text is refused below.
    bool tooDeep = false;
    auto depthCheck = [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        bool opens = event == nlohmann::json::parse_event_t::object_start ||
                     event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= kMaxDepth) tooDeep = true;
        return !tooDeep;
    };
    auto value = nlohmann::json::parse(text, depthCheck, /*allow_exceptions=*/false);
    if (tooDeep) return refuse(kind, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return value;
}

}  // namespace base::OutsideJson
