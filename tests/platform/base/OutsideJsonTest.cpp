#include <gtest/gtest.h>

#include <string>

#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "tests/support/ThreadCpuTime.h"

using base::OutsideJson::Kind;

namespace {

std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

// A JSON text of exactly `size` bytes: a string filled with spaces.
std::string textOfSize(size_t size) { return "\"" + std::string(size - 2, ' ') + "\""; }

// Elements repeated, comma-separated, up to `size` bytes in all, between an opening and a closing.
std::string repeated(const std::string& open, const std::string& element, const std::string& close, size_t size) {
    std::string text = open + element;
    const size_t count = (size - open.size() - close.size() + 1) / (element.size() + 1);
    text.reserve(size);
    for (size_t i = 1; i < count; ++i) text += "," + element;
    return text + close;
}

std::string manyKeys(size_t size) {
    std::string text = "{";
    for (size_t i = 0; text.size() + 16 < size; ++i) text += "\"k" + std::to_string(i) + "\":0,";
    return text + "\"k\":0}";
}

}  // namespace

TEST(OutsideJsonTest, RefusesHostileTextsAndKeepsOrdinaryOnes) {
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
        bool accepted;
        const char* logLine;  // the refusal's console line, or nullptr
    };
    const Case cases[] = {
        {"64 nested arrays", nestedArrays(64), Kind::mqttPayload, true, nullptr},
        {"65 nested arrays", nestedArrays(65), Kind::mqttPayload, false,
         "JSON refused: MQTT payload nested deeper than 64 levels"},
        {"65 nested objects", nestedObjects(65), Kind::serviceReply, false,
         "JSON refused: service reply nested deeper than 64 levels"},
        // The text that killed both phones: 450,000 arrays, 900 KB, under the broker's 1 MiB.
        {"450,000 nested arrays as a reply", nestedArrays(450000), Kind::serviceReply, false,
         "JSON refused: service reply nested deeper than 64 levels"},
        {"100,000 nested arrays as a message", nestedArrays(100000), Kind::mqttPayload, false,
         "JSON refused: MQTT payload nested deeper than 64 levels"},
        {"deep push", "{\"aps\":" + nestedArrays(100) + "}", Kind::push, false,
         "JSON refused: push payload nested deeper than 64 levels"},
        {"reply of 4 MiB", textOfSize(4 << 20), Kind::serviceReply, true, nullptr},
        {"reply over 4 MiB", textOfSize((4 << 20) + 1), Kind::serviceReply, false,
         "JSON refused: service reply of 4194305 bytes, over 4194304"},
        {"message of 256 KiB", textOfSize(256 << 10), Kind::mqttPayload, true, nullptr},
        {"message over 256 KiB", textOfSize((256 << 10) + 1), Kind::mqttPayload, false,
         "JSON refused: MQTT payload of 262145 bytes, over 262144"},
        {"push of 4 KiB", textOfSize(4 << 10), Kind::push, true, nullptr},
        {"push over 4 KiB", textOfSize((4 << 10) + 1), Kind::push, false,
         "JSON refused: push payload of 4097 bytes, over 4096"},
        {"not JSON", "{\"data\":", Kind::serviceReply, false, nullptr},
        {"brackets inside strings", "[\"" + nestedArrays(100) + "\\\"[[[\"]", Kind::mqttPayload, true, nullptr},
        {"4 MiB of empty objects", repeated("{\"data\":[", "{}", "]}", 4 << 20), Kind::serviceReply, false,
         "JSON refused: service reply of more than 262144 elements"},
        // A message is a camera's record or state: a few dozen elements, never a list.
        {"message of 4,096 elements", repeated("[", "0", "]", 2 * 4096 + 1), Kind::mqttPayload, true, nullptr},
        {"message of 4,097 elements", repeated("[", "0", "]", 2 * 4097 + 1), Kind::mqttPayload, false,
         "JSON refused: MQTT payload of more than 4096 elements"},
        {"message of 120,000 elements under 256 KiB", repeated("[", "0", "]", 2 * 120000 + 1), Kind::mqttPayload,
         false, "JSON refused: MQTT payload of more than 4096 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Log::startCapture();
        auto value = base::OutsideJson::parse(c.text, c.kind);
        auto lines = base::Log::stopCapture();
        EXPECT_EQ(!value.is_discarded(), c.accepted);
        if (c.logLine) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.logLine);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(OutsideJsonTest, AcceptedTextReadsAsTheLibraryReadsIt) {
    const std::string text = R"({"code":"0","data":[{"a":1,"b":[true,null,"x"]}],"server_ts":1700000000000})";
    auto value = base::OutsideJson::parse(text, Kind::serviceReply);
    EXPECT_EQ(value, nlohmann::json::parse(text));
    // The deepest accepted value copies and prints like any other.
    auto deepest = base::OutsideJson::parse(nestedObjects(64), Kind::mqttPayload);
    nlohmann::json copy = deepest;
    EXPECT_EQ(copy.dump(), nestedObjects(64));
}

// Every element costs time and memory, so a reply of the cheapest elements was the slowest to read:
// 4 MiB of empty objects held the main thread for minutes. Each text is read, or refused, within a
// second, and what is read is what was sent.
TEST(OutsideJsonTest, ReadsOrRefusesTheSlowShapesWithinASecond) {
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
        size_t elementsRead;  // of the outermost array, or of the one under "data"; 0 when refused
    };
    const Case cases[] = {
        {"261 KB message of empty objects", repeated("{\"data\":[", "{}", "]}", 261000), Kind::mqttPayload, 0},
        {"4 MiB of empty objects", repeated("{\"data\":[", "{}", "]}", 4 << 20), Kind::serviceReply, 0},
        {"4 MiB of empty arrays", repeated("[", "[]", "]", 4 << 20), Kind::serviceReply, 0},
        {"4 MiB of zeros", repeated("[", "0", "]", 4 << 20), Kind::serviceReply, 0},
        {"4 MiB of object members", manyKeys(4 << 20), Kind::serviceReply, 0},
        // Each empty object is an element and a container.
        {"131,071 empty objects", repeated("{\"data\":[", "{}", "]}", 131071 * 3 + 10), Kind::serviceReply, 131071},
        {"131,072 empty objects", repeated("{\"data\":[", "{}", "]}", 131072 * 3 + 10), Kind::serviceReply, 0},
        {"a number of 4 MiB", "[1." + std::string((4 << 20) - 4, '7') + "]", Kind::serviceReply, 1},
        {"a string of 4 MiB escapes", repeated("[\"", "\\u00e9", "\"]", 4 << 20), Kind::serviceReply, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double start = test::threadCpuSeconds();
        auto value = base::OutsideJson::parse(c.text, c.kind);
        const double elapsed = test::threadCpuSeconds() - start;
        EXPECT_LT(elapsed, 1.0 * test::kSanitizerSlowdown);
        if (c.elementsRead == 0) {
            EXPECT_TRUE(value.is_discarded());
            continue;
        }
        ASSERT_FALSE(value.is_discarded());
        const auto& list = value.is_object() ? value["data"] : value;
        ASSERT_TRUE(list.is_array());
        EXPECT_EQ(list.size(), c.elementsRead);
    }
}
