#pragma once
// The file-based video encoder, for systems without the hardware compression session (major
// version below 8): pictures go through YMAVEncoder into growing movie files, and the access units
// read back come out as YMVideoFrame records, one per NAL unit, like the hardware encoder's. The
// SPS and PPS come from the probe file's avcC and travel in the frames' sps and pps fields, without
// start codes; an SEI unit is held and sent just before the next IDR slice. Access units read
// before their picture's time is known are held and sent with a time between the last one and
// the next.
//
// Threads: pictures and rate changes on the caller's queue; frames out on the encoder's read
// queue. No background handling and no stopEncoder().
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/publish/YMAVEncoder.h"
#include "camera/publish/EncoderDumpFile.h"
#include "camera/publish/YMVideoEncoding.h"
#include "platform/base/Handover.h"

class YMLiveVideoConfiguration;

class YMH264VideoEncoder : public YMVideoEncoding,
                           public std::enable_shared_from_this<YMH264VideoEncoder>,
                           public base::WeakCalls<YMH264VideoEncoder> {
public:
    // Files go into `folder` (the temporary folder in the application).
    static std::shared_ptr<YMH264VideoEncoder> create(std::shared_ptr<YMLiveVideoConfiguration> configuration,
                                                      const std::string& folder);
    static std::shared_ptr<YMH264VideoEncoder> create(std::shared_ptr<YMLiveVideoConfiguration> configuration);
    ~YMH264VideoEncoder() override;

    void encodeVideoData(const std::shared_ptr<media::PixelBuffer>& pixelBuffer, uint64_t timeStamp) override;
    void setDelegate(std::weak_ptr<YMVideoEncodingDelegate> delegate) override;
    int64_t videoBitRate() const override { return currentVideoBitRate_; }
    void setVideoBitRate(int64_t videoBitRate) override;

    // Frames out, on the read queue: one access unit and its time in milliseconds (0: unknown).
    void incomingVideoFrames(YMNALUnits units, int64_t pts);
    const std::shared_ptr<YMAVEncoder>& encoder() const { return encoder_; }

    YMH264VideoEncoder(std::shared_ptr<YMLiveVideoConfiguration> configuration, const std::string& folder);

private:
    void generateSPSandPPS();
    void writeVideoFrames(const YMNALUnits& units, int64_t pts);
    void sendFrame(const std::vector<uint8_t>& unit, int64_t pts, bool keyFrame);

    const std::shared_ptr<YMLiveVideoConfiguration> configuration_;
    std::atomic<int64_t> currentVideoBitRate_;
    std::shared_ptr<YMAVEncoder> encoder_;

    base::Handover<std::weak_ptr<YMVideoEncodingDelegate>> h264Delegate_;

    // Read queue only.
    std::vector<uint8_t> spsData_;
    std::vector<uint8_t> ppsData_;
    std::optional<std::vector<uint8_t>> sei_;
    YMNALUnits orphanedFrames_;
    YMNALUnits orphanedSEIFrames_;
    std::optional<int64_t> lastPTS_;

    EncoderDumpFile dumpFile_{"YMH264VideoEncoder.h264"};
};
