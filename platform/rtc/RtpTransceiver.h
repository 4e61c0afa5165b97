#pragma once
// A transceiver of a peer connection: one media kind in one direction, with its sender (the
// published track and its RTP parameters) and, when it receives, the received track. Its codec
// preferences order the codecs it offers.
#include <memory>
#include <vector>

#include "platform/rtc/MediaStreamTrack.h"
#include "platform/rtc/Types.h"

namespace rtc {

class RtpSender {
public:
    virtual ~RtpSender() = default;
    virtual std::shared_ptr<MediaStreamTrack> track() const = 0;
    virtual RtpParameters parameters() const = 0;
    virtual void setParameters(const RtpParameters& parameters) = 0;
};

class RtpTransceiver {
public:
    virtual ~RtpTransceiver() = default;
    virtual MediaKind mediaType() const = 0;
    virtual TransceiverDirection direction() const = 0;
    virtual std::shared_ptr<RtpSender> sender() const = 0;
    // The received track (once the stack has one), else null.
    virtual std::shared_ptr<MediaStreamTrack> receiverTrack() const = 0;
    virtual void setCodecPreferences(std::vector<CodecCapability> codecs) = 0;
};

}  // namespace rtc
