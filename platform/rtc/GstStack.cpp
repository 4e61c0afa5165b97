/*
 * Implements the Stack and PeerConnectionFactory on GStreamer: each peer connection is one
 * pipeline around a webrtcbin, to which sending branches (appsrc, encoder, payloader) and
 * receiving branches (depayloader, decoder, appsink) are linked. Local video goes from a capturer
 * into a GstVideoSource, which pushes wrapped pictures into its branch's appsrc; local sound goes
 * from the stack's shared GstAudioDevice into an audio branch's appsrc. Pads that webrtcbin adds
 * for received media are built into decode bins whose appsinks feed a GstVideoTrack's renderers or
 * the device's output. webrtcbin's asynchronous calls are bridged through promises whose handlers
 * run the completion on the replying thread, and every signal handler holds the connection only
 * weakly.
 */
#include "platform/rtc/GstStack.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "platform/base/Queue.h"
#include "platform/media/KeyFrameInterval.h"
#include "platform/media/PixelBuffer.h"
#include "platform/rtc/AudioSession.h"
#include "platform/rtc/FrameRateEstimate.h"
#include "platform/rtc/GstAudioDevice.h"
#include "platform/rtc/GstWebrtcBin.h"
#include "platform/rtc/PeerConnectionFactory.h"
#include "platform/rtc/ReceivedPicture.h"
#include "platform/rtc/Stack.h"

namespace rtc {

namespace {

// The same payload numbers are written literally into the rtpCaps strings and into the pt= of the
// send branches; they have to change together.
constexpr int kVideoPayload = 102;
constexpr int kAudioPayload = 111;
// The encoder's bit rate when a sender's encoding sets no cap; it matches the bitrate=1500 in the
// video branch description.
constexpr int kDefaultVideoKbps = 1500;
// A stalled video branch keeps at most this many camera pictures queued, dropping the oldest.
constexpr guint64 kBranchQueuePictures = 3;
// A joining player waits at most this many pictures, or this long with a slow camera, for a key
// frame (besides those it asks for): the bounds of the RTMP road's encoder.
constexpr int64_t kKeyFramePictures = 30;
constexpr double kKeyFrameSeconds = 1;

// Caps for one codec per kind. They serve as the caps of a receive-only transceiver and as the
// codec preferences of a send-only one; the 90000 video clock is also what statsFrom uses to tell
// video from audio.
GstCaps* rtpCaps(MediaKind kind) {
    return kind == MediaKind::video
               ? gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
                                      "packetization-mode=(string)1")
               : gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
                                      "encoding-params=(string)2");
}

// Reads a promise that has been answered: a state other than replied gives "no reply", a reply
// with an error field gives its message (or "error" when the GError is null), and a missing reply
// structure or a reply without error means success.
std::optional<std::string> promiseError(GstPromise* promise) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return "no reply";
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (!reply) return std::nullopt;
    GError* error = nullptr;
    if (gst_structure_has_field(reply, "error") && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr)) {
        std::string message = error ? error->message : "error";
        // The message is copied into the string before the GError is freed.
        if (error) g_error_free(error);
        return message;
    }
    return std::nullopt;
}

// A promise whose reply runs the handler (on the thread that replies).
GstPromise* promiseWith(std::function<void(GstPromise*)> handler) {
    // The handler is moved to the heap and freed by the destroy notify when the promise itself is
    // finalized, so it stays valid however long webrtcbin holds the promise after the caller drops
    // its reference.
    auto* stored = new std::function<void(GstPromise*)>(std::move(handler));
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) { (*static_cast<std::function<void(GstPromise*)>*>(data))(promise); },
        stored, [](gpointer data) { delete static_cast<std::function<void(GstPromise*)>*>(data); });
}

GstWebRTCSessionDescription* descriptionFrom(const SessionDescription& description) {
    // GStreamer asserts on an empty text; a refused text still leaves a message behind, partly
    // filled: neither is a description.
    if (description.sdp.c_str()[0] == '\0') return nullptr;
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.c_str(), &message) != GST_SDP_OK) {
        if (message) gst_sdp_message_free(message);
        return nullptr;
    }
    // Any SdpType other than offer is sent as an answer; the description takes over the parsed
    // message and frees it when it is freed.
    return gst_webrtc_session_description_new(
        description.type == SdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
}

// A track whose switch is the mute of a volume element. The same class serves a published track
// (the send branch's volume) and a received one (the receive branch's volume). A switch set before
// any element is bound is applied as soon as one is.
class GstAudioTrack : public AudioTrack {
public:
    explicit GstAudioTrack(std::string trackId) : trackId_(std::move(trackId)) {}
    ~GstAudioTrack() override {
        if (volume_) gst_object_unref(volume_);
    }
    std::string trackId() const override { return trackId_; }
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
        // Under the lock, so bindVolume cannot swap the element between the check and the set.
        if (volume_) g_object_set(volume_, "mute", !enabled, nullptr);
    }
    // The element that mutes the track's sound.
    void bindVolume(GstElement* volume) {
        std::lock_guard lock(mutex_);
        // Binding again releases the earlier element, so the switch follows only the latest
        // branch.
        if (volume_) gst_object_unref(volume_);
        volume_ = GST_ELEMENT(gst_object_ref(volume));
        g_object_set(volume_, "mute", !enabled_.load(), nullptr);
    }

private:
    std::string trackId_;
    // Atomic so isEnabled can read it without taking the mutex.
    std::atomic<bool> enabled_{true};
    std::mutex mutex_;
    GstElement* volume_ = nullptr;
};

