// The motion detector on pictures made here: the colour tolerance, pixel reads on padded rows,
// what is compared and what is not, and the analyser's rhythm and edges.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <libyuv.h>

#include "camera/detect/CVImageBufferWrapper.h"
#include "camera/detect/ComparableColor.h"
#include "camera/detect/MotionDetectingVideoOutputAnalizer.h"
#include "camera/detect/VideoMotionDetector.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

namespace {

// The blue, green and red bytes, in the order a BGRA pixel stores them.
struct Bgr {
    uint8_t blue, green, red;
};

// Writes the colour into every pixel and leaves the fourth byte as created. Each row is found
// through bytesPerRow, because rows may be padded past width times 4.
std::shared_ptr<media::PixelBuffer> picture(int width, int height, Bgr color = {100, 100, 100}) {
    auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) row[4 * x] = color.blue, row[4 * x + 1] = color.green, row[4 * x + 2] = color.red;
    }
    return buffer;
}

// Has no bounds check, so callers must keep the rectangle inside the picture.
void paint(media::PixelBuffer& buffer, int left, int top, int width, int height, Bgr color) {
    for (int y = top; y < top + height; ++y) {
        uint8_t* row = buffer.baseAddress() + size_t(y) * buffer.bytesPerRow();
        for (int x = left; x < left + width; ++x) row[4 * x] = color.blue, row[4 * x + 1] = color.green, row[4 * x + 2] = color.red;
    }
}

// Runs the detector over pictures in order and gives its answer after each.
std::vector<bool> detect(const std::vector<std::shared_ptr<media::PixelBuffer>>& pictures) {
    // A new detector for each call, so the first answer is always false because there is nothing
    // to compare with yet.
    VideoMotionDetector detector;
    std::vector<bool> answers;
    for (const auto& buffer : pictures) {
        CVImageBufferWrapper image(buffer);
        detector.processImage(&image);
        answers.push_back(detector.motionDetected());
    }
    return answers;
}

// Two colours are the same when the sum of their channel differences is at most 305 at precision
// 0.4 (1 minus the default 0.6). Against grey 100, the colour 200,200,205 differs by 100+100+105 =
// 305 and counts as the same, while 206 gives 306 and does not. The colour 0,0,205 also sums to
// 305. Precisions outside 0 to 1 throw.
TEST(ComparableColorTest, ChannelDifferencesUpTo305AreTheSameColourAtTheDefaultPrecision) {
    const ComparableColor base(100, 100, 100);
    struct Case {
        ComparableColor other;
        bool equal;
    } cases[] = {
        {{100, 100, 100}, true}, {{200, 200, 205}, true}, {{200, 200, 206}, false},
        {{0, 0, 0}, true},       {{0, 0, 205}, true},     {{0, 0, 206}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.other.red()) << "," << int(c.other.green()) << "," << int(c.other.blue()));
        EXPECT_EQ(base.equalsToColor(c.other, 1 - 0.6), c.equal);
    }
    EXPECT_THROW(base.equalsToColor(base, -0.1), std::invalid_argument);
    EXPECT_THROW(base.equalsToColor(base, 1.1), std::invalid_argument);
}

TEST(CVImageBufferWrapperTest, ReadsPixelsByTheRowStrideAndOnlyInsideThePicture) {
    // A 100-pixel row needs 400 bytes, but the buffer pads each row to 448.
    auto buffer = picture(100, 40);
    ASSERT_EQ(buffer->bytesPerRow(), 448u) << "rows padded past 400 bytes";
    paint(*buffer, 52, 33, 1, 1, {1, 2, 3});
    CVImageBufferWrapper image(buffer);
    EXPECT_TRUE(buffer->isLocked());
    // ComparableColor takes red, green, blue, so the pixel painted as blue 1, green 2, red 3 reads
    // back as 3,2,1.
    EXPECT_EQ(image.getColorOfPixelAtX(52, 33), ComparableColor(3, 2, 1));
    EXPECT_EQ(image.getColorOfPixelAtX(53, 33), ComparableColor(100, 100, 100));
    EXPECT_EQ(image.getColorOfPixelAtX(99, 39), ComparableColor(100, 100, 100));
    // A coordinate at or past the width or height, or below zero, throws.
    EXPECT_THROW(image.getColorOfPixelAtX(100, 0), std::out_of_range);
    EXPECT_THROW(image.getColorOfPixelAtX(0, 40), std::out_of_range);
    EXPECT_THROW(image.getColorOfPixelAtX(-1, 0), std::out_of_range);
    // The wrapper locks the buffer while it exists; unlock releases it.
    image.unlock();
    EXPECT_FALSE(buffer->isLocked());
}

