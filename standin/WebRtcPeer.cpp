#include "standin/WebRtcPeer.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtc/GstWebrtcBin.h"
#include "standin/RtmpFeed.h"
#include "standin/WebrtcBinCalls.h"

namespace standin {

namespace {

constexpr double kGatherTimeout = 5;

GstCaps* rtpCaps(bool video) {
    return gst_caps_from_string(video ? "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
                                        "packetization-mode=(string)1"
                                      : "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
                                        "encoding-params=(string)2");
}

// One webrtcbin in its own pipeline, loopback ICE only. Its signal handlers hold it weakly (see
// connect()), so the last reference may go on a GStreamer thread: only after end(), which a
// session always gets before it is dropped.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session() {
        pipeline_ = gst_pipeline_new(nullptr);
        webrtc_ = rtc::addWebrtcBin(pipeline_, rtc::IceScope::loopback);
    }
    virtual ~Session() { end(); }

    // Stops the media and every handler: a handler that runs meanwhile finds no pipeline, and
    // stopping the pipeline waits for its streaming threads.
    void end() {
        GstElement* pipeline;
        {
            std::lock_guard lock(pipelineMutex_);
            pipeline = std::exchange(pipeline_, nullptr);
        }
        if (!pipeline) return;
        for (gulong handler : handlers_) g_signal_handler_disconnect(webrtc_, handler);
        handlers_.clear();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        ended();
    }

    // Applies the offer and returns the answer with the candidates gathered; empty on failure.
    std::string answer(const std::string& offerText) {
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        GstSDPMessage* sdp = nullptr;
        if (gst_sdp_message_new_from_text(offerText.c_str(), &sdp) != GST_SDP_OK || !sdp) return "";
        if (gst_sdp_message_medias_len(sdp) == 0) {
            gst_sdp_message_free(sdp);
            return "";
        }
        GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        prepare(offer->sdp);
        const bool applied = applyDescription(webrtc_, "set-remote-description", offer);
        gst_webrtc_session_description_free(offer);
        if (!applied) return "";

        GstWebRTCSessionDescription* answer = createDescription(webrtc_, "create-answer");
        if (!answer) return "";
        applyDescription(webrtc_, "set-local-description", answer);
        gst_webrtc_session_description_free(answer);
        answered();
        return gatheredLocalDescription(webrtc_, kGatherTimeout);
    }

protected:
    // Before the offer is applied: transceivers that should answer its sections.
    virtual void prepare(const GstSDPMessage* offer) {}
    // After the answer: every section has its transceiver.
    virtual void answered() {}
    // Once its media stopped.
    virtual void ended() {}

    // A handler's hold on the session: weak, so the handler never keeps it alive, and locked for
    // the handler's run, so ending the session cannot free it under a GStreamer thread.
    using Hold = std::weak_ptr<Session>;
    void connect(const char* signal, GCallback handler) {
        handlers_.push_back(g_signal_connect_data(webrtc_, signal, handler, new Hold(weak_from_this()),
                                                  [](gpointer data, GClosure*) { delete static_cast<Hold*>(data); },
                                                  GConnectFlags(0)));
    }

    GstElement* pipeline_ = nullptr;  // null once ended
    GstElement* webrtc_ = nullptr;
    std::mutex pipelineMutex_;
    std::vector<gulong> handlers_;  // set before the offer is applied
};

// Plays a stream to one WHEP player: compressed media pushed in from the publisher.
class Player : public Session {
public:
    ~Player() override {
        end();
        if (video_) gst_object_unref(video_);
        if (audio_) gst_object_unref(audio_);
    }
    // Each player gets its own buffer without the publisher's times: its appsrc stamps it on
    // arrival with this player's own running time. Pushed as they came (one buffer shared by every
    // player, timed by the publisher's pipeline), a player that joined after a viewer had vanished
    // without ending its session queued everything and sent nothing.
    void push(bool video, GstSample* sample) {
        GstBuffer* received = gst_sample_get_buffer(sample);
        if (!received) return;
        std::lock_guard lock(mutex_);
        GstElement* src = video ? video_ : audio_;
        if (!src) return;
        if (GstCaps* caps = gst_sample_get_caps(sample)) gst_app_src_set_caps(GST_APP_SRC(src), caps);
        GstBuffer* own = gst_buffer_copy(received);  // the media memory is shared, not copied
        GST_BUFFER_PTS(own) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(own) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(own) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(src), own);
    }

