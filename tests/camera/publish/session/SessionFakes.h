/*
 * Each fake implements one of the session's interfaces, and SessionParts::factories() hands out
 * lambdas that capture the SessionParts by pointer, so it must outlive any session built from
 * them. The session registers itself through setDelegate, which every fake stores as a weak_ptr.
 * The test-facing methods (emit, report*, deliver) build a frame or status and call that delegate
 * directly on the caller's thread, doing nothing if it has expired. The recorded vectors
 * (timestamps, frames, runningChanges, rateChanges) are what tests assert on afterwards.
 */
#pragma once
// Stand-ins for the live session's parts: encoders that record what they are given and emit
// frames only when a test tells them to, a socket whose reports the test makes, and a camera
// capture that delivers pictures on demand. Each factory call makes a new part and keeps it
// in the list, so a test can see parts the session dropped and remade.
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "camera/publish/YMFrame.h"
#include "camera/publish/YMLiveSession.h"
#include "platform/base/Clock.h"
#include "platform/media/PixelBuffer.h"

class FakeVideoEncoder : public YMVideoEncoding {
public:
    // Only the timestamp is kept; the picture itself is ignored.
    void encodeVideoData(const std::shared_ptr<media::PixelBuffer>&, uint64_t timeStamp) override {
        timestamps.push_back(timeStamp);
    }
    void setDelegate(std::weak_ptr<YMVideoEncodingDelegate> value) override { delegate = std::move(value); }
    int64_t videoBitRate() const override { return bitRate; }
    // Counts every call, including one that sets the same value again.
    void setVideoBitRate(int64_t value) override {
        bitRate = value;
        ++rateChanges;
    }
    // Produces an encoded picture on demand; `key` decides whether it can open or continue the
    // session's stream.
    void emit(uint64_t timestamp, bool key) {
        auto frame = std::make_shared<YMVideoFrame>();
        frame->timestamp = timestamp;
        frame->isKeyFrame = key;
        if (auto d = delegate.lock()) d->videoFrame(this, frame);
    }

    std::weak_ptr<YMVideoEncodingDelegate> delegate;
    std::vector<uint64_t> timestamps;
    int64_t bitRate = 0;
    int rateChanges = 0;
};

class FakeAudioEncoder : public YMAudioEncoding {
public:
    void encodeAudioData(std::span<const uint8_t> data, uint64_t timeStamp) override { timestamps.push_back(timeStamp); }
    void stopEncoder() override {}
    void setDelegate(std::weak_ptr<YMAudioEncodingDelegate> value) override { delegate = std::move(value); }
    void emit(uint64_t timestamp) {
        auto frame = std::make_shared<YMAudioFrame>();
        frame->timestamp = timestamp;
        if (auto d = delegate.lock()) d->audioFrame(this, frame);
    }

    std::weak_ptr<YMAudioEncodingDelegate> delegate;
    std::vector<uint64_t> timestamps;
};

class FakeSocket : public YMStreamSocket {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    // sendFrame and sent() take the same mutex, so a reader never sees the list in the middle of a
    // push.
    void sendFrame(const std::shared_ptr<YMFrame>& frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
    void setDelegate(std::weak_ptr<YMStreamSocketDelegate> value) override { delegate = std::move(value); }

    void report(uint64_t status) {
        if (auto d = delegate.lock()) d->socketStatus(this, status);
    }
    void reportBuffer(uint64_t state) {
        if (auto d = delegate.lock()) d->socketBufferStatus(this, state);
    }
    void reportError(uint64_t code) {
        if (auto d = delegate.lock()) d->socketDidError(this, code);
    }
    void reportDebug(std::shared_ptr<YMLiveDebug> info) {
        if (auto d = delegate.lock()) d->socketDebug(this, info);
    }
    // (kind, timestamp) of every frame handed over: 'v' key picture, 'p' other picture, 'a' sound.
    std::vector<std::pair<char, uint64_t>> sent() {
        std::lock_guard lock(mutex);
        std::vector<std::pair<char, uint64_t>> out;
        for (auto& frame : frames) {
            // Any frame that is not a YMVideoFrame is listed as sound ('a').
            auto* video = dynamic_cast<YMVideoFrame*>(frame.get());
            out.emplace_back(video ? (video->isKeyFrame ? 'v' : 'p') : 'a', frame->timestamp);
        }
        return out;
    }

    std::weak_ptr<YMStreamSocketDelegate> delegate;
    std::mutex mutex;
    std::vector<std::shared_ptr<YMFrame>> frames;
    int starts = 0;
    int stops = 0;
};

class FakeVideoCapture : public VideoCapturing {
public:
    void setDelegate(std::weak_ptr<YMVideoCaptureDelegate> value) override { delegate = std::move(value); }
    bool running() const override { return isRunning; }
    void setRunning(bool value) override {
        isRunning = value;
        runningChanges.push_back(value);
    }
    // Fixed entries; the watchdog tests expect "position" to pass through while "cap" and
    // "attempt" are replaced by the session's own counters.
    nlohmann::json diagnosticsContext() const override {
        return {{"position", "back"}, {"torch", false}, {"cap", "from the capture"}, {"attempt", 99}};
    }
    // A picture taken at `captureMillis` (now by default), however late it comes.
    void deliver(uint64_t captureMillis = base::Clock::mediaMillis()) {
        if (auto d = delegate.lock()) {
            d->capturedPixelBuffer(this, media::PixelBuffer::create(media::PixelFormat::BGRA, 16, 16), captureMillis);
        }
    }

    std::weak_ptr<YMVideoCaptureDelegate> delegate;
    bool isRunning = false;
    std::vector<bool> runningChanges;
};

// Factories over the fakes, keeping every part the session made.
struct SessionParts {
    std::vector<std::shared_ptr<FakeVideoEncoder>> videoEncoders;
    std::vector<std::shared_ptr<FakeAudioEncoder>> audioEncoders;
    std::vector<std::shared_ptr<FakeSocket>> sockets;
    std::vector<std::shared_ptr<FakeVideoCapture>> videoCaptures;
    // Copied into each video encoder as it is made, so it must be set before the session makes its
    // encoder.
    int64_t initialBitRate = 0;

    // Each lambda captures `this` and appends a fresh fake, so a part the session drops and
    // remakes shows up as a second entry.
    LiveSessionFactories factories() {
        LiveSessionFactories f;
        f.videoCapture = [this](const auto&) {
            videoCaptures.push_back(std::make_shared<FakeVideoCapture>());
            return videoCaptures.back();
        };
        f.videoEncoder = [this](const auto&) {
            videoEncoders.push_back(std::make_shared<FakeVideoEncoder>());
            videoEncoders.back()->bitRate = initialBitRate;
            return videoEncoders.back();
        };
        f.audioEncoder = [this](const auto&) {
            audioEncoders.push_back(std::make_shared<FakeAudioEncoder>());
            return audioEncoders.back();
        };
        f.socket = [this](const auto&, int64_t, int64_t) {
            sockets.push_back(std::make_shared<FakeSocket>());
            return sockets.back();
        };
        return f;
    }
};
