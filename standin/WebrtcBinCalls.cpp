/*
 * Turns webrtcbin's promise-based action signals into blocking calls. emitAndWait emits a signal
 * with a new promise, waits on it and copies the reply so it outlives the promise.
 * createDescription takes the offer or answer out of that reply, and applyDescription treats an
 * "error" field as a refusal. gatheredLocalDescription polls the gathering state, then returns the
 * local description as SDP text.
 */
#include "standin/WebrtcBinCalls.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace standin {

namespace {

// Emits the signal with a promise and waits for its reply (a copy, or null without one).
GstStructure* emitAndWait(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* description) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, signal, description, promise);
    gst_promise_wait(promise);
    const GstStructure* reply = gst_promise_get_reply(promise);
    // The reply belongs to the promise and is freed with it, so only the copy can be returned.
    GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
    gst_promise_unref(promise);
    return copy;
}

}  // namespace

GstWebRTCSessionDescription* createDescription(GstElement* webrtc, const char* signal) {
    GstStructure* reply = emitAndWait(webrtc, signal, nullptr);
    if (!reply) return nullptr;
    // Any signal other than "create-offer" is read from the "answer" field.
    const char* field = std::strcmp(signal, "create-offer") == 0 ? "offer" : "answer";
    GstWebRTCSessionDescription* description = nullptr;
    // The description stays null when the reply has no such field; when it is found, the caller
    // owns and frees it.
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_structure_free(reply);
    return description;
}

bool applyDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* description) {
    GstStructure* reply = emitAndWait(webrtc, signal, description);
    // A missing reply counts as accepted; only an "error" field means refused.
    const bool refused = reply && gst_structure_has_field(reply, "error");
    if (reply) gst_structure_free(reply);
    return !refused;
}

std::string gatheredLocalDescription(GstElement* webrtc, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        GstWebRTCICEGatheringState state;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        // The state is polled every 10 ms. With a timeout of 5, it gives up after about 5 s and
        // reads whatever local description exists, even if gathering is still going.
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc, "local-description", &local, nullptr);
    // This is null when no local description has been set.
    if (!local) return "";
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string result = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return result;
}

}  // namespace standin
