#pragma once
// The webrtcbin every peer connection of this process is built on: bundled, host candidates only
// (no STUN or TURN server, no UPnP port mapping) and ICE consent checks on, so a peer that goes
// away fails the connection instead of leaving it "connected" forever.
//
// Where candidates are gathered is the one choice: on the machine's interfaces (production), or
// on 127.0.0.1 over UDP only (tests and the loopback WHIP/WHEP peer, which must never gather on or
// send to a real interface; libnice leaves the loopback address out unless asked). The process's
// stack takes the choice from the configuration key "webrtc_loopback_only": absent or 0 means the
// machine's interfaces.
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace rtc {

enum class IceScope { interfaces, loopback };

inline constexpr const char* kLoopbackOnlyConfigKey = "webrtc_loopback_only";

// What base::Config asks for.
IceScope configuredIceScope();

// GStreamer's DTLS elements make one certificate per process (an RSA key), when the first
// connection is made: up to seconds on a busy machine, inside that connection's deadline. This
// makes it now, once per process (later calls cost nothing), where no deadline runs: when the
// stack or the loopback peer starts.
void prepareDtlsCertificate();

// Makes a webrtcbin, adds it to `pipeline` and returns it; null when the element is missing.
GstElement* addWebrtcBin(GstElement* pipeline, IceScope scope);

// Media going out: adds `branch` (a bin whose ghost pad is "src") to `pipeline`, links it into the
// webrtcbin's sink pad `padName` (the one a transceiver already made, else one asked for; "sink_%u"
// asks for the next free one) and starts it with the pipeline. Returns that sink pad, which the
// caller unrefs (its "transceiver" is the one the branch feeds), or null when none was given.
GstPad* linkSendBranch(GstElement* pipeline, GstElement* webrtc, GstElement* branch, const char* padName = "sink_%u");

// Media coming in: adds `branch` (a bin whose ghost pad is "sink") to `pipeline`, starts it and
// links the webrtcbin's new source pad `pad` into it.
void linkReceiveBranch(GstElement* pipeline, GstPad* pad, GstElement* branch);

}  // namespace rtc
