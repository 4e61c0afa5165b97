#pragma once
// Blocking calls on a webrtcbin, for peers that negotiate on a thread of their own: the stand-in's
// WHIP/WHEP peer and the latency benchmark's pair of raw peers. Descriptions are non-trickle: the
// local one is read once candidate gathering is complete.
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCSessionDescription GstWebRTCSessionDescription;

namespace standin {

// "create-offer" or "create-answer": the new description, or null.
GstWebRTCSessionDescription* createDescription(GstElement* webrtc, const char* signal);
// "set-local-description" or "set-remote-description"; false when webrtcbin refuses it.
bool applyDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* description);
// The local description as SDP text once gathering completes or the timeout passes; empty without one.
std::string gatheredLocalDescription(GstElement* webrtc, double timeoutSeconds);

}  // namespace standin
