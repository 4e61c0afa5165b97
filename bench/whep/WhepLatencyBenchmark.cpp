// Glass-to-glass latency over WebRTC on loopback. The camera's real capture path (YMVideoCapture on
// the synthetic camera at 720p30, stamping each picture with its capture time) hands every passed
// picture to a WHIP session (QZRtc), which publishes through the stand-in's webrtcbin peer; the
// monitor's WHEP player (QZRtc into an ui::VideoView) plays it back. Then, with our path stopped,
// the same capture's pictures (the capture's delegate gets each one) go through two raw webrtcbin
// peers connected to each other directly, set up as a careful GStreamer user would: the capture's
// frame rate in the caps, the capture's NV12 into x264enc with the stack's settings (zero-latency
// tune, the same size and bit rate), H.264 over RTP, avdec_h264, its I420 pictures into an appsink
// that does not sync. Last, the same raw pair through a raw relay: two hops, as our path has by
// design (the stand-in's peer is the media server between camera and monitor). The sides are
// measured one after the other, each alone on the cores the bench runs on: run side by side they
// shared two cores and each slowed the other. For every picture a side shows, latency = the time
// it is shown - its capture stamp (one monotonic clock, one process), taken where the picture
// arrives (the view's renderer, the appsink's callback), so nothing polls. Each run connects each
// side afresh, lets it warm up, then measures it in its own window; it prints the median and 95th
// percentile of each, and at the end `ratio whep/raw` and `ratio whep/relayed` over the runs.
//
//   ninja -C build zorvik_bench_whep && taskset -c 4,5 build/bench/whep/zorvik_bench_whep [--runs 3]
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <cmath>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/StampedPictures.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "camera/publish/YMVideoCapture.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SyntheticVideoSource.h"
#include "platform/rtc/GstWebrtcBin.h"
#include "platform/ui/VideoView.h"
#include "standin/WebRtcPeer.h"
#include "standin/WebrtcBinCalls.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
constexpr uint64_t kCapturePreset720p = 2;
constexpr const char* kStream = "WHEPBNCH";
// How long a peer may gather candidates before its description is sent without the rest (s).
constexpr double kGatherTimeout = 5;
// The settings of the stack's WHIP sender, so both sides encode alike.
constexpr const char* kEncoder =
    "x264enc tune=zerolatency speed-preset=ultrafast threads=1 key-int-max=30 bitrate=1500 ! "
    "video/x-h264,profile=constrained-baseline";
constexpr const char* kPayloader = "rtph264pay pt=102 config-interval=-1 aggregate-mode=zero-latency";

// The stamp lies in the picture's top rows, read where the picture lies (the decoder's planes).
std::optional<double> stampOf(const media::VideoFrame& frame) {
    const auto& native = frame.nativeBuffer();
    return native ? media::SyntheticVideoSource::readCaptureTimeStamp(*native) : std::nullopt;
}

GstWebRTCSessionDescription* describe(GstWebRTCSDPType type, const std::string& text) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(text.c_str(), &sdp);
    return gst_webrtc_session_description_new(type, sdp);
}