// A received video track: it keeps its renderers and the size of the last picture, so a renderer
// hears of a new size before the first picture drawn at it.
class GstVideoTrack : public VideoTrack {
public:
    explicit GstVideoTrack(std::string trackId) : trackId_(std::move(trackId)) {}
    std::string trackId() const override { return trackId_; }
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    void addRenderer(std::shared_ptr<VideoRenderer> renderer) override {
        std::lock_guard lock(mutex_);
        renderers_.push_back(std::move(renderer));
    }
    void removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) override {
        std::lock_guard lock(mutex_);
        std::erase(renderers_, renderer);
    }

    // Decoded pictures, on the streaming thread, to the renderers in the order they were added.
    void deliver(const std::shared_ptr<const VideoFrame>& frame) {
        // The renderers are copied under the lock and called outside it, so a renderer may add or
        // remove renderers without deadlocking, and a slow renderer does not hold up addRenderer.
        std::vector<std::shared_ptr<VideoRenderer>> renderers;
        bool resized;
        {
            std::lock_guard lock(mutex_);
            renderers = renderers_;
            // The size starts at 0 by 0, so the first picture always counts as a resize and each
            // renderer present then gets setSize before its first frame.
            resized = frame->width() != width_ || frame->height() != height_;
            width_ = frame->width();
            height_ = frame->height();
        }
        // While disabled, pictures are dropped but their size is still recorded.
        if (!enabled_) return;
        for (auto& renderer : renderers) {
            if (resized) renderer->setSize({double(frame->width()), double(frame->height())});
            renderer->renderFrame(frame);
        }
    }

private:
    std::string trackId_;
    std::atomic<bool> enabled_{true};
    std::mutex mutex_;
    std::vector<std::shared_ptr<VideoRenderer>> renderers_;
    int width_ = 0;
    int height_ = 0;
};

// Carries nothing: published sound is taken from the stack's audio device, and audioTrack does not
// read its source.
class GstAudioSource : public AudioSource {};

// Camera frames into the sending branch: appsrc ! videoscale ! capsfilter ! ... ! x264enc. The
// scale-down is made by the capsfilter (even sizes), the bit rate by the encoder, and both are
// read back from those elements.
class GstVideoSource : public VideoSource {
public:
    // Bounds for media::KeyFrameInterval, which decides when the encoder is asked for a key frame.
    GstVideoSource() {
        keyFrames_.setMaxFrames(kKeyFramePictures);
        keyFrames_.setMaxDuration(kKeyFrameSeconds);
    }
    ~GstVideoSource() override {
        // Releases the references taken in bind; a source never bound holds none.
        for (GstElement* element : {appsrc_, sizeFilter_, encoder_}) {
            if (element) gst_object_unref(element);
        }
    }
    // Zero max-bytes lifts the byte limit so only the picture count bounds the queue; with
    // downstream leaking, a fourth waiting picture drops the oldest.
    void bind(GstElement* appsrc, GstElement* sizeFilter, GstElement* encoder) {
        std::lock_guard lock(mutex_);
        gst_app_src_set_max_bytes(GST_APP_SRC(appsrc), 0);
        gst_app_src_set_max_buffers(GST_APP_SRC(appsrc), kBranchQueuePictures);
        gst_app_src_set_leaky_type(GST_APP_SRC(appsrc), GST_APP_LEAKY_TYPE_DOWNSTREAM);
        appsrc_ = GST_ELEMENT(gst_object_ref(appsrc));
        sizeFilter_ = GST_ELEMENT(gst_object_ref(sizeFilter));
        encoder_ = GST_ELEMENT(gst_object_ref(encoder));
    }

    void didCaptureVideoFrame(VideoCapturer&, const std::shared_ptr<const VideoFrame>& frame) override {
        std::lock_guard lock(mutex_);
        const auto& picture = frame->nativeBuffer();
        // Pictures are dropped before bind, and any frame without a native buffer is dropped too.
        if (!appsrc_ || !picture) return;
        const GstVideoFormat format = videoFormatOf(picture->format());
        // x264enc holds a picture for a frame interval when its caps carry no frame rate.
        const int rate = frameRate_.add(frame->timeStampNs());
        // New caps are set only when the format, size or rate changes; setting them renegotiates
        // the branch, and applyScale recomputes the capsfilter's size for the new camera size.
        if (format != format_ || picture->width() != width_ || picture->height() != height_ || rate != GST_VIDEO_INFO_FPS_N(&info_)) {
            format_ = format;
            width_ = picture->width();
            height_ = picture->height();
            gst_video_info_set_format(&info_, format, width_, height_);
            // A rate of 0 over 1 is GStreamer's mark for a variable frame rate, which is what the
            // caps carry until the estimate has a value.
            GST_VIDEO_INFO_FPS_N(&info_) = rate;
            GST_VIDEO_INFO_FPS_D(&info_) = 1;
            GstCaps* caps = gst_video_info_to_caps(&info_);
            gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
            gst_caps_unref(caps);
            applyScale();
        }
        GstBuffer* buffer = wrappedPicture(frame);
        // Stamps are handed over in seconds (1,500,000,000 ns is 1.5); since key-int-max is at its
        // largest, these requests and the receivers' picture-loss reports are what make key
        // frames.
        if (keyFrames_.keyFrameAt(double(frame->timeStampNs()) / 1e9, false)) askEncoderForKeyFrame();
        gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
    }

    void applyEncoding(const RtpEncodingParameters& encoding) {
        std::lock_guard lock(mutex_);
        if (!encoder_) return;
        // Remembered so appliedEncoding reports a bit rate only when one was asked for; without a
        // cap the encoder goes back to 1500 kbps.
        capped_ = encoding.maxBitrateBps.has_value();
        // Bits per second become whole kilobits: 250000 bps gives 250, and 500 bps gives 0, raised
        // to 1.
        int kbps = capped_ ? std::max(1, *encoding.maxBitrateBps / 1000) : kDefaultVideoKbps;
        g_object_set(encoder_, "bitrate", static_cast<guint>(kbps), nullptr);
        // A missing scale means 1.0, which makes applyScale let the camera size through.
        wantedScale_ = encoding.scaleResolutionDownBy.value_or(1.0);
        applyScale();
    }

