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
    using Position = CaptureDevicePosition;
    struct Camera {
        std::string device;
        Position position;
        std::set<std::string> presets;
    };
    struct Case {
        const char* what;
        std::vector<VideoDeviceDescription> devices;
        std::vector<Camera> cameras;
    } cases[] = {
        {"none", {}, {}},
        {"one webcam is the back camera and the front one too",
         {{"Webcam", "", {k480, k720}}},
         {{"Webcam", Position::back, kUpTo720}, {"Webcam", Position::front, kUpTo720}}},
        {"the second is the front one",
         {{"USB", "", {k720}}, {"Laptop", "", {k480}}},
         {{"USB", Position::back, kUpTo720}, {"Laptop", Position::front, {"Preset640x480"}}}},
        {"reported positions are kept, the rest take what is left",
         {{"Plain", "", {k720}}, {"Rear", "back", {kScalable}}},
         {{"Plain", Position::front, kUpTo720}, {"Rear", Position::back, kEvery}}},
        {"a lone front camera is the back one too",
         {{"Selfie", "front", {k720}}},
         {{"Selfie", Position::front, kUpTo720}, {"Selfie", Position::back, kUpTo720}}},
        {"a third is left unused",
         {{"A", "front", {k720}}, {"B", "", {k720}}, {"C", "", {k720}}},
         {{"A", Position::front, kUpTo720}, {"B", Position::back, kUpTo720}, {"C", Position::unspecified, kUpTo720}}},
        {"a small camera is scaled up to the smallest preset",
         {{"Tiny", "", {kQvga}}},
         {{"Tiny", Position::back, {"Preset640x480"}}, {"Tiny", Position::front, {"Preset640x480"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cameras = media::MachineCameras::camerasFrom(c.devices);
        ASSERT_EQ(cameras.size(), c.cameras.size());
        std::set<std::string> identities;
        for (size_t i = 0; i < cameras.size(); ++i) {
            EXPECT_EQ(cameras[i].deviceName, c.cameras[i].device) << i;
            EXPECT_FALSE(cameras[i].isSynthetic());
            EXPECT_EQ(cameras[i].position, c.cameras[i].position) << i;
            EXPECT_EQ(cameras[i].supportedPresets, c.cameras[i].presets) << i;
            identities.insert(cameras[i].uniqueId);
        }
        EXPECT_EQ(identities.size(), cameras.size()) << "every camera has an identity of its own";
    }
}

TEST(MachineCamerasTest, TwoCamerasOfOneNameKeepTheirOwnIdentities) {
    const auto cameras = media::MachineCameras::camerasFrom({{"Webcam", "", {k720}}, {"Webcam", "", {k720}}});
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_NE(cameras[0].uniqueId, cameras[1].uniqueId);
}

}  // namespace