// Two webrtcbin peers in this process, one sending the pictures it is given, the other decoding
// them and timing each as it comes out of the decoder; with `relayed`, a third pipeline between
// them receives the sender's RTP on one webrtcbin and sends it on to the receiver from another
// (depayloaded, parsed and payloaded again, decoded nowhere): the same two hops as the camera ->
// peer -> monitor road, set up independently of the stand-in's peer.
class RawPeers {
public:
    RawPeers(Latencies& latencies, bool relayed) : latencies_(latencies), relayed_(relayed) {}
    ~RawPeers() {
        for (GstElement* pipeline : {sender_, relay_, receiver_}) {
            if (!pipeline) continue;
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        if (source_) gst_object_unref(source_);
    }

    bool connect() {
        sender_ = gst_pipeline_new("raw-sender");
        receiver_ = gst_pipeline_new("raw-receiver");
        GstElement* sendBin = rtc::addWebrtcBin(sender_, rtc::IceScope::loopback);
        receiveBin_ = rtc::addWebrtcBin(receiver_, rtc::IceScope::loopback);
        if (!sendBin || !receiveBin_) return false;
        const std::string branch = "appsrc name=camera is-live=true do-timestamp=true format=time ! videoconvert ! "
                                   "video/x-raw,format={NV12,I420} ! " + std::string(kEncoder) + " ! " + kPayloader;
        GstElement* bin = gst_parse_bin_from_description(branch.c_str(), TRUE, nullptr);
        if (!bin) return false;
        source_ = gst_bin_get_by_name(GST_BIN(bin), "camera");
        if (!addSendBranch(sender_, sendBin, bin)) return false;
        g_signal_connect(receiveBin_, "pad-added", G_CALLBACK(&RawPeers::onPadAdded), this);
        GstElement* firstReceiver = receiveBin_;
        GstElement* relayOut = nullptr;
        if (relayed_) {
            relay_ = gst_pipeline_new("raw-relay");
            GstElement* relayIn = rtc::addWebrtcBin(relay_, rtc::IceScope::loopback);
            relayOut = rtc::addWebrtcBin(relay_, rtc::IceScope::loopback);
            relayBranch_ = gst_parse_bin_from_description(
                ("rtph264depay ! h264parse ! " + std::string(kPayloader)).c_str(), TRUE, nullptr);
            if (!relayIn || !relayOut || !relayBranch_ || !addSendBranch(relay_, relayOut, relayBranch_)) return false;
            g_signal_connect(relayIn, "pad-added", G_CALLBACK(&RawPeers::onRelayPadAdded), this);
            gst_element_set_state(relay_, GST_STATE_PLAYING);
            firstReceiver = relayIn;
        }
        gst_element_set_state(sender_, GST_STATE_PLAYING);
        gst_element_set_state(receiver_, GST_STATE_PLAYING);
        return negotiate(sendBin, firstReceiver) && (!relayOut || negotiate(relayOut, receiveBin_));
    }

    // The picture's memory goes into the pipeline as it is (held until the encoder is done with it),
    // so this side takes no copy off the capture's thread before the WHIP session gets the picture.
    // The caps follow the capture's layout (NV12 or BGRA), as the stack's sending branch does.
    void push(const std::shared_ptr<media::PixelBuffer>& picture) {
        const size_t size = packedSize(*picture);
        if (!source_ || size == 0) return;
        if (!format_ || *format_ != picture->format()) {
            format_ = picture->format();
            GstCaps* caps = gst_caps_new_simple(
                "video/x-raw", "format", G_TYPE_STRING, *format_ == media::PixelFormat::NV12 ? "NV12" : "BGRA", "width",
                G_TYPE_INT, kWidth, "height", G_TYPE_INT, kHeight, "framerate", GST_TYPE_FRACTION, kFrameRate, 1, nullptr);
            gst_app_src_set_caps(GST_APP_SRC(source_), caps);
            gst_caps_unref(caps);
        }
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY, picture->baseAddress(), size, 0, size, new std::shared_ptr<media::PixelBuffer>(picture),
            [](gpointer held) { delete static_cast<std::shared_ptr<media::PixelBuffer>*>(held); });
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    }

    double firstPictureAt() const { return firstPictureAt_; }

private:
    // `branch` (ending in RTP) into a send-only H.264 transceiver of `webrtc`.
    static bool addSendBranch(GstElement* pipeline, GstElement* webrtc, GstElement* branch) {
        GstPad* sinkPad = rtc::linkSendBranch(pipeline, webrtc, branch);
        if (!sinkPad) return false;
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
        gst_object_unref(sinkPad);
        if (!transceiver) return false;
        GstCaps* rtpCaps = gst_caps_from_string(
            "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,packetization-mode=(string)1");
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", rtpCaps,
                     nullptr);
        gst_caps_unref(rtpCaps);
        gst_object_unref(transceiver);
        return true;
    }

    // Non-trickle offer and answer between two webrtcbins.
    static bool negotiate(GstElement* offerer, GstElement* answerer) {
        GstWebRTCSessionDescription* offer = standin::createDescription(offerer, "create-offer");
        if (!offer) return false;
        standin::applyDescription(offerer, "set-local-description", offer);
        gst_webrtc_session_description_free(offer);
        GstWebRTCSessionDescription* remoteOffer =
            describe(GST_WEBRTC_SDP_TYPE_OFFER, standin::gatheredLocalDescription(offerer, kGatherTimeout));
        standin::applyDescription(answerer, "set-remote-description", remoteOffer);
        gst_webrtc_session_description_free(remoteOffer);
        GstWebRTCSessionDescription* answer = standin::createDescription(answerer, "create-answer");
        if (!answer) return false;
        standin::applyDescription(answerer, "set-local-description", answer);
        gst_webrtc_session_description_free(answer);
        GstWebRTCSessionDescription* remoteAnswer =
            describe(GST_WEBRTC_SDP_TYPE_ANSWER, standin::gatheredLocalDescription(answerer, kGatherTimeout));
        standin::applyDescription(offerer, "set-remote-description", remoteAnswer);
        gst_webrtc_session_description_free(remoteAnswer);
        return true;
    }

    static void onRelayPadAdded(GstElement*, GstPad* pad, RawPeers* self) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        GstPad* sinkPad = gst_element_get_static_pad(self->relayBranch_, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    // The decoder's I420 picture, as the stack's receiver takes it.
    static void onPadAdded(GstElement*, GstPad* pad, RawPeers* self) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        GstElement* bin = gst_parse_bin_from_description(
            "rtph264depay ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! appsink name=out sync=false",
            TRUE, nullptr);
        if (!bin) return;
        GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &RawPeers::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, self, nullptr);
        gst_object_unref(out);
        rtc::linkReceiveBranch(self->receiver_, pad, bin);
    }

    // The stamp read from the top rows of the mapped planes.
    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<RawPeers*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        const double now = base::Clock::now();
        if (self->firstPictureAt_ < 0) self->firstPictureAt_ = now;
        GstVideoInfo info;
        GstVideoFrame frame;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            std::vector<media::PixelBuffer::HeldPlane> planes;
            for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
                planes.push_back({static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)),
                                  size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane))});
            }
            if (auto top = media::PixelBuffer::wrap(media::PixelFormat::I420, GST_VIDEO_FRAME_WIDTH(&frame), 4, planes, nullptr)) {
                self->latencies_.measure(media::SyntheticVideoSource::readCaptureTimeStamp(*top), now);
            }
            gst_video_frame_unmap(&frame);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // The bytes of a 720p picture laid out as GStreamer's caps expect them (rows packed, NV12's
    // chroma right after its luma); 0 for any other picture.
    static size_t packedSize(const media::PixelBuffer& picture) {
        if (picture.width() != kWidth || picture.height() != kHeight) return 0;
        if (picture.format() == media::PixelFormat::BGRA) {
            return picture.bytesPerRow() == size_t(kWidth) * 4 ? size_t(kWidth) * kHeight * 4 : 0;
        }
        const bool packed = picture.bytesPerRowOfPlane(0) == size_t(kWidth) && picture.bytesPerRowOfPlane(1) == size_t(kWidth) &&
                            picture.baseAddressOfPlane(1) == picture.baseAddressOfPlane(0) + size_t(kWidth) * kHeight;
        return packed ? size_t(kWidth) * kHeight * 3 / 2 : 0;
    }

    Latencies& latencies_;
    const bool relayed_;
    std::optional<media::PixelFormat> format_;  // the capture's thread only
    GstElement* sender_ = nullptr;
    GstElement* relay_ = nullptr;
    GstElement* relayBranch_ = nullptr;  // owned by the relay's pipeline
    GstElement* receiver_ = nullptr;
    GstElement* receiveBin_ = nullptr;
    GstElement* source_ = nullptr;
    std::atomic<double> firstPictureAt_{-1};
};

