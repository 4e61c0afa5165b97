#include "standin/RtmpFeed.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <utility>

namespace standin {

namespace {

constexpr auto kRetryWait = std::chrono::seconds(1);

}  // namespace

RtmpFeed::RtmpFeed(std::string address) : address_(std::move(address)) {}

RtmpFeed::~RtmpFeed() { stop(); }

void RtmpFeed::push(GstSample* picture) {
    GstBuffer* received = gst_sample_get_buffer(picture);
    if (!received) return;
    std::lock_guard lock(mutex_);
    if (!running()) return;
    // Stamped on arrival by the feed's own clock, as the peer's players stamp theirs.
    GstBuffer* own = gst_buffer_copy(received);
    GST_BUFFER_PTS(own) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(own) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(own) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(source_), own);
}

void RtmpFeed::stop() {
    std::lock_guard lock(mutex_);
    endPipeline();
    failedAt_.reset();
}

bool RtmpFeed::running() {
    if (pipeline_) {
        // Nobody else reads the bus: every message is taken here, so none piles up.
        bool failed = false;
        GstBus* bus = gst_element_get_bus(pipeline_);
        while (GstMessage* message = gst_bus_pop(bus)) {
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            failed = failed || type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS;
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        if (!failed) return true;
        // Refused or dropped by the server.
        endPipeline();
        failedAt_ = std::chrono::steady_clock::now();
        return false;
    }
    if (failedAt_ && std::chrono::steady_clock::now() - *failedAt_ < kRetryWait) return false;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=src is-live=true do-timestamp=true format=time "
        "caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! "
        "video/x-h264,stream-format=avc,alignment=au ! flvmux streamable=true ! rtmp2sink name=sink",
        &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        pipeline = nullptr;
    }
    if (!pipeline) {
        failedAt_ = std::chrono::steady_clock::now();
        return false;
    }
    pipeline_ = pipeline;
    source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    // Set as a property, never parsed: the address cannot change what the pipeline is.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    g_object_set(sink, "location", address_.c_str(), nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    return true;
}

void RtmpFeed::endPipeline() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(source_);
    gst_object_unref(pipeline_);
    source_ = nullptr;
    pipeline_ = nullptr;
}

}  // namespace standin
