// The machine's cameras from the device monitor's descriptions: the positions they report or take
// in order, and the presets whose size each can give or scale down to.
#include <gtest/gtest.h>

#include "platform/media/MachineCameras.h"

namespace {

using media::CaptureDevicePosition;
using media::VideoDeviceDescription;
using media::VideoSizeRange;

const VideoSizeRange k720{1280, 1280, 720, 720};
const VideoSizeRange k480{640, 640, 480, 480};
const VideoSizeRange kQvga{320, 320, 240, 240};
const VideoSizeRange kScalable{1, 4096, 1, 4096};

const std::set<std::string> kUpTo720{"Preset640x480", "PresetiFrame960x540", "Preset1280x720"};
const std::set<std::string> kEvery{"Preset640x480", "PresetiFrame960x540", "Preset1280x720", "Preset1920x1080"};

TEST(MachineCamerasTest, DescriptionsGiveCamerasWithPositionsAndPresets) {
    struct Case {
        const char* what;
        std::vector<VideoDeviceDescription> devices;
        std::vector<std::pair<CaptureDevicePosition, std::set<std::string>>> cameras;
    } cases[] = {
        {"none", {}, {}},
        {"one webcam is the back camera", {{"Webcam", "", {k480, k720}}}, {{CaptureDevicePosition::back, kUpTo720}}},
        {"the second is the front one",
         {{"USB", "", {k720}}, {"Laptop", "", {k480}}},
         {{CaptureDevicePosition::back, kUpTo720}, {CaptureDevicePosition::front, {"Preset640x480"}}}},
        {"reported positions are kept, the rest take what is left",
         {{"Plain", "", {k720}}, {"Rear", "back", {kScalable}}},
         {{CaptureDevicePosition::front, kUpTo720}, {CaptureDevicePosition::back, kEvery}}},
        {"a third is left unused",
         {{"A", "front", {k720}}, {"B", "", {k720}}, {"C", "", {k720}}},
         {{CaptureDevicePosition::front, kUpTo720},
          {CaptureDevicePosition::back, kUpTo720},
          {CaptureDevicePosition::unspecified, kUpTo720}}},
        {"a small camera is scaled up to the smallest preset",
         {{"Tiny", "", {kQvga}}},
         {{CaptureDevicePosition::back, {"Preset640x480"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cameras = media::MachineCameras::camerasFrom(c.devices);
        ASSERT_EQ(cameras.size(), c.cameras.size());
        for (size_t i = 0; i < cameras.size(); ++i) {
            EXPECT_EQ(cameras[i].deviceName, c.devices[i].name);
            EXPECT_FALSE(cameras[i].isSynthetic());
            EXPECT_EQ(cameras[i].position, c.cameras[i].first) << i;
            EXPECT_EQ(cameras[i].supportedPresets, c.cameras[i].second) << i;
        }
    }
}

TEST(MachineCamerasTest, TwoCamerasOfOneNameKeepTheirOwnIdentities) {
    const auto cameras = media::MachineCameras::camerasFrom({{"Webcam", "", {k720}}, {"Webcam", "", {k720}}});
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_NE(cameras[0].uniqueId, cameras[1].uniqueId);
}

}  // namespace