// Takes the capture's pictures for the raw peers; the capture hands each to the WHIP session next.
class RawFeed : public YMVideoCaptureDelegate {
public:
    explicit RawFeed(RawPeers& peers) : peers_(peers) {}
    void pixelBuffer(VideoCapturing*, const std::shared_ptr<media::PixelBuffer>& picture) override {
        if (picture) peers_.push(picture);
    }

private:
    RawPeers& peers_;
};

std::shared_ptr<YMVideoCapture> startCamera() {
    stampEveryCamerasPictures();
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(kFrameRate);
    video->setSessionPreset(kCapturePreset720p);
    auto capture = YMVideoCapture::create(video);
    capture->setRunning(true);
    return capture;
}

// The WHEP player's view, timing every picture as the stack hands it over.
class TimedVideoView : public ui::VideoView {
public:
    explicit TimedVideoView(Latencies& latencies) : latencies_(latencies) {
        setContentMode(ui::ContentMode::scaleAspectFit);
        setUserInteractionEnabled(false);
    }
    void renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) override {
        const double now = base::Clock::now();
        if (frame) {
            double unset = -1;
            firstPictureAt_.compare_exchange_strong(unset, now);
            latencies_.measure(stampOf(*frame), now);
        }
        ui::VideoView::renderFrame(frame);
    }
    double firstPictureAt() const { return firstPictureAt_; }

private:
    Latencies& latencies_;
    std::atomic<double> firstPictureAt_{-1};
};

struct Options {
    double seconds = 20;
    double warmUp = 3;
    int runs = 3;
};

struct RunResult {
    Latencies whep;
    Latencies raw;
    Latencies relayed;
    double whepStartToFirst = -1;
    std::string failure;
};

// Connects, warms up and measures one side on the running capture; the other side is not running.
void measureWindow(const Options& options, Latencies& latencies, const std::function<bool()>& showsPictures) {
    auto& loop = base::RunLoop::main();
    latencies.countFrom(HUGE_VAL);
    loop.runUntil(showsPictures, 15);
    loop.runFor(options.warmUp);
    latencies.countFrom(base::Clock::now());
    loop.runFor(options.seconds);
}