    // What the branch does now: the encoder's bit rate (when capped) and the ratio of the camera's
    // width to the width the capsfilter lets through (none while it passes the camera's size).
    RtpEncodingParameters appliedEncoding() const {
        std::lock_guard lock(mutex_);
        RtpEncodingParameters applied;
        if (!encoder_) return applied;
        guint kbps = 0;
        g_object_get(encoder_, "bitrate", &kbps, nullptr);
        if (capped_) applied.maxBitrateBps = static_cast<int>(kbps) * 1000;
        GstCaps* caps = nullptr;
        g_object_get(sizeFilter_, "caps", &caps, nullptr);
        int width = 0;
        // Caps that are ANY, or the bare video/x-raw set while nothing is scaled, carry no width,
        // so no scale is reported.
        if (caps && !gst_caps_is_any(caps) && gst_caps_get_size(caps) > 0 &&
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width) && width > 0 && width_ > 0) {
            // A 1280-wide camera at scale 2 gives a 640 filter and reports 2.0; at scale 3 the
            // filter is lround(426.67) = 427, made even as 426, so 1280 / 426 ≈ 3.005 is reported
            // rather than exactly 3.
            applied.scaleResolutionDownBy = double(width_) / width;
        }
        if (caps) gst_caps_unref(caps);
        return applied;
    }

private:
    // The picture's memory as it lies, its planes described by a video meta (their strides and
    // offsets are the capture's, not GStreamer's default): the frame is held until the branch is
    // done with the buffer, so nothing is copied on the capture's thread.
    static GstBuffer* wrappedPicture(const std::shared_ptr<const VideoFrame>& frame) {
        // Offsets are measured from plane 0's address, so plane 0 must lie lowest, and the size
        // runs to the end of the farthest plane.
        const auto& picture = frame->nativeBuffer();
        const size_t planes = picture->planeCount();
        uint8_t* start = picture->baseAddressOfPlane(0);
        gsize offsets[GST_VIDEO_MAX_PLANES] = {};
        gint strides[GST_VIDEO_MAX_PLANES] = {};
        size_t size = 0;
        for (size_t plane = 0; plane < planes; ++plane) {
            offsets[plane] = static_cast<gsize>(picture->baseAddressOfPlane(plane) - start);
            strides[plane] = static_cast<gint>(picture->bytesPerRowOfPlane(plane));
            // For NV12 1920 × 1080 with stride 1920, the chroma plane starts at 2,073,600 and has
            // 540 rows, giving 2,073,600 + 1920 × 540 = 3,110,400 bytes.
            size = std::max(size, offsets[plane] + picture->bytesPerRowOfPlane(plane) * picture->heightOfPlane(plane));
        }
        // The buffer owns a heap copy of the frame's shared_ptr, deleted by the notify when the
        // memory is released, so the capture's pixels outlive every element that reads them;
        // READONLY makes GStreamer copy before any write.
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY, start, size, 0, size, new std::shared_ptr<const VideoFrame>(frame),
            [](gpointer held) { delete static_cast<std::shared_ptr<const VideoFrame>*>(held); });
        // The meta carries the capture's own strides and offsets, which may include row padding
        // that the caps alone cannot describe.
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, videoFormatOf(picture->format()), picture->width(),
                                       picture->height(), static_cast<guint>(planes), offsets, strides);
        return buffer;
    }

    // BGRA, and any value outside the three cases, maps to BGRA.
    static GstVideoFormat videoFormatOf(media::PixelFormat format) {
        switch (format) {
            case media::PixelFormat::NV12: return GST_VIDEO_FORMAT_NV12;
            case media::PixelFormat::I420: return GST_VIDEO_FORMAT_I420;
            case media::PixelFormat::BGRA: break;
        }
        return GST_VIDEO_FORMAT_BGRA;
    }

    // Asked from downstream, as a receiver's picture-loss report does, so the next picture is one.
    void askEncoderForKeyFrame() {
        // Sent upstream from the encoder's source pad, as a downstream element would; TRUE asks
        // for the stream headers with the key frame.
        GstPad* pad = gst_element_get_static_pad(encoder_, "src");
        gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(pad);
    }

    // The capsfilter's size for the camera's size and the wanted scale: even, at least 2 by 2.
    void applyScale() {
        GstCaps* caps;
        if (wantedScale_ > 1.0 && width_ > 0 && height_ > 0) {
            // Each side is divided, rounded, made even and kept at least 2: 1920 × 1080 at 1.5
            // gives 1280 × 720, and 1080 at 1000 gives lround(1.08) = 1, which is 0 when made even
            // and so becomes 2.
            auto scaled = [this](int size) { return std::max(2, static_cast<int>(std::lround(size / wantedScale_)) & ~1); };
            caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, scaled(width_), "height", G_TYPE_INT,
                                       scaled(height_), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        } else {
            // Bare video/x-raw caps let any size through, so videoscale passes the camera's size
            // unchanged.
            caps = gst_caps_new_empty_simple("video/x-raw");
        }
        g_object_set(sizeFilter_, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

    // Guards every field below; pictures arrive on the capture's thread while encodings are
    // applied and read from the sender's.
    mutable std::mutex mutex_;
    GstElement* appsrc_ = nullptr;
    GstElement* sizeFilter_ = nullptr;
    GstElement* encoder_ = nullptr;
    GstVideoInfo info_{};
    GstVideoFormat format_ = GST_VIDEO_FORMAT_UNKNOWN;
    FrameRateEstimate frameRate_;
    media::KeyFrameInterval keyFrames_;
    int width_ = 0;
    int height_ = 0;
    double wantedScale_ = 1.0;
    bool capped_ = false;
};

// A published video track: the frames come from its source.
class GstLocalVideoTrack : public VideoTrack {
public:
    GstLocalVideoTrack(std::shared_ptr<GstVideoSource> source, std::string trackId)
        : source_(std::move(source)), trackId_(std::move(trackId)) {}
    std::string trackId() const override { return trackId_; }
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    // Renderers are not kept, so a published track draws no preview.
    void addRenderer(std::shared_ptr<VideoRenderer>) override {}
    void removeRenderer(const std::shared_ptr<VideoRenderer>&) override {}
    const std::shared_ptr<GstVideoSource>& source() const { return source_; }

private:
    std::shared_ptr<GstVideoSource> source_;
    std::string trackId_;
    std::atomic<bool> enabled_{true};
};

// Parameters of a sent track: a video sender hands them to its branch and reads them back from
// it; an audio sender only keeps them.
class GstRtpSender : public RtpSender {
public:
    // video is null for an audio track, or for a video track whose source is not this stack's;
    // such a sender only keeps its parameters.
    GstRtpSender(std::shared_ptr<MediaStreamTrack> track, std::shared_ptr<GstVideoSource> video)
        : track_(std::move(track)), video_(std::move(video)) {}
    std::shared_ptr<MediaStreamTrack> track() const override { return track_; }
    RtpParameters parameters() const override {
        // For a bound video branch, only the single encoding read back from the branch is
        // returned; the stored parameters are not.
        if (video_) return {{video_->appliedEncoding()}};
        std::lock_guard lock(mutex_);
        return parameters_;
    }
    void setParameters(const RtpParameters& parameters) override {
        // An empty encodings list leaves the branch as it is, though the list is still stored.
        if (video_ && !parameters.encodings.empty()) video_->applyEncoding(parameters.encodings.front());
        std::lock_guard lock(mutex_);
        parameters_ = parameters;
    }

private:
    std::shared_ptr<MediaStreamTrack> track_;
    std::shared_ptr<GstVideoSource> video_;
    mutable std::mutex mutex_;
    // Starts with one empty encoding, so a sender reports one encoding before anything is set.
    RtpParameters parameters_{{RtpEncodingParameters{}}};
};

// Wraps a webrtcbin transceiver, whose direction is fixed when it is created.
class GstTransceiver : public RtpTransceiver {
public:
    GstTransceiver(MediaKind kind, TransceiverDirection direction, GstWebRTCRTPTransceiver* transceiver,
                   std::shared_ptr<RtpSender> sender, std::shared_ptr<MediaStreamTrack> receiverTrack)
        : kind_(kind), direction_(direction), transceiver_(transceiver), sender_(std::move(sender)),
          receiverTrack_(std::move(receiverTrack)) {}
    // Releases the reference the constructor was handed.
    ~GstTransceiver() override { gst_object_unref(transceiver_); }
    MediaKind mediaType() const override { return kind_; }
    TransceiverDirection direction() const override { return direction_; }
    std::shared_ptr<RtpSender> sender() const override { return sender_; }
    std::shared_ptr<MediaStreamTrack> receiverTrack() const override { return receiverTrack_; }
    // Only the codecs this stack carries (H.264, Opus) can be preferred; the order is fixed.
    void setCodecPreferences(std::vector<CodecCapability>) override {}

private:
    MediaKind kind_;
    TransceiverDirection direction_;
    GstWebRTCRTPTransceiver* transceiver_;
    std::shared_ptr<RtpSender> sender_;
    std::shared_ptr<MediaStreamTrack> receiverTrack_;
};

// What an appsink's callbacks work on. GStreamer owns it with the callbacks and frees it when the
// appsink goes, so a callback never reaches the peer connection itself.
struct ReceivedVideo {
    std::shared_ptr<GstVideoTrack> track;

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data);
};