// The camera's NV12 picture: a pixel's luma with its block's chroma, close to the BGRA picture it
// was converted from, and a sector that changed is motion there too.
TEST(CVImageBufferWrapperTest, ReadsAnNv12PicturesPixelsFromItsPlanes) {
    auto toNv12 = [](const media::PixelBuffer& bgra) {
        auto planar = media::PixelBuffer::create(media::PixelFormat::NV12, bgra.width(), bgra.height());
        // libyuv's ARGB is B,G,R,A in memory, so the BGRA picture converts directly. The luma and
        // the interleaved chroma go to planes 0 and 1.
        libyuv::ARGBToNV12(bgra.baseAddressOfPlane(0), int(bgra.bytesPerRow()), planar->baseAddressOfPlane(0),
                           int(planar->bytesPerRowOfPlane(0)), planar->baseAddressOfPlane(1),
                           int(planar->bytesPerRowOfPlane(1)), bgra.width(), bgra.height());
        return planar;
    };
    auto buffer = picture(100, 40);
    // The 2x2 block starts at even coordinates, so one chroma sample covers only painted pixels. A
    // tolerance of 3 allows for conversion rounding.
    paint(*buffer, 52, 32, 2, 2, {20, 150, 220});
    CVImageBufferWrapper image(toNv12(*buffer));
    const ComparableColor painted = image.getColorOfPixelAtX(53, 33);
    EXPECT_NEAR(painted.red(), 220, 3);
    EXPECT_NEAR(painted.green(), 150, 3);
    EXPECT_NEAR(painted.blue(), 20, 3);
    const ComparableColor grey = image.getColorOfPixelAtX(99, 39);
    EXPECT_NEAR(grey.red(), 100, 3);
    EXPECT_NEAR(grey.blue(), 100, 3);
    EXPECT_THROW(image.getColorOfPixelAtX(100, 0), std::out_of_range);

    // Two equal NV12 pictures, then one with a bright 16x16 sector: only the third answer is
    // motion.
    auto moved = picture(64, 48);
    paint(*moved, 32, 16, 16, 16, {250, 250, 250});
    EXPECT_EQ(detect({toNv12(*picture(64, 48)), toNv12(*picture(64, 48)), toNv12(*moved)}),
              (std::vector<bool>{false, false, true}));
}

