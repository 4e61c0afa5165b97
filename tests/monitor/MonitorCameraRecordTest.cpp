/*
 * Pins how MonitorCameraRecord::read turns one camera record, a JSON value, into a typed reading.
 * Numeric fields take numbers and numeric text alike. Missing, null or wrongly typed fields fall
 * back to defaults, and so does a record that is not an object at all. The online flag and the
 * last-seen seconds count only as text. The quality level is clamped to 0..2, brightness is
 * truncated and saturated, and the stream bases tell an absent value apart from one that is not
 * text.
 */
#include "monitor/MonitorCameraRecord.h"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(MonitorCameraRecordTest, ReadsNumbersAndNumericTextsAlike) {
    const json asTexts = {{"night_mode", "1"}, {"bright_level", "0.75"}, {"bat_level", "42.6"}, {"camera", "1"},
                          {"torch", "1"},      {"is_charging", "1"},     {"restart", "1"},      {"locked", "1"},
                          {"hd", "1"},         {"hd_level", "1"},        {"is_recording", "1"}, {"audioMotion", "1"},
                          {"videoMotion", "2"}, {"autorecord_video", "1"}, {"autorecord_audio", "3"}};
    const json asNumbers = {{"night_mode", 1}, {"bright_level", 0.75}, {"bat_level", 42.6}, {"camera", 1},
                            {"torch", 1},      {"is_charging", 1},     {"restart", 1},      {"locked", 1},
                            {"hd", 1},         {"hd_level", 1},        {"is_recording", 1}, {"audioMotion", 1},
                            {"videoMotion", 2}, {"autorecord_video", 1}, {"autorecord_audio", 3}};
    // Both encodings go through the same expectations, so any field that reads differently as text
    // and as a number fails here, with the record dumped by SCOPED_TRACE.
    for (const auto& record : {asTexts, asNumbers}) {
        SCOPED_TRACE(record.dump());
        const auto reading = MonitorCameraRecord::read(record);
        EXPECT_TRUE(reading.nightMode);
        // 0.75 truncates toward zero to 0, while the battery level keeps its fraction, 42.6.
        EXPECT_EQ(reading.brightLevel, 0);
        EXPECT_DOUBLE_EQ(reading.batteryLevel, 42.6);
        EXPECT_TRUE(reading.frontCamera);
        EXPECT_TRUE(reading.torch);
        EXPECT_TRUE(reading.charging);
        EXPECT_EQ(reading.restart, 1);
        EXPECT_TRUE(reading.locked);
        EXPECT_TRUE(reading.hd);
        EXPECT_EQ(reading.hdLevel, 1);
        EXPECT_TRUE(reading.recording);
        EXPECT_EQ(reading.audioMotion, 1);
        EXPECT_EQ(reading.videoMotion, 2);
        EXPECT_EQ(reading.autoRecordVideo, 1);
        EXPECT_EQ(reading.autoRecordAudio, 3);
    }
}

TEST(MonitorCameraRecordTest, NullMissingAndOddKindsReadAsMissing) {
    const json odd = {{"night_mode", nullptr},  {"bat_level", json::array({50})}, {"hd_level", nullptr},
                      {"is_recording", nullptr}, {"autorecord_audio", nullptr},    {"camera", json::object()},
                      {"network_type", 5},      {"online", 1},                    {"last_online_ago", 120}};
    // Besides the odd record, an empty object, an array and a bare string are each read as the
    // whole record, and each must give the same defaults.
    for (const auto& record : {json::object(), odd, json::array({1}), json("text")}) {
        SCOPED_TRACE(record.dump());
        const auto reading = MonitorCameraRecord::read(record);
        EXPECT_FALSE(reading.nightMode);
        EXPECT_EQ(reading.batteryLevel, 0);
        // The quality level stays unset when missing, while the auto-record and battery fields
        // fall back to 0 and the last-seen seconds fall back to -1.
        EXPECT_FALSE(reading.hdLevel.has_value());
        EXPECT_FALSE(reading.recording);
        EXPECT_EQ(reading.autoRecordAudio, 0);
        EXPECT_FALSE(reading.frontCamera);
        EXPECT_EQ(reading.networkType, "");
        EXPECT_FALSE(reading.online.has_value()) << "online counts only as text";
        EXPECT_EQ(reading.lastOnlineAgo, -1) << "last-seen seconds count only as text";
        EXPECT_FALSE(reading.rtmpBase.has_value());
        EXPECT_FALSE(reading.hlsBase.has_value());
    }
}

TEST(MonitorCameraRecordTest, OnlineAndLastSeen) {
    struct Case {
        json online;
        json ago;
        std::optional<std::string> expectedOnline;
        int64_t expectedAgo;
    };
    // Empty text reads as missing (nullopt, -1); other text is kept verbatim as the online value,
    // "yes" included. The seconds take the leading number past a space, so " 75s" gives 75, and
    // text with no number, "soon", gives 0 rather than -1.
    const Case cases[] = {
        {"0", "600", "0", 600},
        {"1", "0", "1", 0},
        {"", "", std::nullopt, -1},
        {"yes", " 75s", "yes", 75},
        {"0", "soon", "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.online.dump() + " " + c.ago.dump());
        const auto reading = MonitorCameraRecord::read({{"online", c.online}, {"last_online_ago", c.ago}});
        EXPECT_EQ(reading.online, c.expectedOnline);
        EXPECT_EQ(reading.lastOnlineAgo, c.expectedAgo);
    }
}

TEST(MonitorCameraRecordTest, QualityLevelIsClampedToTheThreeLevels) {
    // 5 clamps to 2 and -3 to 0; the text "9" clamps like a number, and 1.9 truncates to 1.
    const std::pair<json, int> cases[] = {{5, 2}, {-3, 0}, {"1", 1}, {"9", 2}, {1.9, 1}};
    for (const auto& [level, expected] : cases) {
        SCOPED_TRACE(level.dump());
        EXPECT_EQ(MonitorCameraRecord::read({{"hd_level", level}}).hdLevel, expected);
    }
}

TEST(MonitorCameraRecordTest, BrightnessIsTruncatedAndBoundsAreKeptOnlyWhenPresent) {
    EXPECT_EQ(MonitorCameraRecord::read({{"bright_level", "0.99"}}).brightLevel, 0);
    EXPECT_EQ(MonitorCameraRecord::read({{"bright_level", -2.5}}).brightLevel, -2);
    // 1e12 is beyond int32 and saturates at its maximum rather than wrapping.
    EXPECT_EQ(MonitorCameraRecord::read({{"bright_level", 1e12}}).brightLevel, std::numeric_limits<int32_t>::max());

    const auto reading =
        MonitorCameraRecord::read({{"rtmp_base", "rtmp://media.zorvik.localhost/live"}, {"hls_base", 7}});
    EXPECT_EQ(reading.rtmpBase, "rtmp://media.zorvik.localhost/live");
    // A base that is present but not text reads as an empty string, while an absent one stays
    // nullopt, as in the missing-fields test.
    EXPECT_EQ(reading.hlsBase, "") << "a base that is not text clears the stored one";
}

TEST(MonitorCameraRecordTest, NetworkTypeIsTakenOnlyAsText) {
    EXPECT_EQ(MonitorCameraRecord::read({{"network_type", "LTE"}}).networkType, "LTE");
    EXPECT_EQ(MonitorCameraRecord::read({{"network_type", nullptr}}).networkType, "");
}

}  // namespace
