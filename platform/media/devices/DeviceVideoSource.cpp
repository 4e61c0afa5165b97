/*
 * Captures camera pictures through a GStreamer pipeline and converts each newest one for a
 * capture. start builds the pipeline from the camera's device element or parsed description, asks
 * the opened source what it offers, and links a tail bin that filters to the chosen mode, decodes
 * JPEG, converts and ends in an appsink keeping one buffer. takePicture, under mutex_, starts the
 * pipeline when absent and the back-off allows, drains the bus for errors, pulls a sample without
 * waiting and hands its mapped planes to DevicePictureConverter. Every failure goes through
 * failed, which stops the pipeline and sets retryAt_ via backOff. stop expects mutex_ held; pause
 * and the destructor take it.
 */
#include "platform/media/devices/DeviceVideoSource.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/media/MachineCameras.h"
#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

// Names the device, or for a camera without one the description standing in for it, in every
// message.
std::string describe(const CaptureDeviceInfo& camera) {
    return camera.deviceName.empty() ? "The camera source \"" + camera.sourcePipeline + "\""
                                     : "The camera \"" + camera.deviceName + "\"";
}

}  // namespace

DeviceVideoSource::DeviceVideoSource(CaptureDeviceInfo camera) : camera_(std::move(camera)) { gst_init(nullptr, nullptr); }

DeviceVideoSource::~DeviceVideoSource() {
    std::lock_guard lock(mutex_);
    stop();
}

// A bin from a launch description, its one open end on the given side ghosted. Only that end: a
// pad that waits for a link made once data flows (after a demuxer) is no open end of the bin.
GstElement* DeviceVideoSource::parse(const std::string& description, OpenEnd openEnd, std::string* failure) const {
    GError* error = nullptr;
    // false: no ghost pads are made here; the lines below ghost the one open end themselves.
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), false, &error);
    if (error) {
        *failure = error->domain == GST_PARSE_ERROR && error->code == GST_PARSE_ERROR_LINK
                       ? unconvertible()
                       : describe(camera_) + " cannot be made: " + error->message;
        g_error_free(error);
        if (bin) gst_object_unref(bin);
        return nullptr;
    }
    const bool output = openEnd == OpenEnd::output;
    GstPad* end = gst_bin_find_unlinked_pad(GST_BIN(bin), output ? GST_PAD_SRC : GST_PAD_SINK);
    // Ghosting the unlinked pad lets start link the bin as a single element; a missing pad or a
    // refused ghost fails the parse.
    const bool ghosted = end && gst_element_add_pad(bin, gst_ghost_pad_new(output ? "src" : "sink", end));
    if (end) gst_object_unref(end);
    if (ghosted) return bin;
    *failure = describe(camera_) + " cannot be made: \"" + description + "\" has no open " +
               (output ? "output" : "input");
    gst_object_unref(bin);
    return nullptr;
}

GstElement* DeviceVideoSource::deviceElement(std::string* failure) const {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstElement* element = nullptr;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        // The loop ends at the first device whose identity matches and that yields an element.
        for (GList* item = devices; item && !element; item = item->next) {
            auto* device = GST_DEVICE(item->data);
            if (MachineCameras::identityOf(device) == camera_.deviceIdentity) element = gst_device_create_element(device, nullptr);
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    // A monitor that did not start, no matching device, or an element that could not be made all
    // read as not connected.
    if (!element) *failure = describe(camera_) + " is not connected";
    return element;
}

std::string DeviceVideoSource::unconvertible() const {
    return describe(camera_) + " gives no picture format that can be converted to " + std::to_string(width_) + " x " +
           std::to_string(height_);
}

// The mode the source gives for width x height, from what its opened device offers.
std::optional<ChosenMode> DeviceVideoSource::modeFor(GstElement* source, std::string* failure) {
    // READY opens the device before its pad is asked for formats; a refusal here means it could
    // not be opened.
    if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        *failure = describe(camera_) + " cannot be opened";
        return std::nullopt;
    }
    GstPad* pad = gst_element_get_static_pad(source, "src");
    GstCaps* offered = pad ? gst_pad_query_caps(pad, nullptr) : nullptr;
    // A source behind a demuxer or decoder tells its formats only once its data flows.
    const bool untold = !offered || gst_caps_is_any(offered);
    // A source that tells nothing, or ANY, is given every raw layout, and VideoModes chooses among
    // those.
    auto mode = VideoModes::choose(untold ? VideoModes::anyRaw() : VideoModes::readable(offered), width_, height_);
    if (offered) gst_caps_unref(offered);
    if (pad) gst_object_unref(pad);
    if (!mode) *failure = unconvertible();
    return mode;
}

