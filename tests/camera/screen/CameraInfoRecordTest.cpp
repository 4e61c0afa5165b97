// The camera's reading of its state record: each field from a number or numeric text alike,
// null and missing told apart only where the record says so, and the auto-recording table.
#include <gtest/gtest.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "camera/CameraInfoRecord.h"

using nlohmann::json;

namespace {

// Each case puts the same value into four different fields, so one read checks that they all share
// the conversion: 1 and "1" give 1, " 3x" gives 3 (the leading space is skipped and the trailing
// text ignored), 2.9 truncates to 2, and null, non-numeric text, an array and an object all give
// 0.
TEST(CameraInfoRecordTest, FieldsReadFromNumbersAndNumericTextAndZeroOtherwise) {
    struct Case {
        json value;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {1, 1}, {"1", 1}, {" 3x", 3}, {2.9, 2}, {nullptr, 0}, {"on", 0}, {json::array({1}), 0}, {json::object(), 0},
    };
    // The dumped input is traced so that a failing case names the value that broke it.
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        auto record = CameraInfoRecord::read({{"night_mode", value}, {"camera", value}, {"btn_restart", value},
                                              {"autorecord_video_time", value}});
        EXPECT_EQ(record.nightMode, expected);
        EXPECT_EQ(record.camera, expected);
        EXPECT_EQ(record.btnRestart, expected);
        EXPECT_EQ(record.autorecordVideoTime, expected);
    }
    // An empty object shows the defaults: numbers at 0, locked false, and hdLevel and rtmpBase
    // holding nothing.
    auto empty = CameraInfoRecord::read(json::object());
    EXPECT_EQ(empty.nightMode, 0);
    EXPECT_EQ(empty.hd, 0);
    EXPECT_FALSE(empty.locked);
    EXPECT_FALSE(empty.hdLevel);
    EXPECT_FALSE(empty.rtmpBase);
    // The brightness keeps its fraction from numeric text, unlike the integer fields, which
    // truncate 2.9 to 2.
    EXPECT_DOUBLE_EQ(CameraInfoRecord::read({{"bright_level", "3.5"}}).brightLevel, 3.5);
    // A top-level value that is not an object reads as all defaults instead of failing.
    EXPECT_EQ(CameraInfoRecord::read(json::array({1, 2})).nightMode, 0) << "a record that is not an object";
}

// Null and 0 both leave the screen unlocked, while the text "1" locks it.
TEST(CameraInfoRecordTest, NullMeansUnlockedAndLeavesTheLevelToTheStoredOne) {
    EXPECT_FALSE(CameraInfoRecord::read({{"locked", nullptr}}).locked);
    EXPECT_FALSE(CameraInfoRecord::read({{"locked", 0}}).locked);
    EXPECT_TRUE(CameraInfoRecord::read({{"locked", "1"}}).locked);

    // Null leaves hdLevel unset, but any number is clamped to 0..2: 5 and "7" become 2, -3 becomes
    // 0, and "1" stays 1.
    EXPECT_EQ(CameraInfoRecord::read({{"hd_level", nullptr}}).hdLevel, std::nullopt);
    EXPECT_EQ(CameraInfoRecord::read({{"hd_level", 5}}).hdLevel, 2);
    EXPECT_EQ(CameraInfoRecord::read({{"hd_level", "7"}}).hdLevel, 2);
    EXPECT_EQ(CameraInfoRecord::read({{"hd_level", -3}}).hdLevel, 0);
    EXPECT_EQ(CameraInfoRecord::read({{"hd_level", "1"}}).hdLevel, 1);
}

// Only a JSON string becomes text; a number or null reads as "".
TEST(CameraInfoRecordTest, RtmpBaseOfAnotherTypeReadsAsEmptyText) {
    EXPECT_EQ(CameraInfoRecord::read({{"rtmp_base", "rtmp://a.zorvik.localhost/live"}}).rtmpBase,
              "rtmp://a.zorvik.localhost/live");
    EXPECT_EQ(CameraInfoRecord::read({{"rtmp_base", 5}}).rtmpBase, "");
    EXPECT_EQ(CameraInfoRecord::read({{"rtmp_base", nullptr}}).rtmpBase, "");
}

// A trigger is on only at exactly 1 (number or "1"); 2 counts as off. With both on, motion wins
// and sound is off. Sound alone reports the audio length of 11, and every other row reports the
// video length of 22, even with both off.
TEST(CameraInfoRecordTest, AutoRecordingTable) {
    struct Case {
        json audio;
        json video;
        bool onMotion;
        bool onSound;
        int64_t seconds;
    };
    // Audio length 11, video length 22.
    const std::vector<Case> cases = {
        {1, 1, true, false, 22},      {1, 0, false, true, 11},       {0, 1, true, false, 22},
        {0, 0, false, false, 22},     {1, 2, false, false, 22},      {2, 1, false, false, 22},
        {"1", nullptr, false, true, 11}, {nullptr, nullptr, false, false, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio.dump() + " " + c.video.dump());
        // The video length is given as text "22" and the audio length as a number, so the table
        // also exercises both readings of the lengths.
        auto recording = CameraInfoRecord::read({{"autorecord_audio", c.audio},
                                                 {"autorecord_video", c.video},
                                                 {"autorecord_audio_time", 11},
                                                 {"autorecord_video_time", "22"}})
                             .autoRecording();
        EXPECT_EQ(recording.onMotion, c.onMotion);
        EXPECT_EQ(recording.onSound, c.onSound);
        EXPECT_EQ(recording.seconds, c.seconds);
    }
    // A default-constructed record, never read, gives both triggers off and a length of 0. This
    // differs from read records, where both off still report the video length.
    auto allOff = CameraInfoRecord{}.autoRecording();
    EXPECT_FALSE(allOff.onMotion || allOff.onSound);
    EXPECT_EQ(allOff.seconds, 0);
}

// Monitors send 10, 30 or 60 s; any longer length from a record used to record until the disk
// was full, with every alert silent meanwhile.
TEST(CameraInfoRecordTest, RecordingLengthIsAtMostTenMinutes) {
    // Anything over 600 comes back as 600, including numeric text past the 32-bit range and
    // INT64_MAX; 10, 30, 60 and 600 pass unchanged.
    const std::vector<std::pair<json, int64_t>> cases = {
        {10, 10}, {30, 30}, {60, 60}, {600, 600}, {601, 600}, {86400, 600}, {"99999999999", 600},
        {INT64_MAX, 600},
    };
    // The same length is tried under each trigger, because either path can supply the seconds.
    for (const auto& [length, applied] : cases) {
        SCOPED_TRACE(length.dump());
        auto motion = CameraInfoRecord::read({{"autorecord_video", 1}, {"autorecord_video_time", length}});
        EXPECT_EQ(motion.autoRecording().seconds, applied);
        auto sound = CameraInfoRecord::read({{"autorecord_audio", 1}, {"autorecord_audio_time", length}});
        EXPECT_EQ(sound.autoRecording().seconds, applied);
    }
}

}  // namespace
