/*
 * Checks WatchCameraState on its own: restoring a stored quality level, the window in which a
 * person's quality press outweighs incoming records, how a record sets the switches and an idle
 * camera clears them, and the spacing of restart kicks.
 */
#include "monitor/WatchCameraState.h"

#include <optional>

#include <gtest/gtest.h>

#include "monitor/MonitorCameraRecord.h"

namespace {

TEST(WatchCameraStateTest, StoredQualityLevelComesBackWithinTheThreeLevels) {
    const struct {
        std::optional<int64_t> stored;
        int32_t level;
    } rows[] = {{std::nullopt, 2}, {-4, 0}, {0, 0}, {1, 1}, {2, 2}, {9, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored ? std::to_string(*row.stored) : "none stored");
        WatchCameraState camera;
        // A press to level 1 comes first, so each row shows the restore replacing it: nothing
        // stored gives 2, and -4 and 9 clamp to 0 and 2.
        camera.qualityPresses().press(1, 0);
        camera.restoreQualityLevel(row.stored);
        EXPECT_EQ(camera.qualityLevel(), row.level);
    }
}

TEST(WatchCameraStateTest, PersonsQualityChangeOutweighsRecordsForThreeSeconds) {
    WatchCameraState camera;
    camera.qualityPresses().press(1, 100);
    // With the press at 100, a record at 103, exactly 3 s later, still loses, while 103.5 wins
    // below; the records are fed out of time order.
    EXPECT_FALSE(camera.acceptRecordQualityLevel(0, 103)) << "a record written before the change";
    EXPECT_EQ(camera.qualityLevel(), 1);
    EXPECT_FALSE(camera.acceptRecordQualityLevel(std::nullopt, 110));
    EXPECT_FALSE(camera.acceptRecordQualityLevel(1, 110)) << "the same level changes nothing";
    EXPECT_TRUE(camera.acceptRecordQualityLevel(0, 103.5));
    EXPECT_EQ(camera.qualityLevel(), 0);
    // Accepting a record leaves the touch time at the press.
    EXPECT_DOUBLE_EQ(camera.qualityTouchedAt(), 100);
}

TEST(WatchCameraStateTest, RecordSetsTheSwitchesAndAnIdleCameraClearsThemButNotDetection) {
    MonitorCameraRecord record;
    record.nightMode = true;
    record.hd = true;
    record.frontCamera = true;
    record.torch = true;
    record.locked = true;
    record.brightLevel = 3;
    record.audioMotion = 1;
    record.videoMotion = 1;
    WatchCameraState camera;
    camera.applyRecord(record);
    EXPECT_TRUE(camera.nightModeOn() && camera.hdOn() && camera.frontCameraInUse() && camera.torchOn() &&
                camera.screenLocked());
    camera.applyIdle();
    EXPECT_FALSE(camera.nightModeOn() || camera.hdOn() || camera.frontCameraInUse() || camera.torchOn() ||
                 camera.screenLocked());
    // Brightness and both detection values survive applyIdle.
    EXPECT_EQ(camera.brightnessLevel(), 3);
    EXPECT_EQ(camera.soundDetection(), 1);
    EXPECT_EQ(camera.motionDetection(), 1);
}

TEST(WatchCameraStateTest, RestartKickRunsAtMostEveryEightSeconds) {
    WatchCameraState camera;
    EXPECT_TRUE(camera.takeRestartKick(10));
    // A kick 7.9 s after the one at 10 is refused, exactly 8 s is taken, and only taken kicks move
    // lastRestartKick.
    EXPECT_FALSE(camera.takeRestartKick(17.9));
    EXPECT_TRUE(camera.takeRestartKick(18));
    EXPECT_DOUBLE_EQ(camera.lastRestartKick(), 18);
}

}  // namespace
