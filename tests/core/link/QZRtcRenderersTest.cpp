#include <gtest/gtest.h>

#include "core/link/QZRtcFrameRelay.h"
#include "core/link/QZRtcPipSink.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/SampleBufferDisplayLayer.h"
#include "tests/support/ManualClockTest.h"

namespace {

class QZRtcRenderersTest : public ManualClockTest {};

// A BGRA picture whose pixel (x, y) holds blue = x, green = y (mod 256).
std::shared_ptr<media::PixelBuffer> gradient(int width, int height) {
    auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<uint8_t>(x);
            row[4 * x + 1] = static_cast<uint8_t>(y);
            row[4 * x + 2] = 0;
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

const uint8_t* pixel(const media::PixelBuffer& buffer, int x, int y) {
    return buffer.baseAddressOfPlane(0) + y * buffer.bytesPerRow() + 4 * x;
}

}  // namespace

TEST_F(QZRtcRenderersTest, RelayReportsTheFirstFrameOnceAndEachNewSize) {
    int firstFrames = 0;
    std::vector<ui::Size> sizes;
    auto relay = QZRtcFrameRelay::create([&] { ++firstFrames; }, [&](ui::Size size) { sizes.push_back(size); });
    relay->renderFrame(nullptr);
    auto frame = std::make_shared<media::VideoFrame>(gradient(4, 2), 0, 7);
    relay->renderFrame(frame);
    relay->renderFrame(frame);
    relay->setSize({640, 360});
    relay->setSize({640, 360});
    relay->setSize({1280, 720});
    EXPECT_EQ(firstFrames, 0) << "blocks run on the main queue";
    loop().runUntilIdle();
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(sizes, (std::vector<ui::Size>{{640, 360}, {1280, 720}}));
    EXPECT_EQ(relay->takeLastFrame(), frame);

    double at = relay->lastFrameAtSafe();
    EXPECT_GT(at, 0);
    relay->detach();
    EXPECT_EQ(relay->takeLastFrame(), nullptr);
    EXPECT_EQ(relay->lastFrameAtSafe(), at);
    EXPECT_EQ(relay->frameSize(), (ui::Size{1280, 720}));
    relay->setSize({320, 240});
    loop().runUntilIdle();
    EXPECT_EQ(sizes.size(), 2u);
}

TEST_F(QZRtcRenderersTest, SinkTurnsANativeFrameAQuarterRightOntoTheLayer) {
    auto layer = ui::SampleBufferDisplayLayer::create();
    auto sink = QZRtcPipSink::create();
    sink->setLayer(layer);
    int enqueued = 0;
    sink->setOnFrameEnqueued([&] { ++enqueued; });
    sink->renderFrame(std::make_shared<media::VideoFrame>(gradient(1280, 720), 0, 2'500'000'000));
    sink->renderFrame(std::make_shared<media::VideoFrame>(gradient(1280, 720), 0, 2'533'000'000));
    loop().runUntilIdle();
    EXPECT_EQ(layer->enqueuedCount(), 2u);
    EXPECT_EQ(enqueued, 1) << "once per attachment";

    auto sample = layer->lastSample();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->presentationTime().value, 2'533'000'000);
    EXPECT_EQ(sample->presentationTime().timescale, 1'000'000'000);
    ASSERT_EQ(sample->sampleAttachments().size(), 1u);
    EXPECT_TRUE(sample->sampleAttachments()[0].at("DisplayImmediately")) << "live pictures show at once";
    const auto& picture = *sample->imageBuffer();
    EXPECT_EQ(picture.format(), media::PixelFormat::BGRA);
    EXPECT_EQ(picture.width(), 720);
    EXPECT_EQ(picture.height(), 1280);
    // The source's bottom-left corner is now top-left; its top-left is top-right.
    EXPECT_EQ(pixel(picture, 0, 0)[0], 0);
    EXPECT_EQ(pixel(picture, 0, 0)[1], static_cast<uint8_t>(719));
    EXPECT_EQ(pixel(picture, 719, 0)[1], 0);
    EXPECT_EQ(pixel(picture, 719, 5)[0], 5);
}

TEST_F(QZRtcRenderersTest, SinkCopiesI420PlanesIntoNv12) {
    auto sink = QZRtcPipSink::create();
    auto i420 = media::I420Buffer::create(5, 3);  // odd both ways: three chroma pairs a row, two chroma rows
    for (size_t i = 0; i < i420->y.size(); ++i) i420->y[i] = static_cast<uint8_t>(10 + i);
    for (size_t i = 0; i < i420->u.size(); ++i) {
        i420->u[i] = static_cast<uint8_t>(100 + i);
        i420->v[i] = static_cast<uint8_t>(200 + i);
    }
    std::string label;
    auto buffer = sink->copyPixelBufferFromFrame(media::VideoFrame(i420, 0), label);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(label, "i420");
    EXPECT_EQ(buffer->format(), media::PixelFormat::NV12);
    auto luma = [&](int x, int y) { return buffer->baseAddressOfPlane(0)[y * buffer->bytesPerRowOfPlane(0) + x]; };
    auto chroma = [&](int row) {
        const uint8_t* pairs = buffer->baseAddressOfPlane(1) + row * buffer->bytesPerRowOfPlane(1);
        return std::vector<uint8_t>(pairs, pairs + 6);
    };
    EXPECT_EQ(luma(0, 0), 10);
    EXPECT_EQ(luma(4, 0), 14);
    EXPECT_EQ(luma(0, 1), 15);
    EXPECT_EQ(luma(5, 0), 14) << "the spare column repeats the edge";
    EXPECT_EQ(luma(2, 3), 22) << "the spare row repeats the edge";
    EXPECT_EQ(chroma(0), (std::vector<uint8_t>{100, 200, 101, 201, 102, 202}));
    EXPECT_EQ(chroma(1), (std::vector<uint8_t>{103, 203, 104, 204, 105, 205}));

    auto native = std::make_shared<media::VideoFrame>(gradient(4, 2), 0, 0);
    EXPECT_EQ(sink->copyPixelBufferFromFrame(*native, label), native->nativeBuffer());
    EXPECT_EQ(label, "cv");
}

// Pooled buffers come back with the last picture in them: an odd picture must cover all of it.
TEST_F(QZRtcRenderersTest, AnOddPictureLeavesNothingOfTheLastOneInAPooledBuffer) {
    auto sink = QZRtcPipSink::create();
    auto filled = [](int width, int height, uint8_t luma, uint8_t chroma) {
        auto i420 = media::I420Buffer::create(width, height);
        std::fill(i420->y.begin(), i420->y.end(), luma);
        std::fill(i420->u.begin(), i420->u.end(), chroma);
        std::fill(i420->v.begin(), i420->v.end(), chroma);
        return i420;
    };
    for (auto [width, height] : {std::pair{7, 5}, std::pair{8, 5}, std::pair{7, 6}}) {
        std::string label;
        sink->copyPixelBufferFromFrame(media::VideoFrame(filled(width, height, 1, 2), 0), label);  // back to the pool
        auto buffer = sink->copyPixelBufferFromFrame(media::VideoFrame(filled(width, height, 50, 60), 0), label);
        ASSERT_TRUE(buffer);
        for (int row = 0; row < buffer->height(); ++row) {
            const uint8_t* luma = buffer->baseAddressOfPlane(0) + row * buffer->bytesPerRowOfPlane(0);
            for (int x = 0; x < buffer->width(); ++x) ASSERT_EQ(luma[x], 50) << width << "x" << height << " at " << x << "," << row;
        }
        for (int row = 0; row < buffer->height() / 2; ++row) {
            const uint8_t* pairs = buffer->baseAddressOfPlane(1) + row * buffer->bytesPerRowOfPlane(1);
            for (int x = 0; x < buffer->width(); ++x) ASSERT_EQ(pairs[x], 60) << width << "x" << height << " chroma row " << row;
        }
    }
}

TEST_F(QZRtcRenderersTest, SinkFlushesAFailedLayerDropsWhenNotReadyAndStopsWhenDetached) {
    auto layer = ui::SampleBufferDisplayLayer::create();
    auto sink = QZRtcPipSink::create();
    sink->setLayer(layer);
    int enqueued = 0;
    sink->setOnFrameEnqueued([&] { ++enqueued; });
    auto frame = std::make_shared<media::VideoFrame>(gradient(8, 4), 0, 0);

    layer->setReadyForMoreMediaData(false);
    sink->renderFrame(frame);
    loop().runUntilIdle();
    EXPECT_EQ(layer->enqueuedCount(), 0u);
    EXPECT_EQ(enqueued, 0) << "still pending";

    layer->setReadyForMoreMediaData(true);
    layer->markFailed();
    sink->renderFrame(frame);
    loop().runUntilIdle();
    EXPECT_EQ(layer->flushCount(), 1u);
    EXPECT_EQ(layer->enqueuedCount(), 1u);
    EXPECT_EQ(enqueued, 1);

    sink->detach();
    sink->renderFrame(frame);
    EXPECT_EQ(layer->enqueuedCount(), 1u);
    EXPECT_EQ(sink->layer(), nullptr);
}
