// The monitor's stored keys and segue names against their literal texts: other screens and later
// launches meet the monitor and its settings screens only through these spellings.
#include <gtest/gtest.h>

#include <string>

#include "monitor/MonitorKeys.h"
#include "monitor/MotionSettings.h"
#include "monitor/SendSound.h"

namespace {

TEST(MonitorKeyNamesTest, KeysAndSeguesHaveTheirTexts) {
    const std::pair<std::string, const char*> names[] = {
        {MonitorKey::kQualityLevel, "qzQualityLevel"},
        {MonitorSegue::kMotionSettings, "motionSettings"},
        {MonitorSegue::kAudioMotionSettings, "audioMotionSettings"},
        {MonitorSegue::kBrightnessSettings, "brightnessSettings"},
        {MonitorSegue::kSendSound, "sendSound"},
        {MotionSettings::kSelectedSegmentVideoKey, "selectedSegmentVideo"},
        {MotionSettings::kSelectedSegmentAudioKey, "selectedSegmentAudio"},
        {SendSound::kPlayedMusicKey, "playedMusic"},
    };
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

}  // namespace
