#pragma once
// The plain values the WebRTC stack's interfaces pass around: media kinds, transceiver directions,
// description types and states, descriptions, constraints, the peer connection's configuration,
// codec capabilities, RTP parameters and statistics.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rtc {

enum class MediaKind { audio, video };
enum class TransceiverDirection { sendRecv, sendOnly, recvOnly, inactive };
enum class SdpType { offer, answer };
enum class IceGatheringState { newState, gathering, complete };
enum class PeerConnectionState { newState, connecting, connected, disconnected, failed, closed };

struct SessionDescription {
    SdpType type = SdpType::offer;
    std::string sdp;
};

// Optional constraints, name to value ("googEchoCancellation" -> "false").
struct MediaConstraints {
    std::map<std::string, std::string> optional;
};

// What every peer connection of this application asks for: Unified Plan, no ICE servers, gather
// once, max-bundle, RTCP multiplexing required.
struct Configuration {
    bool unifiedPlan = true;
    std::vector<std::string> iceServers;
    bool gatherOnce = true;
    bool maxBundle = true;
    bool rtcpMuxRequired = true;
};

struct TransceiverInit {
    TransceiverDirection direction = TransceiverDirection::sendRecv;
    std::vector<std::string> streamIds;
};

// A codec the stack can send or receive; an empty MIME type is a malformed entry.
struct CodecCapability {
    std::string mimeType;  // "video/H264"
    int clockRate = 0;
    int channels = 0;
    std::string sdpFmtpLine;
    bool operator==(const CodecCapability&) const = default;
};

struct RtpEncodingParameters {
    std::optional<int> maxBitrateBps;            // none: no cap
    std::optional<double> scaleResolutionDownBy;  // none: no scaling
};

struct RtpParameters {
    std::vector<RtpEncodingParameters> encodings;
};

// One statistics entry: a type ("inbound-rtp", "outbound-rtp", "codec", ...) and its values,
// each a number or a text.
using StatsValue = std::variant<double, std::string>;
struct StatsEntry {
    std::string id;
    std::string type;
    std::map<std::string, StatsValue> values;
};
using StatsReport = std::vector<StatsEntry>;

}  // namespace rtc
