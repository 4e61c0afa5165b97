/*
 * Unit checks for the media buffer types. They cover pixel buffer plane layout, size checks and
 * lock counting, and pool recycling and lifetime. They also cover the video surface's wait on a
 * picture count, rescaling media time, aspect-fit rectangles, the sync flag of sample buffers, and
 * writing and walking an AVC decoder configuration record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/media/Geometry.h"
#include "platform/media/H264Records.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/media/SampleBuffer.h"

namespace {

using media::PixelBuffer;
using media::PixelFormat;

TEST(PixelBufferTest, PlanesFollowTheFormat) {
    auto bgra = PixelBuffer::create(PixelFormat::BGRA, 30, 4);
    ASSERT_EQ(bgra->planeCount(), 1u);
    // 30 BGRA pixels need 120 bytes, and rows are padded to a multiple of 64, so at least 128.
    EXPECT_GE(bgra->bytesPerRow(), 120u);
    EXPECT_EQ(bgra->bytesPerRow() % 64, 0u);

    auto nv12 = PixelBuffer::create(PixelFormat::NV12, 64, 32);
    ASSERT_EQ(nv12->planeCount(), 2u);
    // NV12's chroma plane is half the size each way (64x32 gives 32x16), and each of its pixels
    // holds U and V, hence at least 64 bytes a row.
    EXPECT_EQ(nv12->widthOfPlane(1), 32);
    EXPECT_EQ(nv12->heightOfPlane(1), 16);
    EXPECT_GE(nv12->bytesPerRowOfPlane(1), 64u);
    // The planes do not overlap.
    EXPECT_GE(nv12->baseAddressOfPlane(1), nv12->baseAddressOfPlane(0) + nv12->bytesPerRowOfPlane(0) * 32);
}

TEST(PixelBufferTest, UnusableSizesAreRefused) {
    EXPECT_THROW(PixelBuffer::create(PixelFormat::BGRA, 0, 10), std::invalid_argument);
    // An odd NV12 width, 63 here, is refused like a zero width.
    EXPECT_THROW(PixelBuffer::create(PixelFormat::NV12, 63, 32), std::invalid_argument);
}

TEST(PixelBufferTest, LockCounts) {
    auto buffer = PixelBuffer::create(PixelFormat::BGRA, 8, 8);
    // Locks nest: two locks take two unlocks before the buffer counts as unlocked.
    buffer->lockBaseAddress();
    buffer->lockBaseAddress();
    buffer->unlockBaseAddress();
    EXPECT_TRUE(buffer->isLocked());
    buffer->unlockBaseAddress();
    EXPECT_FALSE(buffer->isLocked());
}

TEST(PixelBufferPoolTest, ReleasedBuffersAreHandedOutAgain) {
    auto pool = media::PixelBufferPool::create(PixelFormat::NV12, 16, 16);
    auto first = pool->createPixelBuffer();
    const PixelBuffer* address = first.get();
    first->baseAddress()[0] = 42;
    // Dropping the last reference returns the buffer to the pool's idle list rather than freeing
    // it.
    first.reset();
    EXPECT_EQ(pool->idleCount(), 1u);
    auto again = pool->createPixelBuffer();
    // The same object comes back, so recycled buffers keep whatever was written into them.
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(pool->idleCount(), 0u);
    // With the only idle buffer taken, the pool allocates a fresh one of its size.
    auto other = pool->createPixelBuffer();
    EXPECT_NE(other.get(), address);
    EXPECT_EQ(other->width(), 16);
}

// Five pictures in flight at once (a slow consumer) do not leave five buffers behind: one is kept
// for the next picture, the others are freed as they come back.
TEST(PixelBufferPoolTest, KeepsOneIdleBufferAfterABurst) {
    auto pool = media::PixelBufferPool::create(PixelFormat::BGRA, 1280, 720);
    std::vector<std::shared_ptr<PixelBuffer>> burst;
    for (int index = 0; index < 5; ++index) burst.push_back(pool->createPixelBuffer());
    burst.clear();
    EXPECT_EQ(pool->idleCount(), 1u);
    // The one kept idle buffer is enough to serve the next request.
    EXPECT_NE(pool->createPixelBuffer(), nullptr);
}

// A buffer handed out does not keep its pool alive, and stays whole after the pool is gone (the
// sanitizer build also sees it freed, not recycled, when it is released).
TEST(PixelBufferPoolTest, BuffersOutliveTheirPool) {
    auto pool = media::PixelBufferPool::create(PixelFormat::BGRA, 4, 4);
    auto buffer = pool->createPixelBuffer();
    const std::weak_ptr<media::PixelBufferPool> weakPool = pool;
    pool.reset();
    // The weak pointer expires as soon as the test drops the pool, which shows the outstanding
    // buffer holds no strong reference to it.
    EXPECT_TRUE(weakPool.expired()) << "the pool lives on through its buffer";
    EXPECT_EQ(buffer->width(), 4);
    EXPECT_EQ(buffer->height(), 4);
    const size_t bytes = buffer->bytesPerRow() * 4;
    // Every byte is written and read back, so memory released together with the pool would show up
    // here or under the sanitizer.
    for (size_t i = 0; i < bytes; ++i) buffer->baseAddress()[i] = uint8_t(i);
    size_t intact = 0;
    for (size_t i = 0; i < bytes; ++i) intact += buffer->baseAddress()[i] == uint8_t(i);
    EXPECT_EQ(intact, bytes);
    buffer.reset();
}

// A waiter gets the count at once when pictures came after what it saw, and the same count after
// its time runs out when none did.
TEST(VideoSurfaceTest, WaitingEndsWithANewPictureOrTheTimeLimit) {
    media::VideoSurface surface;
    // With nothing put yet, the count stays 0 and the call returns after its 0.01 s limit.
    EXPECT_EQ(surface.waitForFrameAfter(0, 0.01), 0u);
    surface.put(PixelBuffer::create(PixelFormat::BGRA, 2, 2));
    surface.put(PixelBuffer::create(PixelFormat::BGRA, 2, 2));
    const auto start = std::chrono::steady_clock::now();
    // The count is already 2, past the 1 seen, so the call returns at once. The 10 s bound shows
    // it did not sit out its 30 s limit.
    EXPECT_EQ(surface.waitForFrameAfter(1, 30), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Nothing newer than 2 arrives, so the same count comes back after the short limit.
    EXPECT_EQ(surface.waitForFrameAfter(2, 0.01), 2u);
}

TEST(MediaTimeTest, RescalesAndRounds) {
    // Rescaling rounds to the nearest tick: 1/3 s on 1000 is 333.3, giving 333. 2/3 s is 666.7,
    // giving 667. Negatives mirror this, giving -333.
    EXPECT_EQ(media::Time::make(1, 30).valueOnTimescale(90000), 3000);
    EXPECT_EQ(media::Time::make(1, 3).valueOnTimescale(1000), 333);
    EXPECT_EQ(media::Time::make(2, 3).valueOnTimescale(1000), 667);
    EXPECT_EQ(media::Time::make(-1, 3).valueOnTimescale(1000), -333);
    EXPECT_FALSE(media::Time::invalid().isValid());
    EXPECT_DOUBLE_EQ(media::Time::fromSeconds(1.5, 1000).seconds(), 1.5);
}

TEST(GeometryTest, AspectFitCentresInsideTheBounds) {
    // 16:9 fitted into 100x100 takes the full width. The height is 100 * 9 / 16 = 56.25, centred
    // at (100 - 56.25) / 2 = 21.875.
    EXPECT_EQ(media::makeRectWithAspectRatioInsideRect({16, 9}, {0, 0, 100, 100}), (media::Rect{0, 21.875, 100, 56.25}));
    // 1:2 takes the full height, 100, so the width is 50, centred at x = 10 + 25 = 35.
    EXPECT_EQ(media::makeRectWithAspectRatioInsideRect({1, 2}, {10, 10, 100, 100}), (media::Rect{35, 10, 50, 100}));
    // A zero ratio collapses to an empty rectangle at the centre of the bounds.
    EXPECT_EQ(media::makeRectWithAspectRatioInsideRect({0, 0}, {0, 0, 10, 10}), (media::Rect{5, 5, 0, 0}));
}

TEST(SampleBufferTest, SyncFollowsTheFirstAttachment) {
    // Parameter sets are listed in order, SPS then PPS, and looked up by that index.
    auto format = media::FormatDescription::forH264({{0x67, 1, 2, 3}, {0x68}}, 2, 2);
    auto plain = media::SampleBuffer::withData({1}, format, media::Time::make(0, 1), media::Time::make(1, 1));
    auto notSync = media::SampleBuffer::withData({1}, format, media::Time::make(0, 1), media::Time::make(1, 1),
                                                 {{{media::kSampleAttachmentNotSync, true}}});
    // A sample with no attachments counts as sync. Only the NotSync attachment set to true clears
    // it.
    EXPECT_TRUE(plain->isSync());
    EXPECT_FALSE(notSync->isSync());
    EXPECT_EQ(format->h264ParameterSetAtIndex(1), (std::vector<uint8_t>{0x68}));
    // An index past the stored sets gives nullopt rather than failing.
    EXPECT_FALSE(format->h264ParameterSetAtIndex(2).has_value());
}

TEST(AvcRecordTest, RoundTrip) {
    std::vector<uint8_t> sps{0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9};
    std::vector<uint8_t> pps{0x68, 0xEB, 0xE3};
    auto record = media::makeAvcDecoderConfigurationRecord(sps, pps);
    // The record's header copies the SPS's second and fourth bytes, 0x64 and 0x28.
    EXPECT_EQ(record[1], 0x64);
    EXPECT_EQ(record[3], 0x28);
    auto parsed = media::parseAvcDecoderConfigurationRecord(record);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->nalUnitLengthSize, 4);
    EXPECT_EQ(parsed->sequenceParameterSets, (std::vector<std::vector<uint8_t>>{sps}));
    EXPECT_EQ(parsed->pictureParameterSets, (std::vector<std::vector<uint8_t>>{pps}));
    // An SPS only two bytes long cannot fill that header, so no record is made and the result is
    // empty.
    EXPECT_TRUE(media::makeAvcDecoderConfigurationRecord({0x67, 0x64}, pps).empty());
}

TEST(AvcRecordTest, LengthsRunningPastTheEndStopTheWalk) {
    // One SPS claiming 200 bytes in a short record; a second record whose PPS overruns.
    std::vector<uint8_t> overrun{1, 0x64, 0, 0x28, 0xFF, 0xE1, 0, 200, 0x67, 0x64};
    auto parsed = media::parseAvcDecoderConfigurationRecord(overrun);
    // A length that runs past the end stops the walk, but the record still parses, with the sets
    // read up to that point.
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->sequenceParameterSets.empty());
    EXPECT_TRUE(parsed->pictureParameterSets.empty());

    std::vector<uint8_t> badPps{1, 0x64, 0, 0x28, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x28, 1, 0, 9, 0x68};
    parsed = media::parseAvcDecoderConfigurationRecord(badPps);
    ASSERT_TRUE(parsed);
    // The 4-byte SPS fits and is kept. The PPS claims 9 bytes with only one left, so none is
    // taken.
    EXPECT_EQ(parsed->sequenceParameterSets.size(), 1u);
    EXPECT_TRUE(parsed->pictureParameterSets.empty());
    // Three bytes are too short for the header, so parsing fails outright.
    EXPECT_FALSE(media::parseAvcDecoderConfigurationRecord(std::vector<uint8_t>{1, 0x64, 0}));
}

}  // namespace
