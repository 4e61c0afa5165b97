// A camera's device as the capture films it, through GStreamer sources standing in for webcams:
// an HD mode offered only as MJPEG is decoded at its own size, and a device that also offers
// 16384 x 16384 is filmed at the preset's size with the memory of a 1080p camera; a source whose
// pictures come out of a demuxer, so that it tells its formats only once data flows, is filmed too;
// one that never gives a usable format is tried again less and less often.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/media/devices/DeviceVideoSource.h"
#include "platform/media/PixelBuffer.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::ChosenMode;

constexpr double kWatchSeconds = 5;
constexpr int kNewPicturesEachSecond = 5;

media::CaptureDeviceInfo standIn(const std::string& pipeline) {
    media::CaptureDeviceInfo camera;
    camera.uniqueId = "pipeline";
    camera.sourcePipeline = pipeline;
    return camera;
}

// The process's peak resident memory so far, in MiB.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

class DeviceVideoSourceTest : public RealClockTest {
protected:
    // Films the source at width x height for a few seconds; true when new, different pictures
    // came in every second.
    testing::AssertionResult filmsMovingPictures(media::DeviceVideoSource& source, int width, int height) {
        auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
        std::vector<int> newPictures(int(kWatchSeconds), 0);
        std::string last;
        const double start = base::Clock::now();
        for (double now = start; now - start < kWatchSeconds; now = base::Clock::now()) {
            const auto taken = source.takePicture(*picture, {});
            if (taken.outcome == media::TakenPicture::Outcome::failed) return testing::AssertionFailure() << taken.failure;
            if (taken.outcome == media::TakenPicture::Outcome::drawn) {
                std::string pixels(reinterpret_cast<const char*>(picture->baseAddress()), picture->bytesPerRow() * height);
                if (pixels != last) ++newPictures[int(now - start)];
                last = std::move(pixels);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (size_t second = 0; second < newPictures.size(); ++second) {
            if (newPictures[second] < kNewPicturesEachSecond) {
                return testing::AssertionFailure() << newPictures[second] << " new pictures in second " << second;
            }
        }
        return testing::AssertionSuccess();
    }
};

// A source that never gives a usable format was started again every half second, a console line
// each time: now the waits double from half a second up to 30 s, the reason is said once and the
// wait each time it grows.
class FailingDeviceVideoSourceTest : public ManualClockTest {};

TEST_F(FailingDeviceVideoSourceTest, ASourceThatKeepsFailingIsTriedAgainLessAndLessOften) {
    const std::string pipeline = "videotestsrc is-live=true ! video/x-bayer,format=bggr,width=640,height=480";
    media::DeviceVideoSource source(standIn(pipeline));
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 640, 480);
    std::vector<double> tries;
    base::Log::startCapture();
    const double start = base::Clock::now();
    for (int quarter = 0; quarter <= 4 * 100; ++quarter) {
        if (source.takePicture(*picture, {}).outcome == media::TakenPicture::Outcome::failed) {
            tries.push_back(base::Clock::now() - start);
        }
        loop().advance(0.25);
    }
    const auto lines = base::Log::stopCapture();
    EXPECT_EQ(tries, (std::vector<double>{0, 0.5, 1.5, 3.5, 7.5, 15.5, 31.5, 61.5, 91.5}));
    const std::string camera = "The camera source \"" + pipeline + "\"";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         camera + " gives no picture format that can be converted to 640 x 480",
                         camera + " keeps failing: it is tried again in 1 s",
                         camera + " keeps failing: it is tried again in 2 s",
                         camera + " keeps failing: it is tried again in 4 s",
                         camera + " keeps failing: it is tried again in 8 s",
                         camera + " keeps failing: it is tried again in 16 s",
                         camera + " keeps failing: it is tried again in 30 s",
                     }));
}

TEST_F(DeviceVideoSourceTest, AnHdModeOfferedOnlyAsMjpegIsDecodedAtItsOwnSize) {
    media::DeviceVideoSource source(standIn(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=30/1 ! jpegenc ! image/jpeg,width=1280,height=720"));
    EXPECT_TRUE(filmsMovingPictures(source, 1280, 720));
    ASSERT_TRUE(source.mode());
    EXPECT_EQ(*source.mode(), (ChosenMode{"jpeg", 1280, 720}));
}

TEST_F(DeviceVideoSourceTest, ADeviceOffering16384SquareIsFilmedAt1080pWithTheMemoryOfA1080pCamera) {
    const double before = peakMiB();
    {
        media::DeviceVideoSource hd(standIn("videotestsrc is-live=true pattern=ball ! video/x-raw,width=1920,height=1080,framerate=30/1"));
        EXPECT_TRUE(filmsMovingPictures(hd, 1920, 1080));
    }
    const double afterHd = peakMiB();
    media::DeviceVideoSource huge(standIn("videotestsrc is-live=true pattern=ball ! capsfilter caps=\"video/x-raw,width=16384,"
                                          "height=16384,framerate=30/1;video/x-raw,width=1920,height=1080,framerate=30/1\""));
    EXPECT_TRUE(filmsMovingPictures(huge, 1920, 1080));
    ASSERT_TRUE(huge.mode());
    EXPECT_LE(huge.mode()->width, 1920);
    EXPECT_LE(huge.mode()->height, 1080);
    EXPECT_LE(peakMiB(), afterHd + 100) << "peak " << before << " MiB at the start, " << afterHd << " MiB after the 1080p camera";
}

TEST_F(DeviceVideoSourceTest, ASourceThatTellsItsFormatsOnlyOnceItsDataFlowsIsFilmed) {
    // A moving picture in MJPEG with a sound track beside it, as a clip standing in for a room.
    const auto clip = std::filesystem::path(testing::TempDir()) / ("demuxed-" + std::to_string(getpid()) + ".mkv");
    const std::string make = "ffmpeg -y -loglevel error -f lavfi -i testsrc2=s=320x240:r=30:d=10 -f lavfi -i sine=d=10 "
                             "-c:v mjpeg -c:a pcm_s16le '" + clip.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string file = "filesrc location=" + clip.string();
    struct Case {
        const char* what;
        std::string pipeline;
    } cases[] = {
        {"a demuxer's picture track decoded", file + " ! matroskademux name=d d.audio_0 ! queue ! fakesink d.video_0 ! queue ! "
                                              "jpegdec ! clocksync"},
        {"a decoder that tells nothing before it plays", file + " ! decodebin ! clocksync"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        media::DeviceVideoSource source(standIn(c.pipeline));
        EXPECT_TRUE(filmsMovingPictures(source, 640, 480));
    }
    std::filesystem::remove(clip);
}

}  // namespace