struct ReceivedSound {
    std::shared_ptr<GstAudioDevice> device;

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data);
};

// Pulls the sample, takes the buffer's PTS as the frame time (0 when the buffer has none), and
// delivers only pictures that receivedPicture accepts.
GstFlowReturn ReceivedVideo::onSample(GstAppSink* sink, gpointer data) {
    auto& received = *static_cast<ReceivedVideo*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const int64_t time = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer)) : 0;
    if (auto picture = receivedPicture(sample)) received.track->deliver(std::make_shared<VideoFrame>(picture, 0, time));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn ReceivedSound::onSample(GstAppSink* sink, gpointer data) {
    auto& received = *static_cast<ReceivedSound*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // The samples are interleaved stereo, so 3840 bytes are 1920 samples, that is 960 frames or 20
    // ms at 48 kHz.
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        received.device->play({reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t)});
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

template <typename Received>
void setSinkCallbacks(GstElement* bin, Received* received) {
    // Both receive branch descriptions name their appsink "sink". The callbacks own `received`,
    // which the destroy notify deletes when the callbacks are replaced or the appsink is
    // finalized.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Received::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, received,
                               [](gpointer data) { delete static_cast<Received*>(data); });
    gst_object_unref(sink);
}

// A peer connection is made with make_shared, then build, then used; close runs on the main
// thread, and the destructor runs it again, where it does nothing after the first time.
class GstPeerConnection : public PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
public:
    GstPeerConnection(std::weak_ptr<PeerConnectionDelegate> delegate, IceScope scope,
                      std::shared_ptr<GstAudioDevice> audioDevice)
        : delegate_(std::move(delegate)), scope_(scope), audioDevice_(std::move(audioDevice)) {}

    // The handlers are connected before PLAYING so no state change is missed; weak_from_this only
    // works here because the connection is already owned by a shared_ptr.
    bool build() {
        pipeline_ = gst_pipeline_new(nullptr);
        if (!pipeline_) return false;
        webrtc_ = addWebrtcBin(pipeline_, scope_);
        if (!webrtc_) return false;
        // An extra reference beyond the pipeline's, so webrtc_ stays valid after close drops the
        // pipeline.
        gst_object_ref(webrtc_);
        connect("notify::ice-gathering-state", G_CALLBACK(&GstPeerConnection::onGathering));
        connect("notify::connection-state", G_CALLBACK(&GstPeerConnection::onConnection));
        connect("pad-added", G_CALLBACK(&GstPeerConnection::onPadAdded));
        // On failure the factory returns null, and the destructor still closes the half-built
        // pipeline.
        return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    ~GstPeerConnection() override {
        close();
        if (webrtc_) gst_object_unref(webrtc_);
    }

    // Adds a receive-only transceiver and a fresh remote track of that kind, replacing any earlier
    // one; receive binds whichever track is current when the pad appears.
    std::shared_ptr<RtpTransceiver> addTransceiver(MediaKind kind, const TransceiverInit& init) override {
        GstCaps* caps = rtpCaps(kind);
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                              &transceiver);
        gst_caps_unref(caps);
        // Without a transceiver no track is made.
        if (!transceiver) return nullptr;
        std::shared_ptr<MediaStreamTrack> track;
        std::lock_guard lock(mutex_);
        if (kind == MediaKind::video) {
            videoTrack_ = std::make_shared<GstVideoTrack>("remote_video");
            track = videoTrack_;
        } else {
            audioTrack_ = std::make_shared<GstAudioTrack>("remote_audio");
            track = audioTrack_;
        }
        auto wrapped = std::make_shared<GstTransceiver>(kind, TransceiverDirection::recvOnly, transceiver, nullptr, track);
        transceivers_.push_back(wrapped);
        return wrapped;
    }

    std::shared_ptr<RtpTransceiver> addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                   const TransceiverInit& init) override;

    void offer(const MediaConstraints&, OfferCompletion completion) override {
        GstPromise* promise = promiseWith([completion](GstPromise* promise) {
            // Runs on the thread that replies: an error gives (nullopt, error), and a reply with
            // no offer gives neither.
            if (auto error = promiseError(promise)) return completion(std::nullopt, error);
            GstWebRTCSessionDescription* offer = nullptr;
            const GstStructure* reply = gst_promise_get_reply(promise);
            // The description is copied out of the reply and freed below once its text is taken.
            if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
            if (!offer) return completion(std::nullopt, std::nullopt);
            gchar* text = gst_sdp_message_as_text(offer->sdp);
            SessionDescription description{SdpType::offer, text};
            g_free(text);
            gst_webrtc_session_description_free(offer);
            completion(description, std::nullopt);
        });
        g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
        gst_promise_unref(promise);
    }
    void setLocalDescription(const SessionDescription& description, Completion completion) override {
        setDescription("set-local-description", description, std::move(completion));
    }
    void setRemoteDescription(const SessionDescription& description, Completion completion) override {
        setDescription("set-remote-description", description, std::move(completion));
    }

    IceGatheringState iceGatheringState() const override {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        // Read straight from the element each time, so callers see its current state, not a cached
        // one.
        g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
        switch (state) {
            case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE: return IceGatheringState::complete;
            case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: return IceGatheringState::gathering;
            // The new state and any value not named above both read as newState.
            default: return IceGatheringState::newState;
        }
    }

    std::optional<SessionDescription> localDescription() const override {
        GstWebRTCSessionDescription* description = nullptr;
        // The property gives a copy, freed after its text is taken; any type other than answer is
        // reported as offer.
        g_object_get(webrtc_, "local-description", &description, nullptr);
        if (!description) return std::nullopt;
        gchar* text = gst_sdp_message_as_text(description->sdp);
        SessionDescription result{description->type == GST_WEBRTC_SDP_TYPE_ANSWER ? SdpType::answer : SdpType::offer,
                                  text};
        g_free(text);
        gst_webrtc_session_description_free(description);
        return result;
    }

    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const override {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so callers iterate without holding it.
        return {transceivers_.begin(), transceivers_.end()};
    }

    std::vector<std::shared_ptr<RtpSender>> senders() const override {
        std::vector<std::shared_ptr<RtpSender>> senders;
        // Receive-only transceivers have no sender and are skipped; the order is the order in
        // which transceivers were added.
        for (auto& transceiver : transceivers()) {
            if (auto sender = transceiver->sender()) senders.push_back(sender);
        }
        return senders;
    }

    void statistics(StatsCompletion completion) override {
        // The completion is always called: with an empty report when there is no reply or no reply
        // structure.
        GstPromise* promise = promiseWith([completion](GstPromise* promise) {
            StatsReport report;
            if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
                if (const GstStructure* reply = gst_promise_get_reply(promise)) report = statsFrom(reply);
            }
            completion(report);
        });
        // A null pad asks for statistics of the whole connection.
        g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
        gst_promise_unref(promise);
    }

    void setDelegate(std::weak_ptr<PeerConnectionDelegate> delegate) override {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }

    // Stops the media and every callback: handlers are disconnected and the pipeline stopped
    // (which waits for the streaming threads). Main thread.
    void close() override {
        GstElement* pipeline;
        std::shared_ptr<GstAudioDevice> device;
        {
            std::lock_guard lock(mutex_);
            // Taking the pipeline under the lock makes close run once: a second call, or the
            // destructor, finds null and returns.
            pipeline = std::exchange(pipeline_, nullptr);
            device = audioDevice_;
        }
        if (!pipeline) return;
        // Handlers are disconnected before the pipeline stops, so none starts during teardown;
        // each handler's Hold is deleted by its destroy notify.
        for (gulong handler : handlers_) g_signal_handler_disconnect(webrtc_, handler);
        handlers_.clear();
        // The device drops its reference and stops feeding the microphone branch before the
        // pipeline goes to NULL.
        if (microphone_ && device) device->removeMicrophoneBranch(microphone_);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        // Frees the pipeline with its branches; webrtc_ survives through the extra reference taken
        // in build.
        gst_object_unref(pipeline);
    }

