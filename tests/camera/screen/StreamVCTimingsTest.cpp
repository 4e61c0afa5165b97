// The camera screen's timers as a table: each row arms a timer and checks that it has not fired
// 0.1 s before its seconds and has fired at them.

#include <gtest/gtest.h>

#include "core/link/StreamEndpoints.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/Button.h"
#include "tests/camera/screen/StreamVCDeviceFixture.h"

namespace {

class StreamVCTimingsTest : public StreamVCDeviceTest {
public:
    static bool torchOn() {
        for (const auto& device : media::CaptureDevice::builtInWideAngleCameras()) {
            if (device->position() == media::CaptureDevicePosition::back)
                return device->torchMode() == media::CaptureTorchMode::on;
        }
        return false;
    }
};

TEST_F(StreamVCTimingsTest, CameraScreenTimersFireAtTheirSeconds) {
    expectTimersFireAtTheirSeconds({
        {"capture on after a publishing start", 1.0,
         [this] {
             openScreen();
             ASSERT_FALSE(camera()->isRunning);
         },
         [this] { return camera()->isRunning; }},
        {"torch applied again after a publishing start", 1.2,
         [this] {
             openScreen();
             postMqttInfo({{"torch", 1}});
             loop().advance(1.0);
             ASSERT_FALSE(torchOn());
         },
         [] { return torchOn(); }},
        {"restart pulse cleared after a network change", 2,
         [this] {
             network->setStatus(net::NetworkStatus::ReachableViaWiFi);
             openPublishingScreen();
             transport->clear();
             network->setStatus(net::NetworkStatus::NotReachable);
             loop().runUntilIdle();
             loop().advance(3);
             ASSERT_EQ(countRequests("send_restart.php?code=ABCD2345&restart=1"), 1u);
         },
         [this] { return countRequests("send_restart.php?code=ABCD2345&restart=0") == 1; }},
        {"HD switched off after a record switched it on", 300,
         [this] {
             openPublishingScreen();
             postMqttInfo({{"hd", 1}});
             ASSERT_EQ(hdButton()->title(), "SD");
             transport->clear();
         },
         [this] { return countRequests("send_hd.php?code=ABCD2345&enabled=0") == 1; }},
        {"quality button enabled again after a step", 1.0,
         [this] {
             openWhipLiveCamera();
             waitForTheQRIntro();
             ASSERT_TRUE(press(hdButton()));
             ASSERT_FALSE(hdButton()->isEnabled());
         },
         [this] { return hdButton()->isEnabled(); }},
    });
}

// The record's quality level waits while the camera's own change is 3 s old or younger.
// The level shows in the cap of the WHIP video: 1 "HD" 2.5 Mbit/s scaled by 1.5, 0 "FHD" 4 Mbit/s.
TEST_F(StreamVCTimingsTest, TheRecordsQualityLevelCountsOnlyMoreThanThreeSecondsAfterALocalChange) {
    openWhipLiveCamera();
    waitForTheQRIntro();
    ASSERT_TRUE(press(hdButton()));  // 2 -> 1
    loop().advance(3);
    postMqttInfo({{"hd_level", 0}});
    EXPECT_EQ(videoCap(), std::make_pair(2500000, 1.5));
    loop().advance(0.1);
    postMqttInfo({{"hd_level", 0}});
    EXPECT_EQ(videoCap(), std::make_pair(4000000, 1.0));
}

// A wrong publishing address restarts publishing again only more than 60 s after the last time.
TEST_F(StreamVCTimingsTest, AWrongAddressRestartsAgainOnlyMoreThanSixtySecondsLater) {
    openPublishingScreen();
    // The base changed behind the screen's back: the first record restarts at once.
    qz_set_rtmp_base_override("rtmp://first.zorvik.localhost/live");
    postMqttInfo({{"night_mode", 0}});
    ASSERT_EQ(parts.cameras.size(), 2u);
    loop().advance(1.0);  // publishing starts on the new address
    qz_set_rtmp_base_override("rtmp://second.zorvik.localhost/live");
    loop().advance(60 - 1.0);
    postMqttInfo({{"night_mode", 0}});
    EXPECT_EQ(parts.cameras.size(), 2u);
    loop().advance(0.1);
    postMqttInfo({{"night_mode", 0}});
    EXPECT_EQ(parts.cameras.size(), 3u);
}

}  // namespace
