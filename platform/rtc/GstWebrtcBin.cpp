#include "platform/rtc/GstWebrtcBin.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "platform/base/Config.h"

namespace rtc {

IceScope configuredIceScope() {
    return base::Config::shared().integer(kLoopbackOnlyConfigKey, 0) != 0 ? IceScope::loopback : IceScope::interfaces;
}

void prepareDtlsCertificate() {
    // The first DTLS decoder of the process makes the certificate every later one shares.
    if (GstElement* decoder = gst_element_factory_make("dtlsdec", nullptr)) gst_object_unref(decoder);
}

GstElement* addWebrtcBin(GstElement* pipeline, IceScope scope) {
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc) return nullptr;
    // One transport for every section. GStreamer 1.22's RTP session then learns each sender's clock
    // rate at its first report, with its lock let go in the middle of a walk of its sources: a
    // source that appears meanwhile makes GLib stop that walk with a CRITICAL, which is harmless.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return webrtc;
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        g_object_set(agent, "keepalive-conncheck", TRUE, "upnp", FALSE, nullptr);
        g_object_unref(agent);
    }
    if (scope == IceScope::loopback) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
    }
    gst_object_unref(ice);
    return webrtc;
}

GstPad* linkSendBranch(GstElement* pipeline, GstElement* webrtc, GstElement* branch, const char* padName) {
    gst_bin_add(GST_BIN(pipeline), branch);
    GstPad* sinkPad = gst_element_get_static_pad(webrtc, padName);
    if (!sinkPad) sinkPad = gst_element_request_pad_simple(webrtc, padName);
    if (sinkPad) {
        GstPad* srcPad = gst_element_get_static_pad(branch, "src");
        gst_pad_link(srcPad, sinkPad);
        gst_object_unref(srcPad);
    }
    gst_element_sync_state_with_parent(branch);
    return sinkPad;
}

void linkReceiveBranch(GstElement* pipeline, GstPad* pad, GstElement* branch) {
    gst_bin_add(GST_BIN(pipeline), branch);
    gst_element_sync_state_with_parent(branch);
    GstPad* sinkPad = gst_element_get_static_pad(branch, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

}  // namespace rtc
