#pragma once
// What the camera capture needs of a WHIP publisher: somewhere to hand each picture that passed
// its gate, stamped with its capture time. The capture holds only this, so it knows nothing of the
// peer connection behind it.
#include <cstdint>
#include <memory>

namespace media {
class PixelBuffer;
}

class WhipVideoSink {
public:
    virtual ~WhipVideoSink() = default;
    // One camera picture and its presentation time in whole nanoseconds; called on the capture
    // queue, so it must not block.
    virtual void pushPixelBuffer(const std::shared_ptr<media::PixelBuffer>& buffer, int64_t timeStampNs) = 0;
};