private:
    // A signal handler's hold on the connection: weak, so the handler never keeps it alive, and
    // locked for the handler's run, so close() cannot free it under a GStreamer thread. The last
    // reference is never dropped on that thread (closing waits for it): it goes to the main queue.
    using Hold = std::weak_ptr<GstPeerConnection>;

    void connect(const char* signal, GCallback handler) {
        // Each handler gets its own Hold, freed when the handler is disconnected or the element is
        // finalized.
        handlers_.push_back(g_signal_connect_data(webrtc_, signal, handler, new Hold(weak_from_this()),
                                                  [](gpointer data, GClosure*) { delete static_cast<Hold*>(data); },
                                                  GConnectFlags(0)));
    }

    template <typename Step>
    static void withConnection(gpointer hold, Step step) {
        // The lock fails once the last shared_ptr is gone, and then the handler does nothing.
        auto self = static_cast<Hold*>(hold)->lock();
        if (!self) return;
        step(*self);
        base::Queue::main()->async([self = std::move(self)] {});
    }

    std::shared_ptr<PeerConnectionDelegate> delegate() const {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so a delegate can call back into the
        // connection.
        return delegate_.lock();
    }

    void setDescription(const char* signal, const SessionDescription& description, Completion completion) {
        GstWebRTCSessionDescription* parsed = descriptionFrom(description);
        // An unreadable description completes at once on the calling thread; otherwise the
        // completion runs later on the replying thread.
        if (!parsed) return completion(std::string("unreadable SDP"));
        GstPromise* promise = promiseWith([completion](GstPromise* promise) { completion(promiseError(promise)); });
        g_signal_emit_by_name(webrtc_, signal, parsed, promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(parsed);
    }

    static StatsReport statsFrom(const GstStructure* reply);

    static void onGathering(GstElement*, GParamSpec*, gpointer hold) {
        withConnection(hold, [](GstPeerConnection& self) {
            // The state is read back from the element rather than from the notification's
            // arguments.
            auto state = self.iceGatheringState();
            if (auto delegate = self.delegate()) delegate->iceGatheringStateChanged(self, state);
        });
    }

    static void onConnection(GstElement* webrtc, GParamSpec*, gpointer hold) {
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        // Indexed by GstWebRTCPeerConnectionState, whose values 0 to 5 run from new to closed in
        // this order: CONNECTED (2) maps to states[2], connected.
        static const PeerConnectionState states[] = {PeerConnectionState::newState, PeerConnectionState::connecting,
                                                     PeerConnectionState::connected, PeerConnectionState::disconnected,
                                                     PeerConnectionState::failed, PeerConnectionState::closed};
        // Values outside 0 to 5 are ignored instead of indexing past the table.
        if (state < 0 || state > GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) return;
        withConnection(hold, [state](GstPeerConnection& self) {
            if (auto delegate = self.delegate()) delegate->connectionStateChanged(self, states[state]);
        });
    }

    static void onPadAdded(GstElement*, GstPad* pad, gpointer hold) {
        // Sink pads requested by the send branches also fire pad-added; only source pads carry
        // received media.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        // The step runs synchronously inside withConnection, so the pad is still valid while it is
        // used.
        withConnection(hold, [pad](GstPeerConnection& self) { self.receive(pad); });
    }

    // Received media: video is decoded to I420 pictures for the renderers (a player that joins
    // mid-stream asks for a key frame and shows no half-decoded picture); sound is decoded, muted
    // by the track's switch and played on the stack's output.
    void receive(GstPad* pad) {
        // A new pad may not have current caps yet, so its possible caps are queried instead.
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
        // Any media other than video, including a missing field, is treated as audio.
        bool video = media && std::strcmp(media, "video") == 0;
        gst_caps_unref(caps);
        std::lock_guard lock(mutex_);
        // After close no branch is added.
        if (!pipeline_) return;
        // Video: the depayloader asks for and waits for a key frame, the decoder drops corrupt
        // output, and the appsink keeps at most 2 pictures, dropping the oldest. sync=false hands
        // buffers over as they are decoded, without waiting on the clock.
        const char* description =
            video ? "rtph264depay request-keyframe=true wait-for-keyframe=true ! h264parse ! avdec_h264 output-corrupt=false ! "
                    "videoconvert ! video/x-raw,format=I420 ! "
                    "appsink name=sink sync=false max-buffers=2 drop=true"
                  : "rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
                    "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! volume name=volume ! "
                    "appsink name=sink sync=false";
        GError* error = nullptr;
        GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
        if (!bin) {
            if (error) g_error_free(error);
            return;
        }
        // Callbacks are set only when there is something to feed: a remote video track made by
        // addTransceiver, or the audio device for sound.
        if (video && videoTrack_) {
            setSinkCallbacks(bin, new ReceivedVideo{videoTrack_});
        } else if (!video && audioDevice_) {
            setSinkCallbacks(bin, new ReceivedSound{audioDevice_});
            if (audioTrack_) {
                GstElement* volume = gst_bin_get_by_name(GST_BIN(bin), "volume");
                // Binding applies the remote track's current switch to this branch's volume.
                audioTrack_->bindVolume(volume);
                gst_object_unref(volume);
            }
        }
        linkReceiveBranch(pipeline_, pad, bin);
    }

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;  // held until destruction, so calls after close() stay harmless
    GstElement* microphone_ = nullptr;  // the published sound's appsrc (owned by the pipeline)
    std::vector<gulong> handlers_;       // main thread
    mutable std::mutex mutex_;  // pipeline_, delegate_, transceivers_, the received tracks
    std::weak_ptr<PeerConnectionDelegate> delegate_;
    const IceScope scope_;
    const std::shared_ptr<GstAudioDevice> audioDevice_;
    std::vector<std::shared_ptr<GstTransceiver>> transceivers_;
    std::shared_ptr<GstVideoTrack> videoTrack_;
    std::shared_ptr<GstAudioTrack> audioTrack_;
};