private:
    // Each of the player's receive-only sections gets a send-only transceiver of its kind (the caps
    // tell the kind, so the section finds it), and after the answer a sending branch on its pad.
    void prepare(const GstSDPMessage* offer) override {
        for (guint index = 0; index < gst_sdp_message_medias_len(offer); ++index) {
            const gchar* media = gst_sdp_media_get_media(gst_sdp_message_get_media(offer, index));
            bool video = media && g_str_equal(media, "video");
            if (!video && !(media && g_str_equal(media, "audio"))) continue;
            GstCaps* caps = rtpCaps(video);
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, caps,
                                  &transceiver);
            gst_caps_unref(caps);
            if (transceiver) gst_object_unref(transceiver);
            sections_.emplace_back(index, video);
        }
    }

    void answered() override {
        for (auto [index, video] : sections_) {
            GstElement* src = addBranch(index, video);
            std::lock_guard lock(mutex_);
            (video ? video_ : audio_) = src;
        }
    }

    GstElement* addBranch(guint index, bool video) {
        const char* description =
            video ? "appsrc name=src is-live=true do-timestamp=true format=time "
                    "caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! "
                    "rtph264pay pt=102 config-interval=-1 aggregate-mode=zero-latency"
                  : "appsrc name=src is-live=true do-timestamp=true format=time "
                    "caps=audio/x-opus,channel-mapping-family=0,channels=2,rate=48000 ! rtpopuspay pt=111";
        GError* error = nullptr;
        GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
        if (!bin) {
            if (error) g_error_free(error);
            return nullptr;
        }
        GstElement* src = gst_bin_get_by_name(GST_BIN(bin), "src");
        // A send-only transceiver already made its pad.
        const std::string padName = "sink_" + std::to_string(index);
        if (GstPad* sinkPad = rtc::linkSendBranch(pipeline_, webrtc_, bin, padName.c_str())) gst_object_unref(sinkPad);
        return src;
    }

    std::vector<std::pair<guint, bool>> sections_;
    std::mutex mutex_;
    GstElement* video_ = nullptr;
    GstElement* audio_ = nullptr;
};

// The players of one stream name, and its feed to the RTMP server when the peer has one.
struct Stream {
    std::mutex mutex;
    std::vector<std::weak_ptr<Player>> players;
    std::unique_ptr<RtmpFeed> feed;

    void forward(bool video, GstSample* sample) {
        if (feed) feed->push(video ? FeedMedia::pictures : FeedMedia::sound, sample);
        std::vector<std::shared_ptr<Player>> live;
        {
            std::lock_guard lock(mutex);
            std::erase_if(players, [](auto& player) { return player.expired(); });
            for (auto& player : players) live.push_back(player.lock());
        }
        for (auto& player : live) {
            if (player) player->push(video, sample);
        }
    }
};

// Receives a WHIP publisher's media and hands the compressed frames to the stream's players.
class Publisher : public Session {
public:
    explicit Publisher(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}
    ~Publisher() override { end(); }

private:
    // The name goes back to the camera's RTMP publish at once.
    void ended() override {
        if (stream_->feed) stream_->feed->stop();
    }
    void prepare(const GstSDPMessage*) override { connect("pad-added", G_CALLBACK(&Publisher::onPadAdded)); }

    static void onPadAdded(GstElement*, GstPad* pad, gpointer hold) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        if (auto self = static_cast<Hold*>(hold)->lock()) static_cast<Publisher&>(*self).receive(pad);
    }

    // A branch for the media of a new pad; its appsink's callbacks hold the stream, not the session.
    void receive(GstPad* pad) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
        bool video = media && g_str_equal(media, "video");
        gst_caps_unref(caps);
        std::lock_guard lock(pipelineMutex_);
        if (!pipeline_) return;
        const char* description =
            video ? "rtph264depay ! h264parse config-interval=-1 ! "
                    "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out sync=false"
                  : "rtpopusdepay ! appsink name=out sync=false";
        GError* error = nullptr;
        GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
        if (!bin) {
            if (error) g_error_free(error);
            return;
        }
        GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = video ? &Publisher::onVideo : &Publisher::onAudio;
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, new std::shared_ptr<Stream>(stream_),
                                   [](gpointer data) { delete static_cast<std::shared_ptr<Stream>*>(data); });
        gst_object_unref(out);
        rtc::linkReceiveBranch(pipeline_, pad, bin);
    }
    static GstFlowReturn onVideo(GstAppSink* sink, gpointer stream) { return forward(sink, stream, true); }
    static GstFlowReturn onAudio(GstAppSink* sink, gpointer stream) { return forward(sink, stream, false); }
    static GstFlowReturn forward(GstAppSink* sink, gpointer stream, bool video) {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        (*static_cast<std::shared_ptr<Stream>*>(stream))->forward(video, sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    std::shared_ptr<Stream> stream_;
};

}  // namespace

