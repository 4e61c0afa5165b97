// A received picture goes to the screen on the decoder's I420 planes, where they lie: what the
// monitor's view shows of it matches what the view showed when the receive branch converted each
// picture to BGRA first (GStreamer's videoconvert), and the decoder's buffer lives exactly as long
// as the picture.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/media/VideoFrame.h"
#include "platform/rtc/ReceivedPicture.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/VideoView.h"

namespace {

// A decoder's I420 sample of BT.601 video range in GStreamer's own layout (rows padded to four
// bytes): luma rising to the right and down, chroma reddish on the left half and bluish on the
// right, so that a misplaced row, a wrong stride or crossed chroma planes show.
GstSample* decodedSample(int width, int height) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
    gst_video_colorimetry_from_string(&info.colorimetry, GST_VIDEO_COLORIMETRY_BT601);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE);
    for (int y = 0; y < height; ++y) {
        auto* luma = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int x = 0; x < width; ++x) luma[x] = uint8_t(40 + 150 * x / width + 40 * y / height);
    }
    const int chromaWidth = (width + 1) / 2;
    for (int y = 0; y < (height + 1) / 2; ++y) {
        auto* blue = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)) + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1);
        auto* red = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)) + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2);
        for (int x = 0; x < chromaWidth; ++x) {
            const bool left = x < chromaWidth / 2;
            blue[x] = left ? 100 : 180;
            red[x] = left ? 190 : 110;
        }
    }
    gst_video_frame_unmap(&frame);
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    return sample;
}

// The BGRA road: the sample converted whole by videoconvert, its rows copied into a buffer.
std::shared_ptr<media::PixelBuffer> convertedToBgra(GstSample* sample, int width, int height) {
    GstCaps* bgra = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, nullptr);
    GError* error = nullptr;
    GstSample* converted = gst_video_convert_sample(sample, bgra, 5 * GST_SECOND, &error);
    gst_caps_unref(bgra);
    if (!converted) {
        if (error) g_error_free(error);
        return nullptr;
    }
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(converted));
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &info, gst_sample_get_buffer(converted), GST_MAP_READ);
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture->baseAddress() + y * picture->bytesPerRow(),
                    static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                    size_t(width) * 4);
    }
    gst_video_frame_unmap(&frame);
    gst_sample_unref(converted);
    return picture;
}

// What the monitor's video view of the size shows of the picture.
std::vector<uint8_t> shown(const std::shared_ptr<media::PixelBuffer>& picture, int width, int height) {
    auto view = ui::VideoView::create();
    view->setFrame({0, 0, double(width), double(height)});
    view->renderFrame(std::make_shared<media::VideoFrame>(picture, 0, 0));
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    EXPECT_TRUE(ui::Renderer::renderInto(*view, pixels.data(), width, height, width * 4));
    return pixels;
}

}  // namespace

TEST(ReceivedPictureTest, ThePlanesShowAsTheConvertedPictureDid) {
    gst_init(nullptr, nullptr);
    struct Case {
        const char* name;
        int width, height;          // decoded
        int viewWidth, viewHeight;  // shown
    } cases[] = {
        {"odd size, rows padded, shown as decoded", 91, 51, 91, 51},
        {"shown at half its size", 160, 90, 80, 45},
    };
    // libyuv's and videoconvert's BT.601 green differ by up to 6 levels; a misplaced row or
    // crossed chroma is off by tens.
    constexpr int kTolerance = 8;
    for (const auto& c : cases) {
        GstSample* sample = decodedSample(c.width, c.height);
        auto planes = rtc::receivedPicture(sample);
        auto converted = convertedToBgra(sample, c.width, c.height);
        gst_sample_unref(sample);
        ASSERT_TRUE(planes) << c.name;
        ASSERT_TRUE(converted) << c.name;
        EXPECT_EQ(planes->format(), media::PixelFormat::I420) << c.name;
        EXPECT_EQ(planes->width(), c.width) << c.name;
        EXPECT_EQ(planes->height(), c.height) << c.name;

        const auto fromPlanes = shown(planes, c.viewWidth, c.viewHeight);
        const auto fromBgra = shown(converted, c.viewWidth, c.viewHeight);
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < fromPlanes.size(); ++i) {
            if (i % 4 == 3) continue;  // alpha
            const int difference = std::abs(int(fromPlanes[i]) - int(fromBgra[i]));
            if (difference > worst) worst = difference, worstAt = i;
        }
        EXPECT_LE(worst, kTolerance) << c.name << ": pixel " << worstAt / 4 % c.viewWidth << "," << worstAt / 4 / c.viewWidth;
        // Reddish on the left, bluish on the right, as both roads agree.
        const size_t middleRow = size_t(c.viewHeight / 2) * c.viewWidth * 4;
        const uint8_t* left = &fromPlanes[middleRow + size_t(c.viewWidth / 8) * 4];
        const uint8_t* right = &fromPlanes[middleRow + size_t(c.viewWidth * 7 / 8) * 4];
        EXPECT_GT(left[2], left[0]) << c.name;
        EXPECT_GT(right[0], right[2]) << c.name;
    }
}

// The picture reads the decoder's buffer in place: the buffer goes back when the picture's last
// holder lets go, not before, and an unreadable sample gives no picture.
TEST(ReceivedPictureTest, HoldsTheDecodersBufferForThePicturesLife) {
    gst_init(nullptr, nullptr);
    GstSample* sample = decodedSample(64, 36);
    bool freed = false;
    gst_mini_object_weak_ref(GST_MINI_OBJECT(gst_sample_get_buffer(sample)),
                             [](gpointer flag, GstMiniObject*) { *static_cast<bool*>(flag) = true; }, &freed);
    auto picture = rtc::receivedPicture(sample);
    gst_sample_unref(sample);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(freed) << "the decoder's buffer went while the picture still reads it";
    EXPECT_EQ(picture->baseAddressOfPlane(0)[0], 40);
    picture.reset();
    EXPECT_TRUE(freed) << "the decoder's buffer outlived its picture";

    GstCaps* bgra = gst_caps_from_string("video/x-raw,format=BGRA,width=4,height=4");
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 64, nullptr);
    GstSample* other = gst_sample_new(buffer, bgra, nullptr, nullptr);
    EXPECT_FALSE(rtc::receivedPicture(other));
    gst_sample_unref(other);
    gst_buffer_unref(buffer);
    gst_caps_unref(bgra);
}
