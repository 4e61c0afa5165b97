#pragma once
// The stack's factory, one per stack: peer connections, sources, tracks on them, and the codecs the
// stack can send and receive.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtc/MediaSources.h"
#include "platform/rtc/MediaStreamTrack.h"
#include "platform/rtc/PeerConnection.h"
#include "platform/rtc/Types.h"

namespace rtc {

class PeerConnectionFactory {
public:
    virtual ~PeerConnectionFactory() = default;
    // Null when the stack cannot make one.
    virtual std::shared_ptr<PeerConnection> peerConnection(const Configuration& configuration,
                                                           const MediaConstraints& constraints,
                                                           std::weak_ptr<PeerConnectionDelegate> delegate) = 0;
    virtual std::shared_ptr<AudioSource> audioSource(const MediaConstraints& constraints) = 0;
    virtual std::shared_ptr<VideoSource> videoSource() = 0;
    virtual std::shared_ptr<AudioTrack> audioTrack(std::shared_ptr<AudioSource> source, const std::string& trackId) = 0;
    virtual std::shared_ptr<VideoTrack> videoTrack(std::shared_ptr<VideoSource> source, const std::string& trackId) = 0;
    // None when the stack has no such lookup.
    virtual std::optional<std::vector<CodecCapability>> senderCapabilities(MediaKind kind) const { return std::nullopt; }
    virtual std::optional<std::vector<CodecCapability>> receiverCapabilities(MediaKind kind) const { return std::nullopt; }
};

}  // namespace rtc
