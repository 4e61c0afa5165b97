#pragma once
// An H.264 compression session: pictures in, encoded samples out through an output callback, on
// the thread that encoded them, before encodeFrame() returns. Properties are set
// after creation and before or while encoding; prepareToEncodeFrames() opens the encoder.
// The real one (create()) runs libx264: one slice per picture, no B-frames, length-prefixed NAL
// units, parameter sets in each sample's format description, key frames only on request (and on
// the first picture). It may be used from several threads: calls are serialised inside.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/MediaTime.h"

namespace media {

class PixelBuffer;
class SampleBuffer;

using Status = int32_t;
inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusInvalidSession = -12903;
inline constexpr Status kStatusParameterError = -12902;
inline constexpr Status kStatusEncoderFailed = -12911;

enum class H264ProfileLevel { baseline31, main31, high40, high41 };
enum class H264EntropyMode { cavlc, cabac };

struct CompressionSessionParams {
    int width = 0;
    int height = 0;
    // x264 preset and tune.
    std::string preset = "veryfast";
    std::string tune = "zerolatency";
};

struct EncodeFrameOptions {
    bool forceKeyFrame = false;
};

class VideoCompressionSession {
public:
    // status, the reference value given with the picture, and the encoded sample (none when the
    // picture produced nothing or failed).
    using OutputCallback = std::function<void(Status status, const std::any& sourceFrameRefcon,
                                              std::shared_ptr<SampleBuffer> sample)>;
    using Factory = std::function<std::shared_ptr<VideoCompressionSession>(const CompressionSessionParams&,
                                                                           OutputCallback)>;

    // The libx264 session; none when the size is not usable.
    static std::shared_ptr<VideoCompressionSession> create(const CompressionSessionParams& params,
                                                           OutputCallback output);
    static Factory defaultFactory();

    virtual ~VideoCompressionSession() = default;

    virtual Status setMaxKeyFrameInterval(int64_t frames) = 0;
    virtual Status setMaxKeyFrameIntervalDuration(double seconds) = 0;
    virtual Status setExpectedFrameRate(double framesPerSecond) = 0;
    virtual Status setAverageBitRate(int64_t bitsPerSecond) = 0;
    // At most `bytes` over any `seconds`.
    virtual Status setDataRateLimits(double bytes, double seconds) = 0;
    virtual Status setRealTime(bool realTime) = 0;
    virtual Status setProfileLevel(H264ProfileLevel level) = 0;
    virtual Status setAllowFrameReordering(bool allow) = 0;
    virtual Status setEntropyMode(H264EntropyMode mode) = 0;
    virtual Status prepareToEncodeFrames() = 0;

    virtual Status encodeFrame(const std::shared_ptr<PixelBuffer>& image, Time presentationTime, Time duration,
                               EncodeFrameOptions options, std::any sourceFrameRefcon) = 0;
    // Emits every pending frame up to `upTo` (invalid: all) and waits until their callbacks ran.
    virtual Status completeFrames(Time upTo) = 0;
    // No callback runs after this returns.
    virtual void invalidate() = 0;
};

}  // namespace media
