#pragma once
// The one way text from outside the process (service replies, MQTT payloads, pushes) becomes a
// JSON value. The JSON library parses without recursion but copies, compares and prints values
// recursively, so a hostile text nested a few hundred thousand levels deep would overflow the
// stack wherever the value goes next. parse() refuses, before any value is built, a text over its
// kind's size limit and one nested deeper than kMaxDepth arrays and objects; each refusal writes
// one console line naming the kind and the reason. A refused text reads like one that is not JSON:
// the result is discarded (is_discarded()), so callers keep their "not JSON" path.
// Our own files (configuration, user defaults) are not outside text and do not come here.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base::OutsideJson {

enum class Kind { serviceReply, mqttPayload, push };

// Every reply and message the application reads nests a handful of levels.
inline constexpr int kMaxDepth = 64;

size_t maxBytes(Kind kind);
nlohmann::json parse(std::string_view text, Kind kind);

}  // namespace base::OutsideJson
