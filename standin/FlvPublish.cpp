#include "standin/FlvPublish.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <string>

namespace standin {

namespace {

// How long the mixer and the muxer wait for media that is late (a loaded machine) before they go
// on without it: declared as the sources' latency.
constexpr GstClockTime kLateness = 300 * GST_MSECOND;

GstElement* makePipeline(const std::string& address) {
    const std::string source = "is-live=true do-timestamp=true format=time min-latency=" + std::to_string(kLateness);
    const std::string description =
        "flvmux name=mux streamable=true ! rtmp2sink name=sink "
        "appsrc name=pictures " + source + " max-buffers=30 leaky-type=downstream "
        "caps=video/x-h264,stream-format=byte-stream,alignment=au ! "
        "h264parse ! video/x-h264,stream-format=avc,alignment=au ! mux. "
        // The mixer makes the sound track on the clock, silent where no sound came: the track has
        // its format, and is there, before any sound comes.
        "audiomixer name=mixer ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac ! mux. "
        "appsrc name=sound " + source + " max-buffers=50 leaky-type=downstream "
        "caps=audio/x-opus,channel-mapping-family=0,channels=2,rate=48000 ! "
        "opusdec ! audioconvert ! audioresample ! mixer.";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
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

std::unique_ptr<FlvPublish> FlvPublish::start(const std::string& address) {
    GstElement* pipeline = makePipeline(address);
    if (!pipeline) return nullptr;
    std::unique_ptr<FlvPublish> publish(new FlvPublish(pipeline));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    return publish;
}

FlvPublish::FlvPublish(GstElement* pipeline)
    : pipeline_(pipeline),
      pictures_(gst_bin_get_by_name(GST_BIN(pipeline), "pictures")),
      sound_(gst_bin_get_by_name(GST_BIN(pipeline), "sound")) {}

FlvPublish::~FlvPublish() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pictures_);
    gst_object_unref(sound_);
    gst_object_unref(pipeline_);
}

void FlvPublish::push(FeedMedia kind, GstSample* sample) {
    GstBuffer* received = gst_sample_get_buffer(sample);
    if (!received) return;
    // Without the publisher's times, which belong to its own pipeline: stamped on arrival here.
    GstBuffer* own = gst_buffer_copy(received);  // the media memory is shared, not copied
    GST_BUFFER_PTS(own) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(own) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(own) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(kind == FeedMedia::pictures ? pictures_ : sound_), own);
}

bool FlvPublish::failsWithin(unsigned long long nanoseconds) {
    // Nobody else reads the bus: every message is taken here, so none piles up.
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_timed_pop(bus, nanoseconds);
    gst_object_unref(bus);
    if (!message) return false;
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    gst_message_unref(message);
    // Refused or dropped by the server.
    return type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS;
}

}  // namespace standin