// Sending branches: the microphone's slices (from the stack's audio device) or the frames pushed
// into the track's source, each encoded and payloaded for webrtcbin.
std::shared_ptr<RtpTransceiver> GstPeerConnection::addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                                  const TransceiverInit&) {
    // Builds a sending branch for a local track, links it to webrtcbin, and turns the transceiver
    // made for it into a send-only one.
    bool video = track->kind() == MediaKind::video;
    // The encoder makes no key frames by a count of its own: the video source asks for them. The
    // camera's NV12 reaches it as it is (x264 keeps its pictures in NV12); other layouts are converted.
    std::string description =
        video ? "appsrc name=camera is-live=true do-timestamp=true format=time ! videoscale add-borders=false ! "
                "capsfilter name=size ! videoconvert ! video/x-raw,format={NV12,I420} ! "
                "x264enc name=encoder tune=zerolatency speed-preset=ultrafast threads=1 key-int-max=2147483647 bitrate=1500 ! "
                "video/x-h264,profile=constrained-baseline ! rtph264pay pt=102 config-interval=-1 aggregate-mode=zero-latency"
              : "appsrc name=microphone is-live=true do-timestamp=true format=time ! audioconvert ! audioresample ! "
                "volume name=volume ! opusenc ! rtpopuspay pt=111";
    GError* error = nullptr;
    // TRUE gives the bin ghost pads for its unlinked pads, here the payloader's source, which is
    // what gets linked to webrtcbin.
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin) {
        if (error) g_error_free(error);
        return nullptr;
    }
    std::shared_ptr<GstVideoSource> videoSource;
    if (video) {
        // Only tracks made by this stack carry a source; for any other track the branch is built
        // but nobody pushes into its appsrc.
        auto local = std::dynamic_pointer_cast<GstLocalVideoTrack>(track);
        videoSource = local ? local->source() : nullptr;
        if (videoSource) {
            GstElement* camera = gst_bin_get_by_name(GST_BIN(bin), "camera");
            GstElement* size = gst_bin_get_by_name(GST_BIN(bin), "size");
            GstElement* encoder = gst_bin_get_by_name(GST_BIN(bin), "encoder");
            videoSource->bind(camera, size, encoder);
            // bind took its own references, so the ones from the lookups are released.
            for (GstElement* element : {camera, size, encoder}) gst_object_unref(element);
        }
    } else {
        // The local audio track's switch mutes this send branch's volume.
        if (auto audio = std::dynamic_pointer_cast<GstAudioTrack>(track)) {
            GstElement* volume = gst_bin_get_by_name(GST_BIN(bin), "volume");
            audio->bindVolume(volume);
            gst_object_unref(volume);
        }
        GstElement* microphone = gst_bin_get_by_name(GST_BIN(bin), "microphone");
        if (audioDevice_) audioDevice_->addMicrophoneBranch(microphone);
        std::lock_guard lock(mutex_);
        microphone_ = microphone;
        gst_object_unref(microphone);  // the pipeline keeps it
    }
    GstPad* sinkPad = linkSendBranch(pipeline_, webrtc_, bin);
    if (!sinkPad) return nullptr;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // The webrtcbin sink pad the branch ends on carries the transceiver that webrtcbin made for
    // it, returned with a reference that GstTransceiver then owns.
    g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
    gst_object_unref(sinkPad);
    if (!transceiver) return nullptr;
    GstCaps* caps = rtpCaps(track->kind());
    // Set after linking: the transceiver only sends, and the single codec of its kind is
    // preferred.
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps,
                 nullptr);
    gst_caps_unref(caps);
    auto wrapped = std::make_shared<GstTransceiver>(track->kind(), TransceiverDirection::sendOnly, transceiver,
                                                    std::make_shared<GstRtpSender>(track, videoSource), nullptr);
    std::lock_guard lock(mutex_);
    transceivers_.push_back(wrapped);
    return wrapped;
}