struct WebRtcPeer::Impl {
    std::string host;
    std::atomic<int> port{-1};
    std::atomic<int> lastPort{-1};
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<Stream>> streams;
    std::string rtmpFeedBase;
    std::map<std::string, std::shared_ptr<Session>> sessions;  // by resource id
    uint64_t nextId = 1;

    std::shared_ptr<Stream> stream(const std::string& name) {
        std::lock_guard lock(mutex);
        auto& stream = streams[name];
        if (!stream) {
            stream = std::make_shared<Stream>();
            if (!rtmpFeedBase.empty()) stream->feed = std::make_unique<RtmpFeed>(rtmpFeedBase + "/" + name);
        }
        return stream;
    }

    void offer(const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1];
        const bool publishing = request.matches[2] == "whip";
        auto stream = this->stream(name);
        std::shared_ptr<Session> session;
        if (publishing) {
            session = std::make_shared<Publisher>(stream);
        } else {
            auto player = std::make_shared<Player>();
            std::lock_guard lock(stream->mutex);
            stream->players.push_back(player);
            session = player;
        }
        std::string answer = session->answer(request.body);
        if (answer.empty()) {
            session->end();
            response.status = 400;
            response.set_content("offer not accepted", "text/plain");
            return;
        }
        std::string id;
        {
            std::lock_guard lock(mutex);
            id = std::to_string(nextId++);
            sessions[id] = session;
        }
        response.status = 201;
        response.set_header("Location", "/rtc/sessions/" + id);
        response.set_content(answer, "application/sdp");
    }

    void end(const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(mutex);
            auto found = sessions.find(request.matches[1]);
            if (found != sessions.end()) {
                session = found->second;
                sessions.erase(found);
            }
        }
        response.status = session ? 200 : 404;
        if (session) session->end();
    }
};

WebRtcPeer::WebRtcPeer() : impl_(std::make_unique<Impl>()) {}

WebRtcPeer::~WebRtcPeer() { stop(); }

void WebRtcPeer::feedRtmp(const std::string& rtmpBase) {
    std::lock_guard lock(impl_->mutex);
    impl_->rtmpFeedBase = rtmpBase;
}

bool WebRtcPeer::start(const std::string& host, int port) {
    if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
    for (const char* element : {"webrtcbin", "rtph264depay", "rtph264pay", "rtpopusdepay", "rtpopuspay", "h264parse",
                                "appsrc", "appsink"}) {
        GstElementFactory* factory = gst_element_factory_find(element);
        if (!factory) return false;
        gst_object_unref(factory);
    }
    rtc::prepareDtlsCertificate();
    impl_->host = host;
    impl_->server = std::make_unique<httplib::Server>();
    auto* impl = impl_.get();
    impl_->server->Post(R"(/rtc/([A-Za-z0-9_]{1,64})/(whip|whep))",
                        [impl](const httplib::Request& request, httplib::Response& response) { impl->offer(request, response); });
    impl_->server->Delete(R"(/rtc/sessions/([0-9]+))",
                          [impl](const httplib::Request& request, httplib::Response& response) { impl->end(request, response); });
    int bound = port == 0 ? impl_->server->bind_to_any_port(host) : (impl_->server->bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        impl_->server.reset();
        return false;
    }
    impl_->port = bound;
    impl_->lastPort = bound;
    impl_->listener = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!impl_->server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return impl_->server->is_running();
}

void WebRtcPeer::stop() {
    if (!impl_->server) return;
    impl_->server->stop();
    if (impl_->listener.joinable()) impl_->listener.join();
    impl_->server.reset();
    impl_->port = -1;
    std::map<std::string, std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(impl_->mutex);
        sessions.swap(impl_->sessions);
        impl_->streams.clear();
    }
    for (auto& [id, session] : sessions) session->end();
}

bool WebRtcPeer::restart() {
    if (impl_->server) return true;
    const int port = impl_->lastPort;
    return port > 0 && start(impl_->host, port);
}

int WebRtcPeer::port() const { return impl_->port; }

int WebRtcPeer::lastPort() const { return impl_->lastPort; }

std::string WebRtcPeer::baseUrl() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port) + "/rtc"; }

size_t WebRtcPeer::sessionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.size();
}

}  // namespace standin
