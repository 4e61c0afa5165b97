// A WHEP answer's SDP body as a media server sends it, through the GStreamer stack's road into
// webrtcbin: parsed by GStreamer's SDP reader into a session description (as the stack does
// before it sets the remote description), then printed back, as the stack prints descriptions.
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <string>

#include "fuzz/FuzzTargets.h"

void fuzzRtcSdp(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // GStreamer asserts on an empty text (a critical on the console); the stack refuses it as well.
    if (text.c_str()[0] == '\0') return;
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK) {
        if (message) gst_sdp_message_free(message);
        return;
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    GstWebRTCSessionDescription* copy = gst_webrtc_session_description_copy(description);
    gchar* printed = gst_sdp_message_as_text(copy->sdp);
    // What GStreamer printed it reads again.
    GstSDPMessage* again = nullptr;
    if (gst_sdp_message_new_from_text(printed, &again) != GST_SDP_OK || !again) {
        fuzzCheckFailed("GStreamer cannot read the SDP it printed");
    }
    gst_sdp_message_free(again);
    g_free(printed);
    gst_webrtc_session_description_free(copy);
    gst_webrtc_session_description_free(description);
}