// Maps webrtcbin's stats types to the standard type names; every other type is reported as
// "other".
const char* statsTypeName(GstWebRTCStatsType type) {
    switch (type) {
        case GST_WEBRTC_STATS_CODEC: return "codec";
        case GST_WEBRTC_STATS_INBOUND_RTP: return "inbound-rtp";
        case GST_WEBRTC_STATS_OUTBOUND_RTP: return "outbound-rtp";
        case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return "remote-inbound-rtp";
        case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return "remote-outbound-rtp";
        case GST_WEBRTC_STATS_TRANSPORT: return "transport";
        case GST_WEBRTC_STATS_PEER_CONNECTION: return "peer-connection";
        default: return "other";
    }
}

// Counters under their standard names; the media kind comes from the codec entry with the same
// SSRC (webrtcbin's own codec ids and kinds are unreliable under max-bundle).
StatsReport GstPeerConnection::statsFrom(const GstStructure* reply) {
    StatsReport report;
    std::map<guint, std::string> kindBySsrc;
    std::vector<std::optional<guint>> ssrcs;
    // Each structure field of the reply is one entry named by its id; fields that are not
    // structures, or have no type, are skipped.
    for (int i = 0; i < gst_structure_n_fields(reply); ++i) {
        const gchar* name = gst_structure_nth_field_name(reply, i);
        const GValue* value = gst_structure_get_value(reply, name);
        if (!GST_VALUE_HOLDS_STRUCTURE(value)) continue;
        const GstStructure* entry = gst_value_get_structure(value);
        GstWebRTCStatsType type;
        if (!gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) continue;
        StatsEntry stats{name, statsTypeName(type), {}};
        guint64 count = 0;
        // Counters are stored as doubles under camelCase names; an entry without them just has
        // fewer values.
        if (gst_structure_get_uint64(entry, "packets-received", &count)) stats.values["packetsReceived"] = double(count);
        if (gst_structure_get_uint64(entry, "packets-sent", &count)) stats.values["packetsSent"] = double(count);
        guint ssrc = 0, clockRate = 0;
        bool hasSsrc = gst_structure_get_uint(entry, "ssrc", &ssrc);
        if (type == GST_WEBRTC_STATS_CODEC && hasSsrc && gst_structure_get_uint(entry, "clock-rate", &clockRate)) {
            // A codec entry with SSRC 1234 and clock rate 90000 marks 1234 as video; any other
            // clock rate, such as 48000, marks it as audio.
            kindBySsrc[ssrc] = clockRate == 90000 ? "video" : "audio";
        }
        // Kept index for index with report, so the second pass can find each entry's SSRC.
        ssrcs.push_back(hasSsrc ? std::optional<guint>(ssrc) : std::nullopt);
        report.push_back(std::move(stats));
    }
    for (size_t i = 0; i < report.size(); ++i) {
        // A second pass, because a codec entry may come after the RTP entry with the same SSRC;
        // codec entries and entries with no SSRC get no kind.
        if (report[i].type == "codec" || !ssrcs[i]) continue;
        auto kind = kindBySsrc.find(*ssrcs[i]);
        if (kind != kindBySsrc.end()) report[i].values["kind"] = kind->second;
    }
    return report;
}