bool DeviceVideoSource::start(int width, int height, std::string* failure) {
    width_ = width;
    height_ = height;
    // A stand-in's description may end in caps, which need an element after them.
    GstElement* source = camera_.sourcePipeline.empty() ? deviceElement(failure)
                                                        : parse(camera_.sourcePipeline + " ! identity", OpenEnd::output, failure);
    // Either way source is null with failure set when nothing could be made; a description got " !
    // identity" appended so one ending in caps still ends in an element.
    if (!source) return false;
    // The source goes into pipeline_ before modeFor so stop can release it when no mode fits.
    pipeline_ = gst_pipeline_new("camera");
    gst_bin_add(GST_BIN(pipeline_), source);
    const auto mode = modeFor(source, failure);
    if (!mode) {
        stop();
        return false;
    }
    mode_ = mode;
    base::Log::log(describe(camera_) + " films " + mode->format + " " + std::to_string(mode->width) + " x " +
                   std::to_string(mode->height) + " for " + std::to_string(width) + " x " + std::to_string(height));
    // The device's own layout reaches the sink unconverted; videoconvert acts only on a decoder's
    // output the converter does not know.
    const std::string tail = "capsfilter caps=\"" + VideoModes::request(*mode) + "\" ! " + (mode->isJpeg() ? "jpegdec ! " : "") +
                             "videoconvert ! appsink name=pictures max-buffers=1 drop=true sync=false caps=\"" +
                             VideoModes::rawCaps() + "\"";
    // The tail filters to the chosen mode, decodes JPEG when needed, and ends in an appsink
    // holding one buffer, dropping older ones, not synced to the clock, limited to the converter's
    // raw layouts.
    GstElement* converter = parse(tail, OpenEnd::input, failure);
    if (!converter || !gst_bin_add(GST_BIN(pipeline_), converter) || !gst_element_link(source, converter)) {
        // A null converter already has its failure from parse; a refused add or link means no
        // format fits.
        if (converter) *failure = unconvertible();
        stop();
        return false;
    }
    // Stamps on the monotonic system clock are times on the process clock.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
    gst_object_unref(clock);
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "pictures");
    // The stall timer counts from the start, so a source that never delivers fails after
    // kStallSeconds.
    lastPictureAt_ = base::Clock::now();
    if (!sink_ || gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // A refused PLAYING state is explained by the bus when it reported anything; otherwise a
        // plain message.
        const std::string reported = sink_ ? reportedFailure() : std::string();
        *failure = reported.empty() ? describe(camera_) + " cannot start" : reported;
        stop();
        return false;
    }
    return true;
}

void DeviceVideoSource::stop() {
    if (!pipeline_) return;
    // NULL releases the device before the sink reference from gst_bin_get_by_name and the pipeline
    // are dropped.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_) gst_object_unref(sink_);
    gst_object_unref(pipeline_);
    // Cleared so the next take sees no pipeline and starts one.
    sink_ = pipeline_ = nullptr;
}

void DeviceVideoSource::pause() {
    std::lock_guard lock(mutex_);
    stop();
}

