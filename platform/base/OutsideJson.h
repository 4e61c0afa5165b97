#pragma once
// The one way text from outside the process (service replies, MQTT payloads, pushes) becomes a
// JSON value. The JSON library parses without recursion but copies, compares and prints values
// recursively, so a hostile text nested a few hundred thousand levels deep would overflow the
// stack wherever the value goes next; and every element costs the main thread about a
// microsecond and a hundred bytes, so four megabytes of empty objects would hold it over a
// second. parse() refuses, before any value is built and in one pass over the bytes, a text over
// its kind's size limit, one nested deeper than kMaxDepth arrays and objects and one of more
// elements (array elements, object members and containers) than its kind's limit; each refusal
// writes one console line naming the kind and the reason. A refused text reads like one that is not JSON:
// the result is discarded (is_discarded()), so callers keep their "not JSON" path.
// Our own files (configuration, user defaults) are not outside text and do not come here; the
// user defaults keep to kMaxDepth all the same (nestingDepth()).
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base::OutsideJson {

enum class Kind { serviceReply, mqttPayload, push };

// Every reply and message the application reads nests a handful of levels.
inline constexpr int kMaxDepth = 64;

size_t maxBytes(Kind kind);
size_t maxElements(Kind kind);
nlohmann::json parse(std::string_view text, Kind kind);
// How deep the text nests arrays and objects, counted as parse() counts it and no further than
// kMaxDepth + 1. The user defaults read their own file within the same bound.
int nestingDepth(std::string_view text);

}  // namespace base::OutsideJson