// One audio device is shared by every peer connection this stack makes, and the stack's audio
// session switches it on and off.
class GstStackImpl : public Stack, public PeerConnectionFactory, public std::enable_shared_from_this<GstStackImpl> {
public:
    explicit GstStackImpl(IceScope scope) : scope_(scope), audioDevice_(GstAudioDevice::create()) {
        // Called under the session's configuration lock, so the configuration read is the one in force.
        audioSession_.setEnabledObserver([device = audioDevice_, &session = audioSession_](bool enabled) {
            device->setEnabled(enabled, session.defaultConfiguration());
        });
    }

    bool hasPeerConnections() const override { return true; }
    bool hasVideo() const override { return true; }
    // Returns the stack itself, which works only because create owns it through make_shared.
    std::shared_ptr<PeerConnectionFactory> factory() override { return shared_from_this(); }
    AudioSession& audioSession() override { return audioSession_; }
    std::shared_ptr<media::AudioOutput> audioOutput() const override { return audioDevice_->output(); }

    std::shared_ptr<PeerConnection> peerConnection(const Configuration&, const MediaConstraints&,
                                                   std::weak_ptr<PeerConnectionDelegate> delegate) override {
        auto pc = std::make_shared<GstPeerConnection>(std::move(delegate), scope_, audioDevice_);
        // On a failed build the connection is dropped, and its destructor closes whatever was
        // built.
        return pc->build() ? pc : nullptr;
    }
    std::shared_ptr<AudioSource> audioSource(const MediaConstraints&) override {
        return std::make_shared<GstAudioSource>();
    }
    std::shared_ptr<VideoSource> videoSource() override { return std::make_shared<GstVideoSource>(); }
    std::shared_ptr<AudioTrack> audioTrack(std::shared_ptr<AudioSource>, const std::string& trackId) override {
        // The track holds only the switch; the sound itself comes from the audio device.
        return std::make_shared<GstAudioTrack>(trackId);
    }
    std::shared_ptr<VideoTrack> videoTrack(std::shared_ptr<VideoSource> source, const std::string& trackId) override {
        // A source from another stack casts to null, and the track's branch is then never fed.
        return std::make_shared<GstLocalVideoTrack>(std::dynamic_pointer_cast<GstVideoSource>(source), trackId);
    }
    // What the installed elements carry.
    std::optional<std::vector<CodecCapability>> senderCapabilities(MediaKind kind) const override {
        // Sending and receiving report the same single codec per kind, matching rtpCaps.
        return capabilities(kind);
    }
    std::optional<std::vector<CodecCapability>> receiverCapabilities(MediaKind kind) const override {
        return capabilities(kind);
    }

private:
    static std::vector<CodecCapability> capabilities(MediaKind kind) {
        if (kind == MediaKind::video) return {{"video/H264", 90000, 0, "packetization-mode=1"}};
        return {{"audio/opus", 48000, 2, ""}};
    }

    const IceScope scope_;
    const std::shared_ptr<GstAudioDevice> audioDevice_;
    AudioSession audioSession_;
};

}  // namespace

std::shared_ptr<Stack> GstStack::create() { return create(configuredIceScope()); }

std::shared_ptr<Stack> GstStack::create(IceScope scope) {
    // A failed GStreamer initialization gives no stack.
    if (!gst_init_check(nullptr, nullptr, nullptr)) return nullptr;
    // Every element the branches or webrtcbin need: if any is missing, create returns null instead
    // of the first connection failing later.
    for (const char* element : {"webrtcbin", "nicesrc", "dtlssrtpenc", "x264enc", "avdec_h264", "h264parse", "opusenc",
                                "opusdec", "rtph264pay", "rtph264depay", "rtpopuspay", "rtpopusdepay", "appsrc",
                                "appsink", "videoconvert", "videoscale", "audioconvert", "audioresample", "volume"}) {
        GstElementFactory* factory = gst_element_factory_find(element);
        if (!factory) return nullptr;
        gst_object_unref(factory);
    }
    prepareDtlsCertificate();
    return std::make_shared<GstStackImpl>(scope);
}

}  // namespace rtc
