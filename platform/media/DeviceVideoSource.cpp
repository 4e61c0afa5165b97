/*
 * Runs a GStreamer pipeline that turns a camera's pictures into BGRA at a requested size. The
 * pictures come either from a capture device found by display name or from a launch description,
 * and they go into an app sink that keeps only the newest sample. takePicture starts the pipeline
 * when it has none and checks the bus for errors and end of stream. It then pulls a sample without
 * waiting and copies it, scaled and mirrored as asked, into the caller's buffer. It adds a capture
 * time only when the stamp passes the checks in captureTimeOf. Each failure is logged and tears
 * the pipeline down, so the next take starts it again.
 */
#include "platform/media/DeviceVideoSource.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <libyuv.h>

#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

// Gives the camera's name for every failure message: its device name, or its source pipeline when
// it has no device name.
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

// A bin from a launch description, with ghost pads for its open ends when asked.
GstElement* DeviceVideoSource::parse(const std::string& description, bool ghostPads, std::string* failure) const {
    // With ghostPads set, the bin's open pads are exposed so the bin can be linked to a device
    // element. A link error at parse time means formats could not be matched, and it is reported
    // as unconvertible. A bin returned together with an error is released.
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), ghostPads, &error);
    if (!error) return bin;
    *failure = error->domain == GST_PARSE_ERROR && error->code == GST_PARSE_ERROR_LINK
                   ? unconvertible()
                   : describe(camera_) + " cannot be made: " + error->message;
    g_error_free(error);
    if (bin) gst_object_unref(bin);
    return nullptr;
}

GstElement* DeviceVideoSource::deviceElement(std::string* failure) const {
    // Lists the present video sources and makes an element for the first one whose display name
    // equals the camera's device name.
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstElement* element = nullptr;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item && !element; item = item->next) {
            gchar* name = gst_device_get_display_name(GST_DEVICE(item->data));
            if (name && camera_.deviceName == name) element = gst_device_create_element(GST_DEVICE(item->data), nullptr);
            g_free(name);
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    // This failure also covers a monitor that could not start, since element then stays null.
    if (!element) *failure = describe(camera_) + " is not connected";
    return element;
}

std::string DeviceVideoSource::unconvertible() const {
    return describe(camera_) + " gives no picture format that can be converted to " + std::to_string(width_) + " x " +
           std::to_string(height_);
}

bool DeviceVideoSource::start(int width, int height, std::string* failure) {
    width_ = width;
    height_ = height;
    // max-buffers=1 with drop=true keeps only the newest picture, and sync=false hands it over as
    // soon as it arrives, so a slow reader gets the latest picture instead of a backlog.
    const std::string converter = "videoconvert ! videoscale ! video/x-raw,format=BGRA,pixel-aspect-ratio=1/1,width=" +
                                  std::to_string(width) + ",height=" + std::to_string(height) +
                                  " ! appsink name=pictures max-buffers=1 drop=true sync=false";
    GstElement* graph = nullptr;
    if (!camera_.sourcePipeline.empty()) {
        // A source pipeline is joined to the converter in one description. A device instead gets
        // its element and a ghost-padded converter bin put into one bin and linked.
        graph = parse(camera_.sourcePipeline + " ! " + converter, false, failure);
    } else if (GstElement* device = deviceElement(failure)) {
        graph = gst_bin_new("device");
        gst_bin_add(GST_BIN(graph), device);
        GstElement* tail = parse(converter, true, failure);
        if (tail) gst_bin_add(GST_BIN(graph), tail);
        if (!tail || !gst_element_link(device, tail)) {
            // A failed link means no format the device offers fits the converter. When the parse
            // itself failed, its message is already in failure.
            if (tail) *failure = unconvertible();
            gst_object_unref(graph);
            graph = nullptr;
        }
    }
    if (!graph) return false;
    pipeline_ = gst_pipeline_new("camera");
    // Stamps on the monotonic system clock are times on the process clock.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
    gst_object_unref(clock);
    gst_bin_add(GST_BIN(pipeline_), graph);
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "pictures");
    // The stall timer starts here, so a camera that never sends a picture fails after
    // kStallSeconds, just like one that stops.
    lastPictureAt_ = base::Clock::now();
    // A reason posted on the bus, if there is one, is preferred over the generic message.
    if (!sink_ || gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const std::string reported = sink_ ? reportedFailure() : std::string();
        *failure = reported.empty() ? describe(camera_) + " cannot start" : reported;
        stop();
        return false;
    }
    return true;
}

void DeviceVideoSource::stop() {
    // Stopping with no pipeline does nothing. The state goes to NULL before the references are
    // dropped.
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_) gst_object_unref(sink_);
    gst_object_unref(pipeline_);
    sink_ = pipeline_ = nullptr;
}

// stop() itself takes no lock. pause, the destructor and takePicture hold mutex_ around it.
void DeviceVideoSource::pause() {
    std::lock_guard lock(mutex_);
    stop();
}

