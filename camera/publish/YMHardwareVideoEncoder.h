#pragma once
// Turns the camera's pictures into H.264 with the platform's compression session and hands every
// NAL unit back as its own YMVideoFrame (the same timestamp and key flag for all units of one
// picture), carrying the SPS and PPS taken from the first key frame. Pictures are timed by their
// capture times; a key frame opens each session and is forced again after k pictures (k the
// key-frame interval) or the interval's duration of capture time, whichever comes first. While
// the application is not active, pictures are dropped and bit-rate changes ignored; on becoming
// active the session is rebuilt at the configuration's start rate.
//
// Threads: pictures on the capture queue, rate changes on the socket's report thread, the
// activity notices on the main thread, frames out on the thread that encoded them. The
// session is swapped under a mutex; the output callback holds the encoder weakly.
#include <any>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/publish/EncoderDumpFile.h"
#include "camera/publish/YMVideoEncoding.h"
#include "platform/base/WeakCalls.h"
#include "platform/media/VideoCompressionSession.h"

class YMLiveVideoConfiguration;
namespace media {
class SampleBuffer;
}

class YMHardwareVideoEncoder : public YMVideoEncoding,
                               public std::enable_shared_from_this<YMHardwareVideoEncoder>,
                               public base::WeakCalls<YMHardwareVideoEncoder> {
public:
    static std::shared_ptr<YMHardwareVideoEncoder> create(
        std::shared_ptr<YMLiveVideoConfiguration> configuration,
        media::VideoCompressionSession::Factory sessionFactory = media::VideoCompressionSession::defaultFactory());
    ~YMHardwareVideoEncoder() override;

    void encodeVideoData(const std::shared_ptr<media::PixelBuffer>& pixelBuffer, uint64_t timeStamp) override;
    void setDelegate(std::weak_ptr<YMVideoEncodingDelegate> delegate) override;
    void stopEncoder() override;
    int64_t videoBitRate() const override { return currentVideoBitRate_; }
    void setVideoBitRate(int64_t videoBitRate) override;

    // The application's activity notices (also observed by the encoder itself).
    void willEnterBackground();
    void willEnterForeground();

    int64_t frameCount() const { return frameCount_; }
    EncoderDumpFile& dumpFile() { return dumpFile_; }

    YMHardwareVideoEncoder(std::shared_ptr<YMLiveVideoConfiguration> configuration,
                           media::VideoCompressionSession::Factory sessionFactory);

private:
    void observeApplicationState();
    void resetCompressionSession();
    std::shared_ptr<media::VideoCompressionSession> currentSession() const;
    void applyBitRate(media::VideoCompressionSession& session, int64_t bitRate);

    // Output of the compression session, on the encoding thread.
    void compressionOutput(media::Status status, const std::any& refcon,
                           const std::shared_ptr<media::SampleBuffer>& sample);
    void takeParameterSets(const media::SampleBuffer& sample);
    void sendNalUnits(const std::vector<uint8_t>& block, uint64_t timestamp, bool keyFrame);

    const std::shared_ptr<YMLiveVideoConfiguration> configuration_;
    const media::VideoCompressionSession::Factory sessionFactory_;

    std::mutex resetMutex_;  // one reset at a time (main queue and capture queue)
    mutable std::mutex sessionMutex_;
    std::shared_ptr<media::VideoCompressionSession> compressionSession_;

    std::atomic<int64_t> frameCount_{0};
    std::atomic<bool> isBackGround_{false};
    std::atomic<int64_t> currentVideoBitRate_{0};

    mutable std::mutex outputMutex_;
    std::vector<uint8_t> sps_;
    std::vector<uint8_t> pps_;
    std::weak_ptr<YMVideoEncodingDelegate> h264Delegate_;

    EncoderDumpFile dumpFile_{"YMHardwareVideoEncoder.h264"};
};