// The 16x16 sector at 32,16 is changed, and the same threshold applies as in the colour test: a
// sum of 305 is no motion and 306 is motion.
TEST(VideoMotionDetectorTest, ASectorThatMovedByMoreThan305IsMotion) {
    struct Case {
        const char* name;
        Bgr changed;
        bool motion;
    } cases[] = {
        {"unchanged", {100, 100, 100}, false},
        {"305 in all", {200, 200, 205}, false},
        {"306 in all", {200, 200, 206}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto second = picture(64, 48);
        paint(*second, 32, 16, 16, 16, c.changed);
        EXPECT_EQ(detect({picture(64, 48), second}), (std::vector<bool>{false, c.motion}));
    }
}

// Sectors are 16 pixels wide. The third sector row spans y 32 to 47. Restoring every fourth pixel
// from the sector's corner removes all motion, so the compared samples lie on that grid. A width
// of 1300 has 81 whole sector columns (1300 / 16 = 81.25) ending at x 1295, so the four columns
// after them are never read.
TEST(VideoMotionDetectorTest, OnlySampledPixelsOfWholeSectorsAreCompared) {
    struct Case {
        const char* name;
        int width;
        int left;
        int right;  // past the last changed column
        bool keepSamples;
        bool motion;
    } cases[] = {
        {"a whole sector below padded rows", 100, 48, 64, false, true},
        {"the same sector but its 16 samples", 100, 48, 64, true, false},
        {"the last of 81 sector columns", 1300, 1280, 1296, false, true},
        {"the 4 columns past the last sector", 1300, 1296, 1300, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = picture(c.width, 48, {0, 0, 0});
        auto changed = picture(c.width, 48, {0, 0, 0});
        // The changed rectangle covers y 32 to 47 and x from left up to right.
        paint(*changed, c.left, 32, c.right - c.left, 16, {255, 255, 255});
        if (c.keepSamples) {
            for (int y = 32; y < 48; y += 4) {
                for (int x = c.left; x < c.right; x += 4) paint(*changed, x, y, 1, 1, {0, 0, 0});
            }
        }
        EXPECT_EQ(detect({base, changed}), (std::vector<bool>{false, c.motion}));
    }
}

TEST(VideoMotionDetectorTest, PicturesOfAnotherSectorGridAreNeverCompared) {
    // A 640x480 picture has 40x30 sectors and a 480x640 picture 30x40: the same count, 1200, on
    // another grid. The detector therefore treats the portrait as a new reference instead of
    // comparing it.
    auto landscape = picture(640, 480);
    auto portrait = picture(480, 640, {10, 200, 30});  // as many sectors, another grid
    auto portraitChanged = picture(480, 640, {10, 200, 30});
    paint(*portraitChanged, 0, 0, 16, 16, {250, 250, 250});
    EXPECT_EQ(detect({landscape, portrait, portraitChanged}), (std::vector<bool>{false, false, true}));
    // A 960x544 picture has 60x34 = 2040 sectors, so it too is not compared with the 640x480 one.
    EXPECT_EQ(detect({picture(640, 480), picture(960, 544, {0, 0, 0})}), (std::vector<bool>{false, false}));
}

TEST(VideoMotionDetectorTest, RefusesWhatItCannotAnalyse) {
    VideoMotionDetector detector;
    // A null image and a picture narrower than one 16-pixel sector are refused. A precision above
    // 1 throws and leaves the precision at 0.6.
    EXPECT_THROW(detector.processImage(nullptr), std::invalid_argument);
    CVImageBufferWrapper narrow(picture(15, 64));
    EXPECT_THROW(detector.processImage(&narrow), std::invalid_argument);
    EXPECT_THROW(detector.setMotionDetectingPrecision(1.5), std::invalid_argument);
    EXPECT_DOUBLE_EQ(detector.motionDetectingPrecision(), 0.6);
    detector.setMotionDetectingPrecision(1.0);
    auto first = picture(32, 32);
    auto second = picture(32, 32, {101, 100, 100});
    // detect builds its own detector, so the precision set above does not apply: a difference of 1
    // stays no motion.
    EXPECT_EQ(detect({first, second}), (std::vector<bool>{false, false})) << "default precision";
    CVImageBufferWrapper a(first), b(second);
    detector.processImage(&a);
    // The detector set to precision 1 counts that same single-unit difference as motion.
    detector.processImage(&b);
    EXPECT_TRUE(detector.motionDetected()) << "precision 1 allows no difference";
}

// Records each start and stop edge with the frame number the test set before delivering that
// frame.
class EdgeRecorder : public VideoMotionDetectorDelegate {
public:
    void videoMotionStartOccuring() override { edges.push_back("start " + std::to_string(frame)); }
    void videoMotionStopOccuring() override { edges.push_back("stop " + std::to_string(frame)); }
    std::vector<std::string> edges;
    int frame = 0;
};

// Frames 1 to 105 at 30 a second: only frames 21, 42, 63, 84 and 105 are analysed, and the
// delegate hears only changes between motion and no motion.
TEST(MotionDetectingVideoOutputAnalizerTest, OneFrameIn21IsAnalysedAndOnlyEdgesAreTold) {
    MotionDetectingVideoOutputAnalizer analyser;
    auto edges = std::make_shared<EdgeRecorder>();
    analyser.setMotionDetectingDelegate(edges);
    auto still = picture(64, 64);
    auto other = picture(64, 64, {0, 0, 250});
    // Frames 22-41 differ from frame 21 but are not analysed; 42 is, and so are 63, 84, 105.
    auto pictureOf = [&](int frame) {
        if (frame <= 21) return still;
        if (frame <= 63) return frame % 2 ? still : other;  // 42 and 63 alternate
        if (frame <= 84) return still;
        return still;
    };
    for (int frame = 1; frame <= 105; ++frame) {
        edges->frame = frame;
        analyser.didOutputSampleBuffer(
            media::SampleBuffer::withPixelBuffer(pictureOf(frame), media::Time::make(frame, 30), media::Time::make(1, 30)));
    }
    // 21 reference, 42 other (start), 63 still (differs from 42: motion goes on), 84 still (stop).
    EXPECT_EQ(edges->edges, (std::vector<std::string>{"start 42", "stop 84"}));
    // After the stop at 84, still frame 105 matches 84, so no motion is occurring at the end.
    EXPECT_FALSE(analyser.motionOccuring());
}

}  // namespace
