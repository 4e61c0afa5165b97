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

struct Shape {
    int depth = 0;  // the most arrays and objects open at once
    size_t elements = 0;
};

// Brackets and commas outside strings, as the parser will meet them. Text that is not JSON may be
// measured wrong, but the parser refuses it no deeper than the brackets counted up to there.
Shape measure(std::string_view text) {
    Shape shape;
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                ++shape.elements;
                if (++depth > shape.depth) shape.depth = depth;
                // Deeper than the limit is refused whatever follows.
                if (depth > kMaxDepth) return shape;
                break;
            case ']':
            case '}': --depth; break;
            case ',': ++shape.elements; break;
            default: break;
        }
    }
    return shape;
}

}  // namespace

int nestingDepth(std::string_view text) { return measure(text).depth; }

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

size_t maxElements(Kind kind) {
    switch (kind) {
        // Far above any list the service sends: a few thousand records of a few dozen elements each.
        case Kind::serviceReply: return 1 << 18;
        // A camera's record or state has a few dozen; a flood of big ones would hold the main thread.
        case Kind::mqttPayload: return 4096;
        // Its 4 KB cannot hold that many.
        case Kind::push: return 4096;
    }
    return 0;
}

nlohmann::json parse(std::string_view text, Kind kind) {
    if (text.size() > maxBytes(kind)) {
        return refuse(kind, "of " + std::to_string(text.size()) + " bytes, over " + std::to_string(maxBytes(kind)));
    }
    // The shape is measured over the bytes before any value is built, so the parse after it is
    // the library's plain one, linear in the size.
    const auto shape = measure(text);
    if (shape.depth > kMaxDepth) return refuse(kind, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    if (shape.elements > maxElements(kind)) {
        return refuse(kind, "of more than " + std::to_string(maxElements(kind)) + " elements");
    }
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace base::OutsideJson