std::string DeviceVideoSource::reportedFailure() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    std::string failure;
    // Drains every pending error and end-of-stream message and keeps only the first as the
    // failure, so older messages are not reported again on later takes.
    while (GstMessage* message = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
        if (failure.empty() && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            failure = describe(camera_) + " stopped giving pictures";
        } else if (failure.empty()) {
            GError* error = nullptr;
            gchar* details = nullptr;
            gst_message_parse_error(message, &error, &details);
            // "not-negotiated" in the debug details means the formats could not be agreed, and it
            // is reported as unconvertible.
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
    // Under the manual clock, stamps on the system clock cannot be compared with the process
    // clock, so no capture time is given.
    if (base::Clock::isManual() || !GST_BUFFER_PTS_IS_VALID(buffer)) return std::nullopt;
    const guint64 running = gst_segment_to_running_time(gst_sample_get_segment(sample), GST_FORMAT_TIME,
                                                        GST_BUFFER_PTS(buffer));
    if (running == GST_CLOCK_TIME_NONE) return std::nullopt;
    // Base time plus running time is the absolute time on the pipeline's clock, which start set to
    // the system clock.
    const double stamp = double(gst_element_get_base_time(pipeline_) + running) / GST_SECOND;
    // A stamp from another clock, or one that does not move on, is no capture time of ours.
    const double now = base::Clock::now();
    // A stamp is accepted only within the last second and strictly after the previous one. With
    // now at 100.0, a stamp of 99.5 passes, while 98.9, 100.2 or a repeat of the last stamp give
    // none.
    if (stamp > now || stamp < now - 1 || stamp <= lastCaptureTime_) return std::nullopt;
    lastCaptureTime_ = stamp;
    return stamp;
}

// Logs the reason and tears the pipeline down; the returned picture has no capture time.
TakenPicture DeviceVideoSource::failed(std::string reason) {
    base::Log::log(reason);
    stop();
    return {TakenPicture::Outcome::failed, std::nullopt, std::move(reason)};
}

void DeviceVideoSource::copy(const uint8_t* pixels, int stride, int width, int height, PixelBuffer& picture,
                             bool mirrored) {
    auto* into = picture.baseAddress();
    const int intoStride = int(picture.bytesPerRow());
    // At the same size the picture is a straight copy or flip. Otherwise it is scaled, and a
    // mirrored one needs scratch space for the flip.
    if (width == picture.width() && height == picture.height()) {
        (mirrored ? libyuv::ARGBMirror : libyuv::ARGBCopy)(pixels, stride, into, intoStride, width, height);
        return;
    }
    if (!mirrored) {
        libyuv::ARGBScale(pixels, stride, width, height, into, intoStride, picture.width(), picture.height(),
                          libyuv::kFilterBilinear);
        return;
    }
    // The scratch buffer uses the destination's stride and height so that the flip can read it row
    // for row.
    scaled_.resize(size_t(intoStride) * size_t(picture.height()));
    libyuv::ARGBScale(pixels, stride, width, height, scaled_.data(), intoStride, picture.width(), picture.height(),
                      libyuv::kFilterBilinear);
    libyuv::ARGBMirror(scaled_.data(), intoStride, into, intoStride, picture.width(), picture.height());
}

TakenPicture DeviceVideoSource::takePicture(PixelBuffer& picture, const PictureRequest& request) {
    std::lock_guard lock(mutex_);
    // Two captures may ask at once at different sizes (one ending as the next begins): the
    // pipeline changes size only once the new one has lasted, the rest is scaled.
    const bool otherSize = width_ != picture.width() || height_ != picture.height();
    // Each request at a size other than the pipeline's counts up, and one at its size resets the
    // count. Only after kRequestsBeforeResizing such requests in a row is the pipeline restarted
    // at the new size. Until then, copy scales.
    otherSizeRequests_ = otherSize ? otherSizeRequests_ + 1 : 0;
    if (pipeline_ && otherSizeRequests_ >= kRequestsBeforeResizing) stop();
    std::string failure;
    if (!pipeline_ && !start(picture.width(), picture.height(), &failure)) return failed(failure);
    // The bus is checked on every take, so an error or end of stream becomes a failure before any
    // sample is pulled.
    failure = reportedFailure();
    if (!failure.empty()) return failed(failure);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0);
    const double now = base::Clock::now();
    if (!sample) {
        // Without a new sample the take is nothingNew until more than kStallSeconds have passed
        // since the last picture or the start; after that it fails.
        if (now - lastPictureAt_ > kStallSeconds) return failed(describe(camera_) + " gives no pictures");
        return {TakenPicture::Outcome::nothingNew};
    }
    lastPictureAt_ = now;
    TakenPicture taken;
    GstVideoInfo info;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // A sample whose caps or buffer cannot be read counts as nothingNew, but it has still reset
    // the stall timer above.
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        picture.lockBaseAddress();
        // Only plane 0 is read, because the sink's caps force BGRA, a single-plane layout. Its
        // offset and stride come from the sample's caps.
        copy(map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
             GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), picture, request.mirrored);
        picture.unlockBaseAddress();
        gst_buffer_unmap(buffer, &map);
        taken.captureTime = captureTimeOf(sample);
    } else {
        taken.outcome = TakenPicture::Outcome::nothingNew;
    }
    gst_sample_unref(sample);
    return taken;
}

// Drawing is a take whose outcome is dropped. A failure is still logged and still stops the
// pipeline.
void DeviceVideoSource::drawPicture(PixelBuffer& picture, const PictureRequest& request) { takePicture(picture, request); }

}  // namespace media