// Our path alone: WHIP -> peer -> WHEP.
void measureWhep(const Options& options, standin::WebRtcPeer& peer, YMVideoCapture& capture, const std::string& stream,
                 RunResult& result) {
    auto& loop = base::RunLoop::main();
    std::string failure;
    auto fail = [&failure](const std::string& reason) { failure = reason; };
    auto publisher = QZRtc::qzWhipPublishVideoToURL(peer.baseUrl() + "/" + stream + "/whip", 8, [] {}, fail);
    if (!publisher || !loop.runUntil([&] { return publisher->negotiated() || !failure.empty(); }, 15) || !failure.empty()) {
        result.failure = "the WHIP publish did not start: " + failure;
        return;
    }
    capture.qzSetVideoWhipSink(publisher);
    loop.runFor(1.0);

    auto view = std::make_shared<TimedVideoView>(result.whep);
    const double startedAt = base::Clock::now();
    auto player = QZRtc::qzWhepPlayVideoFromURL(peer.baseUrl() + "/" + stream + "/whep", 12, view, [] {}, [] {},
                                                [](ui::Size) {}, fail);
    measureWindow(options, result.whep, [&] { return view->firstPictureAt() > 0 || !failure.empty(); });
    if (view->firstPictureAt() > 0) result.whepStartToFirst = view->firstPictureAt() - startedAt;

    capture.qzSetVideoWhipSink(nullptr);
    if (player) player->stop();
    publisher->stop();
    loop.runFor(0.5);
    if (!failure.empty()) result.failure = "WHEP failed: " + failure;
}

// A raw pair alone, direct or through the relay.
void measureRaw(const Options& options, YMVideoCapture& capture, bool relayed, Latencies& latencies, RunResult& result) {
    RawPeers rawPeers(latencies, relayed);
    if (!rawPeers.connect()) {
        result.failure = relayed ? "the relayed raw webrtcbin peers did not connect" : "the raw webrtcbin peers did not connect";
        return;
    }
    auto feed = std::make_shared<RawFeed>(rawPeers);
    capture.setDelegate(feed);
    measureWindow(options, latencies, [&] { return rawPeers.firstPictureAt() > 0; });
    capture.setDelegate({});
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    BenchArguments arguments("Glass-to-glass latency of WHIP -> stand-in peer -> WHEP against a raw webrtcbin pair, direct "
                             "and through a raw relay, 720p30, all fed by the same capture, each measured alone in its "
                             "own window.");
    arguments.option("--seconds", options.seconds, "measured seconds per run")
        .option("--warmup", options.warmUp, "seconds shown before a run is measured")
        .option("--runs", options.runs, "paired runs");
    if (auto exit = arguments.parse(argc, argv)) return *exit;

    auto& loop = base::RunLoop::main();
    base::Config::shared().set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");
    // Everything here talks over loopback only.
    base::Config::shared().set(rtc::kLoopbackOnlyConfigKey, 1);
    gst_init(nullptr, nullptr);
    if (!QZRtc::videoAvailable()) {
        std::fprintf(stderr, "GStreamer's WebRTC elements are missing\n");
        return 1;
    }
    standin::WebRtcPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the WHIP/WHEP peer did not start\n");
        return 1;
    }
    auto capture = startCamera();

    std::printf("glass-to-glass over WebRTC on loopback, %dx%d at %d fps, %d runs of %.0f s after %.0f s of warm-up; "
                "in each run our path, the raw pair and the raw pair through a raw relay, each alone on this process's cores\n",
                kWidth, kHeight, kFrameRate, options.runs, options.seconds, options.warmUp);
    RunRatios ratios;
    for (int index = 0; index < options.runs; ++index) {
        RunResult result;
        measureWhep(options, peer, *capture, std::string(kStream) + std::to_string(index), result);
        if (result.failure.empty()) measureRaw(options, *capture, false, result.raw, result);
        if (result.failure.empty()) measureRaw(options, *capture, true, result.relayed, result);
        std::printf("run %d%s%s\n", index + 1, result.failure.empty() ? "" : ": ", result.failure.c_str());
        std::printf("  WHIP -> peer -> WHEP (QZRtc)   %s\n", result.whep.summary().c_str());
        std::printf("  raw webrtcbin pair             %s\n", result.raw.summary().c_str());
        std::printf("  raw pair through a raw relay   %s\n", result.relayed.summary().c_str());
        if (result.whepStartToFirst > 0) std::printf("  WHEP start to first picture: %.0f ms\n", result.whepStartToFirst * 1e3);
        std::fflush(stdout);
        ratios.add("whep/raw", quotient(result.whep.at(0.5), result.raw.at(0.5)));
        ratios.add("whep/raw-p95", quotient(result.whep.at(0.95), result.raw.at(0.95)));
        ratios.add("whep/relayed", quotient(result.whep.at(0.5), result.relayed.at(0.5)));
        ratios.add("whep/relayed-p95", quotient(result.whep.at(0.95), result.relayed.at(0.95)));
    }
    capture->setRunning(false);
    loop.runFor(0.5);
    peer.stop();
    ratios.print();
    return 0;
}
