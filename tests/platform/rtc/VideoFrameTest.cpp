/*
 * Tests conversion between NV12 camera buffers, packed BGRA pixels and the I420 copy a VideoFrame
 * gives. A helper fills an NV12 buffer with one luma value and one chroma pair. The first test
 * converts it to BGRA with copyBgraPixels, copies those pixels into a BGRA buffer, and checks that
 * toI420 gives back about the starting Y, U and V. The second test checks that NV12 planes come
 * out as I420, and that a frame built from an I420 copy returns that same copy.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/PixelBuffer.h"
#include "platform/media/VideoFrame.h"

namespace {

// Fills every pixel with one colour. Plane 0 holds one luma byte per pixel, and plane 1 holds
// interleaved U,V pairs at half width and half height. Rows are addressed through
// bytesPerRowOfPlane, so any padding at the end of a row is left untouched.
std::shared_ptr<media::PixelBuffer> nv12(int width, int height, uint8_t luma, uint8_t u, uint8_t v) {
    auto buffer = media::PixelBuffer::create(media::PixelFormat::NV12, width, height);
    for (int row = 0; row < height; ++row) std::memset(buffer->baseAddressOfPlane(0) + row * buffer->bytesPerRowOfPlane(0), luma, width);
    // For a 4 by 2 picture this writes one chroma row of two pairs: U V U V.
    for (int row = 0; row < height / 2; ++row) {
        uint8_t* pairs = buffer->baseAddressOfPlane(1) + row * buffer->bytesPerRowOfPlane(1);
        for (int pair = 0; pair < width / 2; ++pair) {
            pairs[2 * pair] = u;
            pairs[2 * pair + 1] = v;
        }
    }
    return buffer;
}

}  // namespace

// Video-range BT.601: 16/235 are black/white, 128 is no colour.
TEST(VideoFrameTest, ConvertsCameraBuffersBothWays) {
    struct Case {
        const char* name;
        uint8_t y, u, v;
        uint8_t blue, green, red;
    };
    const std::vector<Case> cases = {
        {"black", 16, 128, 128, 0, 0, 0},
        {"white", 235, 128, 128, 255, 255, 255},
        {"red", 81, 90, 240, 0, 0, 255},
    };
    for (const auto& c : cases) {
        auto picture = nv12(4, 2, c.y, c.u, c.v);
        auto pixels = media::copyBgraPixels(*picture);
        // Four pixels by two rows at four bytes each (B, G, R, A) is 32 bytes, packed with no row
        // padding.
        ASSERT_EQ(pixels.size(), 4u * 2 * 4) << c.name;
        // A tolerance of 2 allows for rounding in the colour conversion.
        EXPECT_NEAR(pixels[0], c.blue, 2) << c.name;
        EXPECT_NEAR(pixels[1], c.green, 2) << c.name;
        EXPECT_NEAR(pixels[2], c.red, 2) << c.name;
        EXPECT_EQ(pixels[3], 255) << c.name;

        // And back: the I420 copy of the same colour as BGRA.
        auto bgra = media::PixelBuffer::create(media::PixelFormat::BGRA, 4, 2);
        // Each packed row is 16 bytes (4 pixels times 4), and it is copied row by row because the
        // buffer's bytesPerRow may be larger.
        for (int row = 0; row < 2; ++row) std::memcpy(bgra->baseAddress() + row * bgra->bytesPerRow(), pixels.data() + row * 16, 16);
        auto i420 = media::VideoFrame(bgra, 0, 0).toI420();
        ASSERT_TRUE(i420);
        EXPECT_NEAR(i420->y[0], c.y, 2) << c.name;
        EXPECT_NEAR(i420->u[0], c.u, 2) << c.name;
        EXPECT_NEAR(i420->v[0], c.v, 2) << c.name;
    }
}

TEST(VideoFrameTest, Nv12FramesGiveTheirPlanesAsI420) {
    auto picture = nv12(6, 4, 50, 60, 70);
    media::VideoFrame frame(picture, 0, 5);
    auto i420 = frame.toI420();
    ASSERT_TRUE(i420);
    EXPECT_EQ(frame.width(), 6);
    // The chroma planes are half the width: 6 / 2 = 3.
    EXPECT_EQ(i420->strideU, 3);
    // Only the first luma row, six bytes, is compared.
    EXPECT_EQ(std::vector<uint8_t>(i420->y.begin(), i420->y.begin() + 6), std::vector<uint8_t>(6, 50));
    // U and V are each 3 wide and 4 / 2 = 2 high, so 6 bytes each, taken apart from the
    // interleaved NV12 pairs.
    EXPECT_EQ(i420->u, std::vector<uint8_t>(6, 60));
    EXPECT_EQ(i420->v, std::vector<uint8_t>(6, 70));
    // A decoded frame is its own I420 copy and has no native buffer.
    media::VideoFrame decoded(i420, 9);
    // Comparing the shared pointers shows that toI420 hands back the very object the frame was
    // built from.
    EXPECT_EQ(decoded.toI420(), i420);
    EXPECT_EQ(decoded.nativeBuffer(), nullptr);
}
