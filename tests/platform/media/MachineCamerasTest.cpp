// The machine's cameras from what the device monitor lists (names, identities, caps): the places
// they take, the presets they accept, and the mode each preset asks a device for.
#include <gtest/gtest.h>

#include "platform/media/MachineCameras.h"

namespace {

using media::CaptureDevicePosition;
using media::ChosenMode;
using media::VideoDeviceDescription;
namespace VideoModes = media::VideoModes;

// Modes are written as caps strings: a media type, then format and size fields. Several modes are
// joined with ';'. The H.264 one stands for an encoded mode that the capture cannot read.
const char* const kRawSd = "video/x-raw,format=YUY2,width=640,height=480";
const char* const kRawHd = "video/x-raw,format=YUY2,width=1280,height=720";
const char* const kJpegHd = "image/jpeg,width=1280,height=720";
const char* const kH264 = "video/x-h264,width=1920,height=1080";

// The caps go through VideoModes::readable, so camerasFrom sees only the modes the capture can
// use. An empty location means the device reported no position.
VideoDeviceDescription device(std::string name, std::string path, std::string location, const std::string& caps) {
    return {std::move(name), std::move(path), std::move(location), VideoModes::readable(caps)};
}

// These are the expected preset sets: VGA alone for devices that read at most 640x480 (or less,
// scaled up), up to 720p for 1280x720, and all four when a size range reaches 1920x1080.
const std::set<std::string> kVga{"Preset640x480"};
const std::set<std::string> kUpTo720{"Preset640x480", "PresetiFrame960x540", "Preset1280x720"};
const std::set<std::string> kEvery{"Preset640x480", "PresetiFrame960x540", "Preset1280x720", "Preset1920x1080"};

TEST(MachineCamerasTest, DeviceListsGiveCamerasInTheirPlacesWithTheirPresets) {
    using Position = CaptureDevicePosition;
    struct Camera {
        std::string name;
        std::string identity;
        Position position;
        std::set<std::string> presets;
    };
    // Raw SD plus HD only as MJPEG still yields every preset up to 720p, so decoded MJPEG counts
    // as readable.
    const std::string sdAndJpegHd = std::string(kRawSd) + ";" + kJpegHd;
    // Expected cameras are listed in output order. A lone device serves as back and then front. A
    // second device of the same name gets "#2". A reported position is kept and the others fill
    // the free places in input order. A device past the two places stays unspecified.
    struct Case {
        const char* what;
        std::vector<VideoDeviceDescription> devices;
        std::vector<Camera> cameras;
    } cases[] = {
        {"none", {}, {}},
        {"a lone webcam is the back camera and the front one too, its HD mode only as MJPEG",
         {device("Webcam", "/dev/video0", "", sdAndJpegHd)},
         {{"Webcam", "/dev/video0", Position::back, kUpTo720}, {"Webcam", "/dev/video0", Position::front, kUpTo720}}},
        {"two webcams of one name stay two, the second named apart",
         {device("Webcam", "/dev/video0", "", kRawHd), device("Webcam", "/dev/video2", "", kRawSd)},
         {{"Webcam", "/dev/video0", Position::back, kUpTo720}, {"Webcam #2", "/dev/video2", Position::front, kVga}}},
        {"raw modes only",
         {device("Laptop", "/dev/video0", "", std::string(kRawSd) + ";" + kRawHd)},
         {{"Laptop", "/dev/video0", Position::back, kUpTo720}, {"Laptop", "/dev/video0", Position::front, kUpTo720}}},
        {"a mode the capture cannot read offers nothing; a device with no other is left out",
         {device("Encoder", "/dev/video4", "", kH264), device("USB", "/dev/video0", "", std::string(kH264) + ";" + kRawSd)},
         {{"USB", "/dev/video0", Position::back, kVga}, {"USB", "/dev/video0", Position::front, kVga}}},
        {"reported positions are kept, the rest take what is left",
         {device("Plain", "/dev/video0", "", kRawHd),
          device("Rear", "/dev/video1", "back", "video/x-raw,format=NV12,width=[1,16384],height=[1,16384]")},
         {{"Plain", "/dev/video0", Position::front, kUpTo720}, {"Rear", "/dev/video1", Position::back, kEvery}}},
        {"a third is left unused",
         {device("A", "a", "front", kRawHd), device("B", "b", "", kRawHd), device("C", "c", "", kRawHd)},
         {{"A", "a", Position::front, kUpTo720}, {"B", "b", Position::back, kUpTo720}, {"C", "c", Position::unspecified, kUpTo720}}},
        {"a small camera is scaled up to the smallest preset",
         {device("Tiny", "t", "", "video/x-raw,format=I420,width=320,height=240")},
         {{"Tiny", "t", Position::back, kVga}, {"Tiny", "t", Position::front, kVga}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cameras = media::MachineCameras::camerasFrom(c.devices);
        ASSERT_EQ(cameras.size(), c.cameras.size());
        // Distinct uniqueIds are required even when one device appears twice, as back and front,
        // under the same identity.
        std::set<std::string> uniqueIds;
        for (size_t i = 0; i < cameras.size(); ++i) {
            EXPECT_EQ(cameras[i].deviceName, c.cameras[i].name) << i;
            EXPECT_EQ(cameras[i].deviceIdentity, c.cameras[i].identity) << i;
            EXPECT_FALSE(cameras[i].isSynthetic());
            EXPECT_EQ(cameras[i].position, c.cameras[i].position) << i;
            EXPECT_EQ(cameras[i].supportedPresets, c.cameras[i].presets) << i;
            uniqueIds.insert(cameras[i].uniqueId);
        }
        EXPECT_EQ(uniqueIds.size(), cameras.size()) << "every camera has an identity of its own";
    }
}

// VideoModes::choose picks the mode to request for a preset size. It prefers raw over MJPEG at
// equal size, takes the preset's own size from a range, and picks the smallest fixed size at or
// above the request, else the largest below. Sizes beyond 1080p are never asked for, and it gives
// nullopt when nothing is readable or convertible.
TEST(MachineCamerasTest, APresetAsksTheDeviceForItsSizeRawFirstNeverBeyond1080p) {
    struct Case {
        const char* what;
        std::string caps;
        int width, height;
        std::optional<ChosenMode> chosen;
    } cases[] = {
        {"raw where offered", std::string(kJpegHd) + ";" + kRawHd, 1280, 720, ChosenMode{"YUY2", 1280, 720}},
        {"HD offered only as MJPEG is decoded", std::string(kRawSd) + ";" + kJpegHd, 1280, 720, ChosenMode{"jpeg", 1280, 720}},
        {"a range gives the preset's size", "video/x-raw,format={NV12,YUY2},width=[1,16384],height=[1,16384]", 1920, 1080,
         ChosenMode{"NV12", 1920, 1080}},
        {"a huge fixed size is never asked for", "video/x-raw,format=YUY2,width=16384,height=16384;" + std::string(kRawSd), 1920,
         1080, ChosenMode{"YUY2", 640, 480}},
        {"the smallest size above", "video/x-raw,format=YUY2,width=1920,height=1080;" + std::string(kRawSd), 1280, 720,
         ChosenMode{"YUY2", 1920, 1080}},
        {"else the largest below", "video/x-raw,format=I420,width=320,height=240;" + std::string(kRawSd), 1280, 720,
         ChosenMode{"YUY2", 640, 480}},
        {"nothing readable", kH264, 640, 480, std::nullopt},
        {"a raw layout it does not convert", "video/x-raw,format=v210,width=640,height=480", 640, 480, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chosen = VideoModes::choose(VideoModes::readable(c.caps), c.width, c.height);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            // On a mismatch, the chosen mode is printed back as a caps string.
            EXPECT_EQ(*chosen, *c.chosen) << chosen->caps();
        }
    }
}

}  // namespace
