/*
 * Wraps a received GStreamer sample as an I420 pixel buffer without copying. A MappedSample takes
 * its own reference on the sample and maps its video frame for reading. The plane pointers and
 * strides are read from that mapping, and the MappedSample is handed to the pixel buffer to keep
 * alive. When the buffer's last holder lets go, the frame is unmapped and then the sample
 * reference is released.
 */
#include "platform/rtc/ReceivedPicture.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <vector>

#include "platform/media/PixelBuffer.h"

namespace rtc {

namespace {

// A sample kept mapped for as long as a picture reads its planes.
class MappedSample {
public:
    // The sample is referenced here, so the caller may drop its own reference while the picture
    // lives.
    explicit MappedSample(GstSample* sample) : sample_(gst_sample_ref(sample)) {}
    ~MappedSample() {
        // Unmapped only after a successful map, because a failed map leaves frame_ unmapped.
        if (mapped_) gst_video_frame_unmap(&frame_);
        gst_sample_unref(sample_);
    }
    MappedSample(const MappedSample&) = delete;
    MappedSample& operator=(const MappedSample&) = delete;

    bool mapI420() {
        GstVideoInfo info;
        GstCaps* caps = gst_sample_get_caps(sample_);
        GstBuffer* buffer = gst_sample_get_buffer(sample_);
        // The conditions short-circuit: with no caps, no buffer, unreadable caps or a format other
        // than I420, nothing is mapped and mapped_ stays false.
        mapped_ = caps && buffer && gst_video_info_from_caps(&info, caps) &&
                  GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420 &&
                  gst_video_frame_map(&frame_, &info, buffer, GST_MAP_READ);
        return mapped_;
    }
    const GstVideoFrame& frame() const { return frame_; }

private:
    GstSample* sample_;
    GstVideoFrame frame_{};
    bool mapped_ = false;
};

}  // namespace

std::shared_ptr<media::PixelBuffer> receivedPicture(GstSample* sample) {
    // Shared, so the pixel buffer can own it once wrapped; on a failed map it is freed here.
    auto mapped = std::make_shared<MappedSample>(sample);
    if (!mapped->mapI420()) return nullptr;
    const GstVideoFrame& frame = mapped->frame();
    std::vector<media::PixelBuffer::HeldPlane> planes;
    // Planes are taken in the frame's order, each with its stride in bytes.
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        planes.push_back({static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)),
                          static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane))});
    }
    return media::PixelBuffer::wrap(media::PixelFormat::I420, GST_VIDEO_FRAME_WIDTH(&frame),
                                    GST_VIDEO_FRAME_HEIGHT(&frame), planes, std::move(mapped));
}

}  // namespace rtc
