#include "standin/RtmpFeed.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <chrono>
#include <utility>

namespace standin {

namespace {

constexpr auto kRetryWait = std::chrono::seconds(1);
constexpr GstClockTime kWatchStep = 100 * GST_MSECOND;

// A publish of H.264 access units as FLV over RTMP; null when GStreamer lacks an element.
GstElement* makePipeline(const std::string& address) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=src is-live=true do-timestamp=true format=time max-buffers=30 leaky-type=downstream "
        "caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! "
        "video/x-h264,stream-format=avc,alignment=au ! flvmux streamable=true ! rtmp2sink name=sink",
        &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    // Set as a property, never parsed: the address cannot change what the pipeline is.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(sink, "location", address.c_str(), nullptr);
    gst_object_unref(sink);
    return pipeline;
}

}  // namespace

RtmpFeed::RtmpFeed(std::string address) : address_(std::move(address)), thread_([this] { run(); }) {}

RtmpFeed::~RtmpFeed() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RtmpFeed::push(GstSample* picture) {
    GstBuffer* received = gst_sample_get_buffer(picture);
    if (!received) return;
    std::lock_guard lock(mutex_);
    if (!wanted_) {
        wanted_ = true;
        changed_.notify_all();
    }
    if (!source_) return;
    // Stamped on arrival by the feed's own clock, as the peer's players stamp theirs.
    GstBuffer* own = gst_buffer_copy(received);
    GST_BUFFER_PTS(own) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(own) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(own) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(source_), own);
}

void RtmpFeed::stop() {
    std::lock_guard lock(mutex_);
    wanted_ = false;
    changed_.notify_all();
}

void RtmpFeed::run() {
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        changed_.wait(lock, [this] { return quitting_ || wanted_; });
        if (quitting_) break;
        lock.unlock();
        GstElement* pipeline = makePipeline(address_);
        const bool failed = !pipeline || publish(pipeline);
        lock.lock();
        if (failed) changed_.wait_for(lock, kRetryWait, [this] { return quitting_ || !wanted_; });
    }
}

bool RtmpFeed::publish(GstElement* pipeline) {
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    {
        std::lock_guard lock(mutex_);
        source_ = source;
    }
    // Nobody else reads the bus: every message is taken here, so none piles up.
    GstBus* bus = gst_element_get_bus(pipeline);
    bool failed = false;
    for (;;) {
        if (GstMessage* message = gst_bus_timed_pop(bus, kWatchStep)) {
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            gst_message_unref(message);
            // Refused or dropped by the server.
            failed = type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS;
            if (failed) break;
        }
        std::lock_guard lock(mutex_);
        if (quitting_ || !wanted_) break;
    }
    gst_object_unref(bus);
    {
        std::lock_guard lock(mutex_);
        source_ = nullptr;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(pipeline);
    return failed;
}

}  // namespace standin