std::string DeviceVideoSource::reportedFailure() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    std::string failure;
    // Every queued error and end is popped; the first decides the reason and the rest are
    // discarded.
    while (GstMessage* message = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
        if (failure.empty() && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            failure = describe(camera_) + " stopped giving pictures";
        } else if (failure.empty()) {
            GError* error = nullptr;
            gchar* details = nullptr;
            gst_message_parse_error(message, &error, &details);
            // A caps negotiation failure shows as not-negotiated in the debug details: no format
            // could be converted.
            if (details && std::string_view(details).find("not-negotiated") != std::string_view::npos) {
                failure = unconvertible();
            } else {
                failure = describe(camera_) + " failed: " + (error ? error->message : "unknown error");
            }
            if (error) g_error_free(error);
            g_free(details);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return failure;
}

std::optional<double> DeviceVideoSource::captureTimeOf(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // Under a manual process clock, or without a PTS, the picture gets no capture time.
    if (base::Clock::isManual() || !GST_BUFFER_PTS_IS_VALID(buffer)) return std::nullopt;
    const guint64 running = gst_segment_to_running_time(gst_sample_get_segment(sample), GST_FORMAT_TIME,
                                                        GST_BUFFER_PTS(buffer));
    if (running == GST_CLOCK_TIME_NONE) return std::nullopt;
    // Base time plus running time, nanoseconds to seconds: base 1000 s and running 0.25 s give
    // 1000.25.
    const double stamp = double(gst_element_get_base_time(pipeline_) + running) / GST_SECOND;
    // A stamp from another clock, or one that does not move on, is no capture time of ours.
    const double now = base::Clock::now();
    // With now 1000.3 and the previous stamp 1000.2, 1000.25 passes; one after now, over a second
    // old, or not later than the previous is dropped.
    if (stamp > now || stamp < now - 1 || stamp <= lastCaptureTime_) return std::nullopt;
    lastCaptureTime_ = stamp;
    return stamp;
}

TakenPicture DeviceVideoSource::failed(std::string reason) {
    stop();
    backOff(reason);
    return {TakenPicture::Outcome::failed, std::nullopt, std::move(reason)};
}

// A source that never gives a usable format would otherwise be started again every half second,
// each time with a line on the console.
void DeviceVideoSource::backOff(const std::string& reason) {
    if (reason != lastFailure_) base::Log::log(reason);
    lastFailure_ = reason;
    // From 0.5 s the wait doubles per failure, 1, 2, 4, 8, 16, then 30 rather than 32, and stays
    // there; the message comes only when the wait changes, so not again at 30.
    const double wait = retryWait_ == 0 ? kFirstRetrySeconds : std::min(2 * retryWait_, kLongestRetrySeconds);
    if (retryWait_ != 0 && wait != retryWait_) {
        base::Log::log(describe(camera_) + " keeps failing: it is tried again in " +
                       std::to_string(static_cast<int>(wait)) + " s");
    }
    retryWait_ = wait;
    // takePicture returns nothing new without starting until retryAt_.
    retryAt_ = base::Clock::now() + wait;
}

TakenPicture DeviceVideoSource::takePicture(PixelBuffer& picture, const PictureRequest& request) {
    std::lock_guard lock(mutex_);
    // Two captures may ask at once at different sizes (one ending as the next begins): the
    // pipeline changes size only once the new one has lasted, the rest is scaled.
    const bool otherSize = width_ != picture.width() || height_ != picture.height();
    // Counts takes in a row at a size other than the pipeline's; one at its size resets it, and at
    // 30 the pipeline stops and restarts at the new size.
    otherSizeRequests_ = otherSize ? otherSizeRequests_ + 1 : 0;
    if (pipeline_ && otherSizeRequests_ >= kRequestsBeforeResizing) stop();
    std::string failure;
    if (!pipeline_) {
        if (base::Clock::now() < retryAt_) return {TakenPicture::Outcome::nothingNew};
        if (!start(picture.width(), picture.height(), &failure)) return failed(failure);
    }
    // The bus is checked on each take, so a source that erred or ended fails the take and backs
    // off.
    failure = reportedFailure();
    if (!failure.empty()) return failed(failure);
    // A timeout of 0 takes the newest buffer without waiting.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0);
    const double now = base::Clock::now();
    if (!sample) {
        // No sample for more than kStallSeconds since the last one, or since start, fails the
        // source.
        if (now - lastPictureAt_ > kStallSeconds) return failed(describe(camera_) + " gives no pictures");
        return {TakenPicture::Outcome::nothingNew};
    }
    lastPictureAt_ = now;
    // A delivered sample resets the back-off, and clearing lastFailure_ lets the same reason be
    // logged again later.
    retryWait_ = 0;
    lastFailure_.clear();
    TakenPicture taken;
    GstVideoInfo info;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    bool converted = false;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        RawPicture raw{GST_VIDEO_INFO_NAME(&info)};
        // At most three planes are taken from the mapped buffer at their offsets; a packed layout
        // fills only the first.
        for (guint plane = 0; plane < GST_VIDEO_INFO_N_PLANES(&info) && plane < 3; ++plane) {
            raw.planes[plane] = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
            raw.strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
        }
        raw.width = GST_VIDEO_INFO_WIDTH(&info);
        raw.height = GST_VIDEO_INFO_HEIGHT(&info);
        // The converter reads the mapped memory, so the unmap comes after it.
        converted = converter_.convert(raw, picture, request.mirrored);
        gst_buffer_unmap(buffer, &map);
    }
    if (converted) {
        taken.captureTime = captureTimeOf(sample);
    } else {
        // An unknown layout or an unmappable buffer leaves the picture as it was, reported as
        // nothing new.
        taken.outcome = TakenPicture::Outcome::nothingNew;
    }
    gst_sample_unref(sample);
    return taken;
}

std::optional<ChosenMode> DeviceVideoSource::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

// The outcome, failure reason and capture time are discarded.
void DeviceVideoSource::drawPicture(PixelBuffer& picture, const PictureRequest& request) { takePicture(picture, request); }

}  // namespace media
