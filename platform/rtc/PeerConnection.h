#pragma once
// A peer connection: transceivers, offer and descriptions, ICE gathering, statistics, close, and
// the delegate that hears of gathering and connection state. Completions and delegate events
// arrive on the stack's threads: callers hop to the main queue themselves.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtc/MediaStreamTrack.h"
#include "platform/rtc/RtpTransceiver.h"
#include "platform/rtc/Types.h"

namespace rtc {

class PeerConnection;

// Delegate events, on the stack's threads. Every one is optional.
class PeerConnectionDelegate {
public:
    virtual ~PeerConnectionDelegate() = default;
    virtual void iceGatheringStateChanged(PeerConnection& pc, IceGatheringState state) {}
    virtual void connectionStateChanged(PeerConnection& pc, PeerConnectionState state) {}
};

class PeerConnection {
public:
    // error: none on success.
    using OfferCompletion =
        std::function<void(const std::optional<SessionDescription>& offer, const std::optional<std::string>& error)>;
    using Completion = std::function<void(const std::optional<std::string>& error)>;
    using StatsCompletion = std::function<void(const StatsReport& report)>;

    virtual ~PeerConnection() = default;
    virtual std::shared_ptr<RtpTransceiver> addTransceiver(MediaKind kind, const TransceiverInit& init) = 0;
    virtual std::shared_ptr<RtpTransceiver> addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                           const TransceiverInit& init) = 0;
    virtual void offer(const MediaConstraints& constraints, OfferCompletion completion) = 0;
    virtual void setLocalDescription(const SessionDescription& description, Completion completion) = 0;
    virtual void setRemoteDescription(const SessionDescription& description, Completion completion) = 0;
    virtual IceGatheringState iceGatheringState() const = 0;
    // With the candidates gathered so far.
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const = 0;
    virtual std::vector<std::shared_ptr<RtpSender>> senders() const = 0;
    virtual void statistics(StatsCompletion completion) = 0;
    virtual void setDelegate(std::weak_ptr<PeerConnectionDelegate> delegate) = 0;
    virtual void close() = 0;
};

}  // namespace rtc
