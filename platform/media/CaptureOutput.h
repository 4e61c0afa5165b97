#pragma once
// The capture session's data outputs: the camera's pictures (BGRA, or NV12 where asked: the
// encoder's own layout, so a picture reaches it unconverted) and the microphone's sound
// (16-bit PCM), each handed to a delegate on the serial queue the owner names, together with the
// connection the sample came through. The delegate is held weakly. Each output also recommends
// writer settings that match what it delivers.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/media/MovieWriter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

namespace base {
class SerialQueue;
}

namespace media {

class CaptureConnection;
class CaptureOutput;
class CaptureSession;

class CaptureOutputDelegate {
public:
    virtual ~CaptureOutputDelegate() = default;
    virtual void didOutputSampleBuffer(CaptureOutput* output, const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                       const std::shared_ptr<CaptureConnection>& connection) = 0;
};

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    virtual ~CaptureOutput() = default;
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    MediaType mediaType() const { return mediaType_; }

    // A null delegate stops the deliveries.
    void setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate,
                                 std::shared_ptr<base::SerialQueue> queue);
    std::shared_ptr<base::SerialQueue> sampleBufferCallbackQueue() const;

    // The connection of the given kind while the output is in a session with such an input.
    std::shared_ptr<CaptureConnection> connectionWithMediaType(MediaType type) const;

    // Session side: the connection feeding this output, and one delivery on the callback queue.
    // False when the sample was dropped (no delegate, or too many still waiting).
    void setConnection(std::shared_ptr<CaptureConnection> connection);
    bool deliver(std::shared_ptr<SampleBuffer> sample, std::shared_ptr<CaptureConnection> connection);
    void setSession(std::weak_ptr<CaptureSession> session);
    // The layout of the pictures the session takes for this output.
    virtual PixelFormat pixelFormat() const { return PixelFormat::BGRA; }

    // Samples waiting on the queue beyond this are dropped, as the platform drops frames when
    // its buffer pool runs dry.
    static constexpr int kMaxPendingDeliveries = 8;

protected:
    explicit CaptureOutput(MediaType mediaType) : mediaType_(mediaType) {}
    std::shared_ptr<CaptureSession> session() const;
    // How many deliveries may wait on the queue.
    virtual int deliveryLimit() const { return kMaxPendingDeliveries; }

private:
    const MediaType mediaType_;
    mutable std::mutex mutex_;
    std::weak_ptr<CaptureOutputDelegate> delegate_;
    std::shared_ptr<base::SerialQueue> queue_;
    std::shared_ptr<CaptureConnection> connection_;
    std::weak_ptr<CaptureSession> session_;
    std::atomic<int> pending_{0};
};

class CaptureVideoDataOutput : public CaptureOutput {
public:
    static std::shared_ptr<CaptureVideoDataOutput> create();
    CaptureVideoDataOutput() : CaptureOutput(MediaType::video) {}

    void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_ = discards; }
    // BGRA (the default) or NV12.
    bool setPixelFormat(PixelFormat format) {
        pixelFormat_ = format;
        return true;
    }
    PixelFormat pixelFormat() const override { return pixelFormat_; }

    // H.264 at the size of the pictures the output delivers now.
    VideoOutputSettings recommendedVideoSettingsForAssetWriter(FileType fileType) const;

protected:
    // Discarding late pictures keeps at most the one being processed.
    int deliveryLimit() const override { return discardsLate_ ? 1 : kMaxPendingDeliveries; }

private:
    std::atomic<bool> discardsLate_{true};
    std::atomic<PixelFormat> pixelFormat_{PixelFormat::BGRA};
};

class CaptureAudioDataOutput : public CaptureOutput {
public:
    static std::shared_ptr<CaptureAudioDataOutput> create();
    CaptureAudioDataOutput() : CaptureOutput(MediaType::audio) {}

    // AAC at the microphone's rate and channel count.
    AudioOutputSettings recommendedAudioSettingsForAssetWriter(FileType fileType) const;
};

}  // namespace media
