#pragma once
// Where the media servers are: the RTMP, HLS and WebRTC bases and whether the service wants
// WebRTC video. The service steers each phone through four fields of the camera's record; the
// setters validate and store them in the standard user defaults, and the getters read them afresh
// on every call, so a change is seen at once everywhere in the process and after a restart.
// A base is accepted only when its host lies under the configured web domain. Bases come back
// without trailing "/", so a stream address never holds a double slash (see StreamPathScheme).
#include <optional>
#include <string>

namespace StreamEndpointKey {
inline constexpr const char* kRtmpBaseOverride = "qz_rtmp_base_override";
inline constexpr const char* kHlsBase = "qz_hls_base";
inline constexpr const char* kWebrtcBase = "qz_webrtc_base";
inline constexpr const char* kVideoTransport = "qz_video_transport";
}  // namespace StreamEndpointKey

// Never empty: the stored override, else "rtmp://<stream host>/live".
std::string qz_rtmp_base();
// None when the service switched HLS off, or when no HLS base was ever set and the RTMP base does
// not run on port 1936.
std::optional<std::string> qz_hls_base();
// The stored base, else one derived from the RTMP base (its host, port 8889, its path).
std::optional<std::string> qz_webrtc_base();
// Whether there is a WebRTC base to publish or talk through.
bool qz_has_webrtc_base();
bool qz_video_transport_is_webrtc();

// Each takes the record's field (the empty text when present but not text) and returns whether
// the stored state changed.
bool qz_set_rtmp_base_override(const std::string& value);
bool qz_set_hls_base(const std::string& value);
bool qz_set_webrtc_base(const std::string& value);
bool qz_set_video_transport(const std::string& value);
